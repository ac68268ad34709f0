#include "rk/com/transport/remote_instance.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "rk/com/log/logger.h"

namespace rk::com::transport {

class Remote_instance::Entry_subscription final : public Subscription {
public:
    Entry_subscription(Remote_instance* owner, std::shared_ptr<Entry> entry)
        : m_Owner(owner), m_Entry(std::move(entry)) {}
    ~Entry_subscription() override { m_Owner->end(m_Entry); }

private:
    Remote_instance* m_Owner;
    std::shared_ptr<Entry> m_Entry;
};

class Remote_instance::Watch_subscription final : public Subscription {
public:
    Watch_subscription(Remote_instance* owner, std::shared_ptr<Watch> watch)
        : m_Owner(owner), m_Watch(std::move(watch)) {}
    ~Watch_subscription() override {
        {
            std::lock_guard<std::mutex> lock(m_Owner->m_Mutex);
            std::erase(m_Owner->m_Watches, m_Watch);
        }
        std::lock_guard<std::mutex> lock(m_Watch->mutex);
        m_Watch->active = false;
    }

private:
    Remote_instance* m_Owner;
    std::shared_ptr<Watch> m_Watch;
};

bool Remote_instance::available() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Available;
}

std::unique_ptr<Subscription> Remote_instance::watch_availability(std::function<void(bool)> observer) {
    auto watch = std::make_shared<Watch>();
    watch->observer = std::move(observer);
    // Made first, so that a throw of the first report (or of its making) takes the watch out of
    // the list again: nothing is left to call an observer whose owner has not been built.
    auto subscription = std::make_unique<Watch_subscription>(this, watch);
    // A change made once the watch is in the list waits for this first report, so that it
    // cannot be overwritten by the state it replaced.
    std::lock_guard<std::mutex> reporting(watch->mutex);
    bool available = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Watches.push_back(watch);
        available = m_Available;
    }
    try {
        if (watch->observer) watch->observer(available);
    } catch (...) {
        // Ended before the report's lock is let go: a change that took the list meanwhile and
        // waits for the lock finds the watch ended.
        watch->active = false;
        throw;
    }
    return subscription;
}

std::unique_ptr<Subscription> Remote_instance::subscribe(std::uint16_t eventIndex, Event_sink sink, State_sink state) {
    auto entry = std::make_shared<Entry>();
    entry->event_index = eventIndex;
    entry->sink = std::move(sink);
    entry->state = std::move(state);
    // Made before the entry is listed, so that a throw once it is (the first state report's)
    // ends it: no sink outlives its owner, and the event is unwanted when it was the last.
    auto subscription = std::make_unique<Entry_subscription>(this, entry);
    std::optional<Reported> known;
    std::exception_ptr failed;
    {
        std::lock_guard<std::mutex> want(m_WantMutex);
        bool first = true;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& other : m_Entries) {
                first = first && other->event_index != eventIndex;
            }
            m_Entries.push_back(entry);
            const auto it = m_States.find(eventIndex);
            if (!first && it != m_States.end()) {
                known = it->second;
            }
        }
        if (first) {
            // Its first report (the pending one) is made in there: a throw ends the subscription
            // as any first report's does, once the want lock that its end takes is let go.
            try {
                event_wanted(eventIndex);
            } catch (...) {
                failed = std::current_exception();
            }
        }
    }
    if (failed) std::rethrow_exception(failed);
    if (known) {
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (entry->ticket < known->ticket) {  // else a newer report has reached it meanwhile
            entry->ticket = known->ticket;
            if (entry->state) entry->state(known->state);
        }
    }
    return subscription;
}

void Remote_instance::end(const std::shared_ptr<Entry>& entry) {
    std::lock_guard<std::mutex> want(m_WantMutex);
    bool last = true;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (std::erase(m_Entries, entry) == 0) return;  // never listed: nothing was wanted for it
        for (const auto& other : m_Entries) {
            last = last && other->event_index != entry->event_index;
        }
        if (last) {
            m_States.erase(entry->event_index);
        }
    }
    {
        std::lock_guard<std::mutex> lock(entry->mutex);
        entry->active = false;
    }
    if (last) {
        try {
            event_unwanted(entry->event_index);
        } catch (const std::exception& e) {
            log::runtime_logger().LogError() << "Ending an event subscription failed:" << e.what();
        }
    }
}

std::vector<std::shared_ptr<Remote_instance::Entry>> Remote_instance::entries_of(std::uint16_t eventIndex) const {
    std::vector<std::shared_ptr<Entry>> entries;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_Entries) {
        if (entry->event_index == eventIndex) entries.push_back(entry);
    }
    return entries;
}

void Remote_instance::set_available(bool available) {
    std::vector<std::shared_ptr<Watch>> watches;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Available == available) return;
        m_Available = available;
        watches = m_Watches;
    }
    for (const auto& watch : watches) {
        std::lock_guard<std::mutex> lock(watch->mutex);
        if (watch->active && watch->observer) watch->observer(available);
    }
}

void Remote_instance::deliver(std::uint16_t eventIndex, const ox::com::runtime::Serialized_payload& payload) {
    for (const auto& entry : entries_of(eventIndex)) {
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (entry->active && entry->sink) entry->sink(payload);
    }
}

void Remote_instance::report_state(std::uint16_t eventIndex, cpp_binding::Subscription_state state,
                                   std::uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto& reported = m_States[eventIndex];
        if (reported.ticket > ticket) return;  // a newer state has been reported already
        reported = Reported{state, ticket};
    }
    for (const auto& entry : entries_of(eventIndex)) {
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (entry->ticket > ticket) continue;  // it has heard a newer one on another thread
        entry->ticket = ticket;
        if (entry->active && entry->state) entry->state(state);
    }
}

std::vector<std::uint16_t> Remote_instance::wanted_events() const {
    std::vector<std::uint16_t> indexes;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& entry : m_Entries) {
        if (std::find(indexes.begin(), indexes.end(), entry->event_index) == indexes.end()) {
            indexes.push_back(entry->event_index);
        }
    }
    return indexes;
}

}  // namespace rk::com::transport
