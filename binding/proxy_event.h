// The proxy side of a field's notification event: the shared event object of one service
// instance (it reads each received payload into a sample and keeps the last 100), the registry
// entry through which all proxies of the instance share it, and the per-proxy subscriber that
// hands new samples to the client's receive handler on its own strand, with its sample cache.
#ifndef TSRO_BINDING_PROXY_EVENT_H
#define TSRO_BINDING_PROXY_EVENT_H

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "binding/deserialization.h"
#include "binding/json_trace.h"
#include "binding/task_dispatcher.h"
#include "ox/com/runtime/types.h"
#include "rk/com/callout.h"
#include "rk/com/cpp_binding/proxy/event_base.h"
#include "rk/com/cpp_binding/proxy/rport.h"
#include "rk/com/deadline_guard.h"
#include "rk/com/guarded_ptr.h"
#include "rk/com/runtime/component_singleton.h"

namespace rk::com::cpp_binding::proxy {

namespace detail {

// The reader/writer lock of an event's samples (POSIX rwlock): EAGAIN on a read lock is retried,
// any other failure (EDEADLK) raises std::system_error.
class Sample_lock {
public:
    Sample_lock() noexcept { pthread_rwlock_init(&m_Lock, nullptr); }
    ~Sample_lock() { pthread_rwlock_destroy(&m_Lock); }
    Sample_lock(const Sample_lock&) = delete;
    Sample_lock& operator=(const Sample_lock&) = delete;

    void lock_shared() {
        int rc = 0;
        while ((rc = pthread_rwlock_rdlock(&m_Lock)) == EAGAIN) {
        }
        check(rc);
    }
    void unlock_shared() noexcept { pthread_rwlock_unlock(&m_Lock); }
    void lock() { check(pthread_rwlock_wrlock(&m_Lock)); }
    void unlock() noexcept { pthread_rwlock_unlock(&m_Lock); }

private:
    static void check(int rc) {
        if (rc != 0) {
            throw std::system_error(rc, std::generic_category(), "sample lock");
        }
    }
    pthread_rwlock_t m_Lock;
};

// Copies the samples that are new for a subscriber (index >= readIndex) into its cache: with
// policy 1, or when as many are new as the cache holds, the cache becomes the newest of them;
// otherwise they are appended as a sliding window of at most `max`. Every held sample counts as
// read afterwards. True when anything was new.
template <typename Sample>
bool copy_samples_to_cache(std::vector<Sample>& cache, std::uint8_t policy, std::uint64_t max,
                           const std::deque<Sample>& queue, std::int64_t& readIndex, std::int64_t firstIndex) {
    const auto held = static_cast<std::int64_t>(queue.size());
    const auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(max, static_cast<std::uint64_t>(INT64_MAX)));
    const std::int64_t n =
        readIndex > firstIndex ? std::min(limit, firstIndex + held - readIndex) : std::min(limit, held);
    const auto newest = queue.end() - n;  // the n taken are always the newest of the queue
    if (policy == 1 || n == limit) {
        std::vector<Sample> fresh(newest, queue.end());
        cache.swap(fresh);
    } else {
        const auto count = static_cast<std::int64_t>(cache.size());
        const std::int64_t room = limit - count;
        if (room < n) {
            const auto shift = n - room;
            std::move(cache.begin() + shift, cache.end(), cache.begin());
            cache.resize(static_cast<std::size_t>(limit));
            std::copy(newest, queue.end(), cache.end() - n);
        } else {
            cache.insert(cache.end(), newest, queue.end());
        }
    }
    readIndex = firstIndex + held;
    return n != 0;
}

}  // namespace detail

template <typename E>
class Event_ptr;

// The shared event object of one event and service instance.
template <typename E>
class Event final : public Event_base {
public:
    using FieldType = typename E::FieldType;
    using Record = typename FieldType::value_type;
    using Sample = std::shared_ptr<const FieldType>;
    static constexpr std::size_t max_samples = 100;

    Event(std::uint16_t index, Service_info info, std::shared_ptr<Client_port> port)
        : Event_base(index, std::move(info), std::move(port)) {}
    ~Event() override = default;

