// In-process transport: a client in the same process that finds offered services in the
// runtime's registry, subscribes to their events and calls their methods. Tests and test tools
// use it in place of a SOME/IP peer.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_CLIENT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_CLIENT_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rk/com/transport/service_registry.h"

namespace rk::com::transport {

struct Method_reply {
    std::uint8_t return_code{0};
    std::vector<std::uint8_t> payload;
};

// The notifications of one subscription, queued in arrival order.
class Event_receiver {
public:
    // The next notification's bytes, or nothing when none arrives within `timeout`.
    std::optional<std::vector<std::uint8_t>> next(std::chrono::milliseconds timeout);
    std::size_t pending() const;

    void push(std::vector<std::uint8_t> bytes);

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::deque<std::vector<std::uint8_t>> m_Queue;  // guarded by m_Mutex
};

class In_process_client {
public:
    In_process_client(std::string serviceId, std::string instanceId);

    bool available() const;

    // Subscribes to one event; the current value arrives first. Transport_exception when the
    // service is not offered or has no such event. The subscription lasts as long as the result.
    class Event_subscription {
    public:
        Event_receiver& receiver() { return *m_Receiver; }
        std::optional<std::vector<std::uint8_t>> next(std::chrono::milliseconds timeout) {
            return m_Receiver->next(timeout);
        }

    private:
        friend class In_process_client;
        std::shared_ptr<Event_receiver> m_Receiver;
        std::unique_ptr<Subscription> m_Subscription;  // declared last: ends first
    };
    std::unique_ptr<Event_subscription> subscribe(std::uint16_t eventId);

    // Calls a method. Transport_exception when the service is not offered or does not take the
    // call. The future holds broken_promise when the service drops the call without a reply.
    std::future<Method_reply> call(std::uint16_t methodId, std::vector<std::uint8_t> request = {});

    // Hands a call with an empty reply callback to the service (fault injection).
    bool call_without_reply(std::uint16_t methodId);

private:
    std::shared_ptr<Service_endpoint> endpoint() const;

    std::string m_ServiceId;
    std::string m_InstanceId;
    std::atomic<std::uint16_t> m_NextCallId{1};
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_CLIENT_H
