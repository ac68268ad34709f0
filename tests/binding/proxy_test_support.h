// Helpers of the proxy tests: payload bytes, the in-process provider of the sample interface, a
// search that waits for its answers, and waiting for a condition.
#ifndef TSRO_TESTS_BINDING_PROXY_TEST_SUPPORT_H
#define TSRO_TESTS_BINDING_PROXY_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "binding/proxy_event.h"
#include "binding/serialization.h"
#include "rk/com/transport/in_process_provider.h"
#include "tests/binding/consumed_sample.h"
#include "tests/common/polling.h"

namespace proxy_test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace cs = tsro::test::consumedsample;
using Tariff = cs::datatypes::DT_tariffs_struct;
using Guard = cs::datatypes::DT_guards_struct;
using Tariffs = std::vector<Tariff>;
using Guards = std::vector<Guard>;
using Proxy = cs::proxy::ConsumedSampleProxy;
using Handle = Proxy::HandleType;
using Notify = cs::ConsumedSample::tariffs::Notify;

// Method and event indexes of the sample interface.
inline constexpr std::uint16_t kGuardsSet = 0;
inline constexpr std::uint16_t kTariffsGet = 1;
inline constexpr std::uint16_t kTariffsSet = 2;
inline constexpr std::uint16_t kTariffsEvent = 0;

inline void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// A record: its length field, then the member bytes.
inline Bytes record(const Bytes& members) {
    Bytes out;
    put(out, members.size(), 4);
    out.insert(out.end(), members.begin(), members.end());
    return out;
}
// A field value: the array length, then the records.
inline Bytes array(std::initializer_list<Bytes> records) {
    Bytes body;
    for (const auto& r : records) body.insert(body.end(), r.begin(), r.end());
    return record(body);
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes u32_member(std::uint16_t tag, std::uint32_t value) {
    Bytes out;
    put(out, tag, 2);
    put(out, value, 4);
    return out;
}

template <typename Record>
Bytes serialized(const std::vector<Record>& value) {
    Bytes out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

inline ox::com::runtime::Serialized_payload payload(const Bytes& bytes, std::uint32_t type = 0) {
    return ox::com::runtime::make_payload(type, std::make_shared<Bytes>(bytes));
}

inline Tariff tariff(std::uint32_t id) {
    Tariff t;
    t.elementId = id;
    return t;
}

// A payload for an event object, and the reader's error text (nullptr: a sample is stored) or a
// check of the stored sample.
template <typename E>
struct Payload_case {
    const char* name;
    Bytes bytes;
    const char* error;
    std::function<void(const typename E::FieldType&)> check;
};

// Each case on a fresh event object of E that holds one earlier sample: a payload the reader
// refuses leaves that sample alone and is traced with the reader's text; another is stored after
// it. `ids` is the JSON of `info` in the incident.
template <typename E>
void expect_payloads(const std::vector<Payload_case<E>>& cases, const rk::com::cpp_binding::Service_info& info,
                     const std::string& ids) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kError);
        rk::com::cpp_binding::proxy::Event<E> event(E::event_id, info, nullptr);
        event.event_updated(payload(serialized(typename E::FieldType(1))));
        const auto earlier = event.samples().at(0);
        event.event_updated(payload(c.bytes));
        const auto samples = event.samples();
        const auto texts = capture.Texts("CBND");
        if (c.error != nullptr) {
            ASSERT_EQ(samples.size(), 1U) << "the earlier sample stays alone";
            EXPECT_EQ(samples[0], earlier);
            ASSERT_EQ(texts.size(), 1U);
            EXPECT_EQ(texts[0], R"({"1_incident":{"1_id":"Event_deserialize_exception",)" + ids + R"(,"4_event_id":)" +
                                    std::to_string(E::event_id) + R"(},"2_data":{"1_string":")" + c.error + R"("}})");
        } else {
            ASSERT_EQ(samples.size(), 2U);
            EXPECT_TRUE(texts.empty());
            c.check(*samples[1]);
        }
    }
}

using test_common::Eventually;

// An in-process provider of an interface (the sample by default) under its own instance id.
template <typename Svc = cs::ConsumedSample>
std::shared_ptr<rk::com::transport::In_process_provider> provider(const std::string& instance) {
    return rk::com::transport::In_process_provider::create(
        {ox::com::runtime::Service_id(Svc::service_id), ox::com::runtime::Instance_id(instance)},
        Svc::interface_description);
}

// A search for an interface through its proxy class that records its answers.
template <typename P>
class Basic_search {
public:
    using Handle = typename P::HandleType;

    explicit Basic_search(const std::string& instance = "*", std::function<void(const std::vector<Handle>&)> also = {})
        : m_Also(std::move(also)) {
        m_Handle = P::StartFindService(
            [this](std::vector<Handle> handles) {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Answers.push_back(handles);
                }
                m_Changed.notify_all();
                if (m_Also) m_Also(handles);
            },
            ox::com::runtime::Instance_id(instance));
    }
    ~Basic_search() { stop(); }
    void stop() {
        if (m_Handle.subscription) {
            P::StopFindService(m_Handle);
            m_Handle = {};
        }
    }
    // Waits for the answer number `n` (from 1).
    std::vector<Handle> answer(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, timeout, [&] { return m_Answers.size() >= n; })) {
            ADD_FAILURE() << "no answer " << n;
            return {};
        }
        return m_Answers[n - 1];
    }
    std::size_t answers() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Answers.size();
    }
    const rk::com::cpp_binding::Find_service_handle& handle() const { return m_Handle; }

private:
    std::function<void(const std::vector<Handle>&)> m_Also;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::vector<Handle>> m_Answers;
    rk::com::cpp_binding::Find_service_handle m_Handle;
};

using Search = Basic_search<Proxy>;

// The first non-empty answer's first handle, for a provider offered under `instance`.
template <typename P = Proxy>
typename P::HandleType find_handle(const std::string& instance) {
    Basic_search<P> search(instance);
    for (std::size_t n = 1;; ++n) {
        const auto handles = search.answer(n);
        if (!handles.empty()) return handles.front();
        if (search.answers() < n) return typename P::HandleType(ox::com::runtime::Service_handle());
    }
}

// Counts receive handler calls and lets a test wait for them.
class Calls {
public:
    void add() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Count;
        }
        m_Changed.notify_all();
    }
    bool wait(int count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] { return m_Count >= count; });
    }
    int count() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Count;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_Count{0};
};

// A provider of interface Svc offered under its own instance id, and a proxy P of it.
template <typename Svc, typename P>
struct Offered_instance {
    explicit Offered_instance(const std::string& instance) : provider(proxy_test::provider<Svc>(instance)) {
        provider->offer();
        handle = find_handle<P>(instance);
        proxy = std::make_unique<P>(handle);
    }
    ~Offered_instance() {
        proxy.reset();
        provider->stop_offer();
    }
    std::shared_ptr<rk::com::transport::In_process_provider> provider;
    typename P::HandleType handle{ox::com::runtime::Service_handle()};
    std::unique_ptr<P> proxy;
};

// Subscribes `field` for its newest sample with a receive handler that updates and counts.
template <typename Field>
void subscribe_updating(Field& field, Calls& calls) {
    field.set_receive_handler([&field, &calls] {
        field.update({});
        calls.add();
    });
    field.subscribe(1, 1);
}

}  // namespace proxy_test

#endif  // TSRO_TESTS_BINDING_PROXY_TEST_SUPPORT_H
