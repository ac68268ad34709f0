// Delivery of method calls: the dispatcher takes the calls that reach its port, looks up the
// handler that a method registered and posts the call to its processor.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_METHOD_DISPATCHER_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_METHOD_DISPATCHER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ox/com/interface.h"
#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/cpp_binding/types.h"

namespace rk::com::cpp_binding::skeleton {

// How posted method calls run (parallel, sequential or not at all); the binding provides them.
class Method_processor : private ox::com::Interface {
public:
    ~Method_processor() override = default;
    virtual std::uint8_t processing_mode() const = 0;
    virtual void post(std::function<void()>&& call) = 0;
};

// Handler of one method: method call id, reply callback (may be empty), request payload.
using Request_handler = std::function<void(std::uint16_t, Reply_callback, ox::com::runtime::Serialized_payload)>;

// What becomes of a call that has not started when its dispatcher stops: a call of the process
// runs (the stop waits for it); a call from a remote peer is dropped unrun, its reply callback
// destroyed without a call, so that a stop never waits for a queue of a peer's calls.
enum class Unstarted_at_stop : std::uint8_t { run, drop };

class Method_dispatcher : public std::enable_shared_from_this<Method_dispatcher> {
public:
    Method_dispatcher(Pport& port, std::unique_ptr<Method_processor> processor);
    ~Method_dispatcher();
    Method_dispatcher(const Method_dispatcher&) = delete;
    Method_dispatcher& operator=(const Method_dispatcher&) = delete;

    Pport& get_port() const noexcept { return *m_Port; }
    const Method_processor& get_processor() const noexcept { return *m_Processor; }

    // Calls are delivered only between start and stop. stop returns once the calls already
    // handed to the processor have ended (unless called from one of them), those taken before a
    // start of the running dispatcher too; a call dispatched with Unstarted_at_stop::drop that has
    // not started by then is dropped unrun instead. A skeleton starts and stops its dispatcher with
    // its port's offer and withdrawal, in their step (Pport::start_offer, Pport::stop_offer).
    void start();
    void stop();

    void register_method(std::uint16_t methodId, Request_handler handler);

    // Called by the port for a call from a transport; false when not running or unknown method.
    bool dispatch(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                  Reply_callback reply, Unstarted_at_stop atStop = Unstarted_at_stop::run);

private:
    // The calls posted between one start and the following stop; shared with them, so that a call
    // that runs after its stop (or after the dispatcher has gone) finds it closed and does nothing.
    struct Calls {
        std::mutex mutex;
        std::condition_variable ended;
        bool open{true};                       // guarded by mutex
        std::size_t waiting_to_run{0};         // guarded by mutex: calls to run at a stop, not started
        std::vector<std::thread::id> running;  // guarded by mutex: threads running one of the calls
    };
    // Held by a posted call until it starts or is dropped unrun (by the processor too).
    struct Waiting {
        std::shared_ptr<Calls> calls;
        Unstarted_at_stop at_stop{Unstarted_at_stop::run};
        bool started{false};  // guarded by calls->mutex
        ~Waiting();
    };
    // stop in two steps, so that a withdrawal stops the dispatcher in its own step and waits for
    // the calls after it (a call may offer or withdraw its own service): close takes no more calls
    // and gives the ones to wait for, null when it was not running.
    friend class Pport;
    std::shared_ptr<Calls> close();
    static void wait_for(const std::shared_ptr<Calls>& calls);

    Pport* m_Port;
    std::unique_ptr<Method_processor> m_Processor;
    std::mutex m_Mutex;                                   // held while a call is posted, so stop sees it
    bool m_Running{false};                                // guarded by m_Mutex
    std::map<std::uint16_t, Request_handler> m_Handlers;  // guarded by m_Mutex
    std::shared_ptr<Calls> m_Calls;                       // guarded by m_Mutex; made anew by start
};

// Base of a provided method: registers its handler with the dispatcher under its id.
class Method_impl_base {
public:
    Method_impl_base(std::uint16_t methodId, Request_handler handler, Method_dispatcher& dispatcher);
    virtual ~Method_impl_base() = default;
    Method_impl_base(const Method_impl_base&) = delete;
    Method_impl_base& operator=(const Method_impl_base&) = delete;

    std::uint16_t get_method_id() const noexcept { return m_MethodId; }
    Method_dispatcher& get_dispatcher() const noexcept { return *m_Dispatcher; }

    // Sends the reply: the whole buffer as SOME/IP payload, with the return code (0 success).
    static void reply_method(const Reply_callback& reply, std::shared_ptr<std::vector<std::uint8_t>> payload,
                             std::uint8_t returnCode);

private:
    std::uint16_t m_MethodId;
    Method_dispatcher* m_Dispatcher;
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_METHOD_DISPATCHER_H