    // Reads the payload into a new sample, keeps it (the oldest goes beyond 100) and tells the
    // subscribers. A payload that cannot be read (any exception of the reader) leaves the samples
    // as they are; the first such payload of the event is traced, and then each one whose count is
    // a power of two, with a warning that carries the count: a remote provider cannot flood the log.
    void event_updated(ox::com::runtime::Serialized_payload payload) override {
        if (payload.serialization_type != 0) {
            return;
        }
        const std::span<const std::uint8_t> bytes = payload.first == nullptr
                                                        ? std::span<const std::uint8_t>()
                                                        : std::span<const std::uint8_t>(payload.first, payload.last);
        FieldType value;
        try {
            value = someip::serialization::deserialize_field_value<Record>(bytes);
        } catch (const std::exception& e) {
            const auto count = ++m_BadPayloads;
            if ((count & (count - 1U)) == 0U) {
                log::trace(logger().get_target(), ara::log::LogLevel::kError,
                           log::incidents::Event_deserialize_exception{get_service_info(), get_index()},
                           std::string(e.what()));
                warn_bad_payloads(count);
            }
            return;
        }
        log::trace(logger().get_target(), ara::log::LogLevel::kDebug,
                   log::incidents::Event_update_rx{get_service_info(), get_index()}, value);
        auto sample = std::make_shared<const FieldType>(std::move(value));
        {
            std::lock_guard<detail::Sample_lock> lock(m_SampleLock);
            std::int64_t first = m_FirstIndex.load(std::memory_order_relaxed);
            if (m_Samples.size() >= max_samples) {
                m_Samples.pop_front();
                ++first;
            }
            m_Samples.push_back(std::move(sample));
            m_FirstIndex.store(first, std::memory_order_release);
            m_EndIndex.store(first + static_cast<std::int64_t>(m_Samples.size()), std::memory_order_release);
        }
        notify_all_subscribers();
    }

    // Index of the oldest sample held (= samples dropped so far), and of the next sample.
    std::int64_t first_index() const noexcept { return m_FirstIndex.load(std::memory_order_acquire); }
    std::int64_t end_index() const noexcept { return m_EndIndex.load(std::memory_order_acquire); }
    std::uint64_t bad_payloads() const noexcept { return m_BadPayloads.load(); }

    // copy_samples_to_cache under the read lock.
    bool copy_to_cache(std::vector<Sample>& cache, std::uint8_t policy, std::uint64_t max, std::int64_t& readIndex) {
        std::shared_lock<detail::Sample_lock> lock(m_SampleLock);
        return detail::copy_samples_to_cache(cache, policy, max, m_Samples, readIndex, first_index());
    }
    std::vector<Sample> samples() {
        std::shared_lock<detail::Sample_lock> lock(m_SampleLock);
        return std::vector<Sample>(m_Samples.begin(), m_Samples.end());
    }

private:
    void warn_bad_payloads(std::uint64_t count) const noexcept {
        try {
            const Service_info& info = get_service_info();
            logger().get_logger().LogWarn()
                << "Undecodable samples dropped: service" << info.service_id.to_string() << "instance"
                << info.instance_id.to_string() << "event" << get_index() << "count" << count;
        } catch (...) {
            // A warning never disturbs the reception.
        }
    }

    std::deque<Sample> m_Samples;  // guarded by m_SampleLock
    std::atomic<std::int64_t> m_FirstIndex{0};
    std::atomic<std::int64_t> m_EndIndex{0};
    detail::Sample_lock m_SampleLock;
    std::atomic<std::uint64_t> m_BadPayloads{0};
};

// The registry entry of one service instance for event E. It decides when the shared event
// object goes: after the last subscriber has let go and every delivery holding it has ended.
template <typename E>
class Event_ptr final : public Event_ptr_base {
public:
    Event_ptr() = default;
    ~Event_ptr() override = default;

    Guarded_ptr<Event_base> lock() override {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (!m_Valid || !m_Event) {
            return {};
        }
        ++m_Locks;
        return Guarded_ptr<Event_base>(std::shared_ptr<Event_base>(m_Event), [this] { release_lock(); });
    }

    // The entry's event object, created (and registered with the port's client port) when the
    // entry holds none. Called with the registry mutex held.
    Guarded_ptr<Event<E>> get(const Rport& port) {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (!m_Event) {
            auto event = std::make_shared<Event<E>>(E::event_id, port.get_service_info(), port.get_client_port());
            port.get_client_port()->register_event(E::event_id, *this);
            m_Event = std::move(event);
            m_Valid = true;
        }
        return Guarded_ptr<Event<E>>(m_Event, [this] { release_get(); });
    }

    bool valid() const {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Valid;
    }
    bool has_event() const {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Event != nullptr;
    }
    std::uint64_t outstanding_locks() const {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Locks;
    }

private:
    long holders_locked() const noexcept { return m_Event ? m_Event.use_count() : 0; }

