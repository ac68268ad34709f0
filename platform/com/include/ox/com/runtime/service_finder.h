// The runtime's service finder: searches for the instances of a service, by instance id or any
// ("*"). Discovery backends (in-process registry, SOME/IP-SD) report offers and their ends; each
// search's callback gets the complete list of matching offers whenever that list changes (an
// empty list once the last one has ended), on the finder's own thread, in the order of the
// changes, for as long as its subscription handle exists.
#ifndef TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_FINDER_H
#define TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_FINDER_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ox/com/runtime/service_handle.h"
#include "rk/com/runtime/worker.h"

namespace ox::com::runtime {

class Service_finder : public std::enable_shared_from_this<Service_finder> {
public:
    using Callback = std::function<bool(std::vector<Service_handle>)>;

    // The token of one search; the search ends when the last reference goes. Its destruction
    // waits for a callback of the search in progress (unless on the finder's thread).
    class Subscription_handle {
    public:
        ~Subscription_handle();
        Subscription_handle(const Subscription_handle&) = delete;
        Subscription_handle& operator=(const Subscription_handle&) = delete;

    private:
        friend class Service_finder;
        Subscription_handle(std::weak_ptr<Service_finder> finder, std::uint64_t id)
            : m_Finder(std::move(finder)), m_Id(id) {}
        std::weak_ptr<Service_finder> m_Finder;
        std::uint64_t m_Id;
    };

    // A source of offers. It learns which service ids are searched, and reports their offers.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual void search_started(const std::string& serviceId) = 0;
        virtual void search_stopped(const std::string& serviceId) = 0;
    };

    explicit Service_finder(rk::com::runtime::Worker& worker) : m_Worker(&worker) {}

    std::shared_ptr<Subscription_handle> find(Callback callback, const std::string& serviceId,
                                              const Instance_id& instance);

    // An instance has one live offer: a new offer of an instance replaces its earlier one.
    void offered(const Service_handle& handle);
    void offer_ended(const Service_handle& handle);

    // A backend added while searches run is told of their service ids at once.
    void add_backend(Backend* backend);
    void remove_backend(Backend* backend);

private:
    struct Search {
        std::string service_id;
        Instance_id instance;
        Callback callback;
        std::vector<Service_handle> last;  // guarded by the finder's m_Mutex
        bool started{false};               // guarded by the finder's m_Mutex: its find has not thrown
        std::mutex call_mutex;             // held while the callback runs
        bool active{true};                 // guarded by call_mutex
    };
    void cancel(std::uint64_t id);
    void publish_locked(const std::string& serviceId);
    std::vector<Service_handle> matching_locked(const Search& search) const;

    rk::com::runtime::Worker* m_Worker;
    std::mutex m_BackendMutex;         // taken before m_Mutex; held while backends are told
    std::vector<Backend*> m_Backends;  // guarded by m_BackendMutex
    mutable std::mutex m_Mutex;
    std::uint64_t m_NextId{1};                                    // guarded by m_Mutex
    std::map<std::uint64_t, std::shared_ptr<Search>> m_Searches;  // guarded by m_Mutex
    std::map<std::string, std::vector<Service_handle>> m_Offers;  // guarded by m_Mutex; in offer order
};

}  // namespace ox::com::runtime

#endif  // TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_FINDER_H