    void release_lock() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        --m_Locks;
        if (!m_Valid && holders_locked() - static_cast<long>(m_Locks) > 1) {
            m_Valid = true;  // a subscriber other than the entry still holds the event
        }
        m_Released.notify_all();
    }

    void release_get() {
        std::shared_ptr<Event<E>> last;
        std::unique_lock<std::mutex> guard(m_Mutex);
        if (holders_locked() - static_cast<long>(m_Locks) == 1) {
            m_Valid = false;
        }
        m_Released.wait(guard, [this] { return m_Locks == 0; });
        if (m_Event && m_Event.use_count() == 1) {
            last = std::move(m_Event);
        }
        guard.unlock();
        last.reset();  // the event object ends outside the mutex
    }

    mutable std::mutex m_Mutex;
    bool m_Valid{true};        // guarded by m_Mutex
    std::uint64_t m_Locks{0};  // guarded by m_Mutex
    std::condition_variable m_Released;
    std::shared_ptr<Event<E>> m_Event;  // guarded by m_Mutex
};

// One proxy's subscriber of event E.
template <typename E>
class Event_impl final : public Event_subscriber {
public:
    using FieldType = typename E::FieldType;
    using Sample = std::shared_ptr<const FieldType>;
    static constexpr unsigned long receive_handler_deadline = 250;  // ms

    // The registries of every instance of event E, created during static initialisation.
    static inline std::map<ox::com::runtime::Instance_id, Event_ptr<E>> m_event_instances;
    static inline std::mutex m_evt_inst_mutex;

    explicit Event_impl(Rport& port)
        : m_Port(&port),
          m_Strand(
              std::make_shared<Strand>(runtime::Component_singleton::get_thread_pool_factory()->get_thread_pool(0))) {
        std::lock_guard<std::mutex> registry(m_evt_inst_mutex);
        m_Event = m_event_instances[port.get_service_info().instance_id].get(port);
    }

    ~Event_impl() override {
        unsubscribe();
        m_Strand->internal_wait();
        if (m_Strand->running_in_this_thread()) {
            // Destroyed by a task of its own strand: that task must not touch this object any
            // more, and the tasks behind it are dropped.
            m_Gone->store(true);
            m_Strand->discard_queued();
        }
        m_Strand.reset();
        m_Event.reset();  // waits for deliveries holding the event; the last subscriber ends it
    }
    Event_impl(const Event_impl&) = delete;
    Event_impl& operator=(const Event_impl&) = delete;

    void set_receive_handler(std::function<void()> handler) {
        std::function<void()> old;
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = std::move(m_ReceiveHandler);
        m_ReceiveHandler = std::move(handler);
        m_Armed = true;
    }
    void unset_receive_handler() {
        std::function<void()> old;
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = std::move(m_ReceiveHandler);
        m_ReceiveHandler = nullptr;
    }
    void set_subscription_state_handler(std::function<void(Subscription_state)> handler) {
        std::function<void(Subscription_state)> old;
        std::lock_guard<std::mutex> lock(m_Mutex);
        old = std::move(m_StateHandler);
        m_StateHandler = std::move(handler);
    }
    void unset_subscription_state_handler() { set_subscription_state_handler(nullptr); }

    void subscribe(std::uint8_t policy, std::uint64_t cacheSize) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            std::vector<Sample> fresh;
            fresh.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(cacheSize, Event<E>::max_samples)));
            m_Cache.swap(fresh);
            m_Policy = policy;
            m_CacheSize = cacheSize;
            m_Armed = true;
            if (m_Subscribed) {
                return;
            }
        }
        m_Event->internal_subscribe(this, true);
        const std::int64_t end = m_Event->end_index();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Subscribed = true;
            const std::int64_t first = m_Event->first_index();
            // Of the samples held, the newest counts as new for this subscriber.
            m_ReadIndex = m_NotifiedIndex = end != first ? end - 1 : first;
        }
        on_event_sample();
    }

    void unsubscribe() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Subscribed) {
                return;
            }
            m_Subscribed = false;
            m_Policy = 0;
            m_CacheSize = 0;
            std::vector<Sample>().swap(m_Cache);
        }
        m_Event->internal_unsubscribe(this);
    }

    // The filter is accepted and not called: every new sample is taken.
    bool update(std::function<bool(const FieldType&)> /*filter*/) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto& info = m_Port->get_service_info();
        auto& target = m_Port->get_logger().get_target();
        if (!m_Subscribed) {
            log::trace(target, ara::log::LogLevel::kError,
                       log::incidents::Event_update_when_not_subscribed{info, E::event_id});
            return false;
        }
        log::trace(target, ara::log::LogLevel::kInfo, log::incidents::Event_cache_update{info, E::event_id});
        m_Armed = true;
        return m_Event->copy_to_cache(m_Cache, m_Policy, m_CacheSize, m_ReadIndex);
    }

    // A copy, taken under the subscriber's lock: an unsubscribe on another thread may empty the
    // cache meanwhile.
    std::vector<Sample> get_cached_samples() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Cache;
    }

    void on_subscription_state_change(Subscription_state state) override {
        m_CurrentState.store(state, std::memory_order_release);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_StateTaskPosted) {
            return;  // the queued task reads the newest state
        }
        m_StateTaskPosted = true;
        m_Strand->post([this, gone = m_Gone] { state_task(gone); });
    }

    void on_event_sample() override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_SampleTaskPosted || !deliverable_locked()) {
            return;
        }
        m_SampleTaskPosted = true;
        m_Strand->post([this, gone = m_Gone] { delivery_task(gone); });
    }

    Subscription_state get_reported_state() const noexcept { return m_ReportedState.load(); }
    Event<E>& get_event() const noexcept { return *m_Event; }

private:
    bool deliverable_locked() const {
        const std::int64_t end = m_Event->end_index();
        return m_Subscribed && m_ReceiveHandler && end != m_ReadIndex && end != m_NotifiedIndex && m_Armed;
    }

    void delivery_task(const std::shared_ptr<std::atomic<bool>>& gone) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!deliverable_locked()) {
            m_SampleTaskPosted = false;
            return;
        }
        m_NotifiedIndex = m_Event->end_index();
        std::function<void()> handler = m_ReceiveHandler;
        m_Armed = false;
        lock.unlock();

        const auto& info = m_Port->get_service_info();
        auto& target = m_Port->get_logger().get_target();
        log::trace(target, ara::log::LogLevel::kDebug, log::incidents::Event_receive_handler{info, E::event_id});
        bool threw = false;
        {
            Deadline_guard guard(receive_handler_deadline, [&](unsigned long elapsed) {
                log::trace(target, ara::log::LogLevel::kWarn,
                           log::incidents::Event_receive_handler_performance{info, E::event_id, elapsed});
            });
            apply_callout_with_on_exception([&] { handler(); },
                                            [&] {
                                                threw = true;
                                                log::trace(
                                                    target, ara::log::LogLevel::kFatal,
                                                    log::incidents::Event_receive_handler_exception{info, E::event_id});
                                            });
        }
        if (gone->load()) {
            return;  // the handler destroyed this subscriber
        }
        lock.lock();
        if (threw) {
            m_Armed = true;  // it did not get to update: the next sample still reaches it
        }
        if (deliverable_locked()) {
            m_Strand->post([this, gone] { on_event_sample(); });
        }
        handler = nullptr;
        m_SampleTaskPosted = false;
    }

    void state_task(const std::shared_ptr<std::atomic<bool>>& gone) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const Subscription_state current = m_CurrentState.load(std::memory_order_acquire);
        if (current != m_ReportedState.load()) {
            m_ReportedState.store(current);
            if (m_StateHandler) {
                auto handler = m_StateHandler;
                lock.unlock();
                apply_callout_with_on_exception([&] { handler(current); },
                                                [&] {
                                                    log::trace(
                                                        m_Port->get_logger().get_target(), ara::log::LogLevel::kFatal,
                                                        log::incidents::Event_state_handler_exception{E::event_id});
                                                });
                if (gone->load()) {
                    return;
                }
                lock.lock();
                handler = nullptr;
            }
        }
        if (m_CurrentState.load(std::memory_order_acquire) != current) {
            m_Strand->post([this, gone] {
                if (!gone->load()) on_subscription_state_change(m_CurrentState.load(std::memory_order_acquire));
            });
        }
        m_StateTaskPosted = false;
    }

    Rport* m_Port;
    mutable std::mutex m_Mutex;
    std::atomic<Subscription_state> m_ReportedState{Subscription_state::not_subscribed};
    std::atomic<Subscription_state> m_CurrentState{Subscription_state::not_subscribed};
    bool m_Subscribed{false};                                // guarded by m_Mutex
    bool m_Armed{true};                                      // guarded by m_Mutex
    bool m_SampleTaskPosted{false};                          // guarded by m_Mutex
    bool m_StateTaskPosted{false};                           // guarded by m_Mutex
    std::int64_t m_ReadIndex{0};                             // guarded by m_Mutex
    std::int64_t m_NotifiedIndex{0};                         // guarded by m_Mutex
    std::vector<Sample> m_Cache;                             // guarded by m_Mutex
    std::uint64_t m_CacheSize{0};                            // guarded by m_Mutex
    std::uint8_t m_Policy{0};                                // guarded by m_Mutex
    std::function<void()> m_ReceiveHandler;                  // guarded by m_Mutex
    std::function<void(Subscription_state)> m_StateHandler;  // guarded by m_Mutex
    Guarded_ptr<Event<E>> m_Event;
    std::shared_ptr<Strand> m_Strand;
    // Set when the subscriber is destroyed by one of its own strand's tasks.
    std::shared_ptr<std::atomic<bool>> m_Gone = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace rk::com::cpp_binding::proxy

#endif  // TSRO_BINDING_PROXY_EVENT_H
