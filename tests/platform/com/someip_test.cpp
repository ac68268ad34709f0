#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "ara/log/testing.h"
#include "core/catalogue_services.h"
#include "os/os_call.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/cpp_binding/skeleton/provided_event_base.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_client_transport.h"
#include "rk/com/transport/someip_transport.h"
#include "tests/common/gate.h"
#include "tests/common/giving_way.h"
#include "tests/common/polling.h"
#include "tests/common/someip_sd.h"

using namespace rk::com;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// ---- codec ----

TEST(SomeipHeader, EncodesAndParsesTheSixteenBytes) {
    someip::Header h;
    h.service_id = 0x4001;
    h.method_id = 0x8001;
    h.client_id = 0x1234;
    h.session_id = 0x0005;
    h.interface_version = 1;
    h.message_type = 0x02;
    const Bytes payload{0xAA, 0xBB};
    const Bytes expected{0x40, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x12,
                         0x34, 0x00, 0x05, 0x01, 0x01, 0x02, 0x00, 0xAA, 0xBB};
    EXPECT_EQ(someip::encode_message(h, payload), expected);
    const auto parsed = someip::parse_datagram(expected);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1U);
    EXPECT_EQ((*parsed)[0].header.length, 10U);
    EXPECT_EQ((*parsed)[0].header.session_id, 5);
    EXPECT_EQ(Bytes((*parsed)[0].payload.begin(), (*parsed)[0].payload.end()), payload);
}

TEST(SomeipHeader, SplitsTwoMessagesInOneDatagram) {
    someip::Header h;
    Bytes d = someip::encode_message(h, Bytes{1});
    const Bytes second = someip::encode_message(h, Bytes{});
    d.insert(d.end(), second.begin(), second.end());
    const auto parsed = someip::parse_datagram(d);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 2U);
}

TEST(SomeipSd, OfferWithIpv6EndpointMatchesTheWireBytes) {
    someip::Sd_message m;
    m.flags = 0xC0;
    someip::Sd_entry e;
    e.type = 0x01;
    e.count_first = 1;
    e.service_id = 0x4001;
    e.instance_id = 0x0001;
    e.major_version = 1;
    e.ttl = 3;
    e.minor_version = 0;
    m.entries.push_back(e);
    std::array<std::uint8_t, 16> loopback{};
    loopback[15] = 1;
    m.options.push_back(someip::ipv6_endpoint(loopback, 30501));
    const Bytes expected{
        0xC0, 0,    0,    0,    0,    0,    0,    16,  // flags, reserved, entries length
        0x01, 0,    0,    0x10, 0x40, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03, 0, 0, 0, 0,  // offer entry
        0,    0,    0,    24,                                                                // options length
        0x00, 0x15, 0x06, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0,
        0,    0,    0,    1,      // IPv6 endpoint
        0x00, 0x11, 0x77, 0x25};  // UDP 30501
    EXPECT_EQ(someip::encode_sd_payload(m), expected);
    const auto parsed = someip::parse_sd_payload(expected);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 1U);
    EXPECT_EQ(parsed->entries[0].service_id, 0x4001);
    EXPECT_EQ(parsed->entries[0].ttl, 3U);
    ASSERT_EQ(parsed->options.size(), 1U);
    EXPECT_EQ(parsed->options[0].port, 30501);
    EXPECT_EQ(parsed->options[0].l4_protocol, 0x11);
}

TEST(SomeipSd, SubscribeEntryCarriesEventgroupAndInitialDataFlag) {
    someip::Sd_message m;
    someip::Sd_entry e;
    e.type = 0x06;
    e.service_id = 0x4008;
    e.instance_id = 1;
    e.major_version = 1;
    e.ttl = someip::ttl_infinite;
    e.initial_data_requested = true;
    e.counter = 2;
    e.eventgroup_id = 0x0002;
    m.entries.push_back(e);
    const Bytes bytes = someip::encode_sd_payload(m);
    const Bytes entry(bytes.begin() + 8, bytes.begin() + 24);
    EXPECT_EQ(entry, (Bytes{0x06, 0, 0, 0, 0x40, 0x08, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0, 0x82, 0x00, 0x02}));
    const auto parsed = someip::parse_sd_payload(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->entries[0].initial_data_requested);
    EXPECT_EQ(parsed->entries[0].eventgroup_id, 2);
}

// One meaning for both sides' offers and subscriptions: a TTL of all ones never runs out.
TEST(SomeipSd, InfiniteTtlNeverRunsOut) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(someip::expiry_of(now, someip::ttl_infinite), std::chrono::steady_clock::time_point::max());
    EXPECT_EQ(someip::expiry_of(now, 3), now + std::chrono::seconds(3));
    EXPECT_EQ(someip::expiry_of(now, someip::ttl_infinite - 1), now + std::chrono::seconds(0xFFFFFE));
}

struct Malformed_case {
    const char* name;
    Bytes bytes;
    bool sd_payload;  // parse as SD payload instead of a datagram
};

TEST(SomeipParse, DropsMalformedInput) {
    const Malformed_case cases[] = {
        {"shorter than the header", {0x40, 0x01, 0x80, 0x01, 0, 0, 0, 8}, false},
        {"length below 8", {0x40, 0x01, 0x80, 0x01, 0, 0, 0, 7, 0, 0, 0, 1, 1, 1, 2, 0}, false},
        {"length past the datagram", {0x40, 0x01, 0x80, 0x01, 0, 0, 0, 9, 0, 0, 0, 1, 1, 1, 2, 0}, false},
        {"trailing bytes", {0x40, 0x01, 0x80, 0x01, 0, 0, 0, 8, 0, 0, 0, 1, 1, 1, 2, 0, 0xFF}, false},
        {"empty datagram", {}, false},
        {"SD too short", {0xC0, 0, 0, 0, 0, 0, 0}, true},
        {"SD entries length not a multiple of 16", {0xC0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 0, 0}, true},
        {"SD entries past the payload", {0xC0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0}, true},
        {"SD options length disagrees", {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, true},
        {"SD option length past the array", {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0x15, 0x06, 0}, true},
        {"SD IPv6 option with wrong length", {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0x02, 0x06, 0, 0}, true},
    };
    for (const auto& c : cases) {
        if (c.sd_payload) {
            EXPECT_FALSE(someip::parse_sd_payload(c.bytes)) << c.name;
        } else {
            EXPECT_FALSE(someip::parse_datagram(c.bytes)) << c.name;
        }
    }
}

// Options past the array are an error of the entry alone: the message parses, the entry's
// options are unusable and the other entries' are not.
TEST(SomeipSd, AnEntryWithOptionsPastTheArrayLeavesTheOthersUsable) {
    someip::Sd_message m;
    someip::Sd_entry bad;
    bad.type = 0x01;
    bad.index_first = 1;
    bad.count_first = 1;
    someip::Sd_entry good = bad;
    good.index_first = 0;
    m.entries = {bad, good};
    m.options.push_back(someip::ipv6_endpoint({}, 30501));
    const auto parsed = someip::parse_sd_payload(someip::encode_sd_payload(m));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 2U);
    EXPECT_FALSE(parsed->options_of(parsed->entries[0]));
    ASSERT_TRUE(parsed->options_of(parsed->entries[1]));
    EXPECT_EQ(parsed->options_of(parsed->entries[1])->size(), 1U);
}

TEST(SomeipSession, CountsFromOneAndWrapsToOneNeverZero) {
    someip::Session_counter counter;
    EXPECT_EQ(counter.next(), 1);
    EXPECT_FALSE(counter.wrapped());
    for (unsigned id = 2; id <= 0xFFFF; ++id) ASSERT_EQ(counter.next(), id);
    EXPECT_FALSE(counter.wrapped()) << "the reboot flag lasts until the first wrap";
    EXPECT_EQ(counter.next(), 1);
    EXPECT_TRUE(counter.wrapped());
    EXPECT_EQ(counter.next(), 2);
}

TEST(SomeipDeployment, EveryServiceHasUniqueIdsAndFieldIds) {
    std::set<std::uint16_t> ids;
    for (const auto& s : someip::services()) {
        EXPECT_TRUE(ids.insert(s.service_id).second) << s.service_id_text;
        EXPECT_EQ(someip::find_service(s.service_id_text), &s);
        std::set<std::uint16_t> methods;  // Get and Set ids share one space per service
        for (const auto& f : s.fields) {
            EXPECT_EQ(f.getter_id & 0x8000U, 0U);
            EXPECT_EQ(f.setter_id & 0x8000U, 0U);
            // 0 stands for an id the field lacks (a Set-only field has no Get and no event).
            for (const std::uint16_t id : {f.getter_id, f.setter_id}) {
                EXPECT_TRUE(id == 0U || methods.insert(id).second) << s.service_id_text << " " << f.name;
            }
            if (f.has_event()) {
                EXPECT_NE(f.event_id & 0x8000U, 0U);
            }
            EXPECT_EQ(s.field_by_eventgroup(f.eventgroup_id), f.has_event() ? &f : nullptr);
            EXPECT_EQ(s.field_by_getter(f.getter_id), f.has_getter() ? &f : nullptr);
            EXPECT_EQ(s.field_by_setter(f.setter_id), f.has_setter() ? &f : nullptr);
        }
    }
    // One row per offered interface of the catalogue, whatever it holds.
#define TSRO_COUNT_ONE(Name, ns) +1
    constexpr std::size_t offered = 0 TSRO_CATALOGUE_OFFERED_SERVICES(TSRO_COUNT_ONE);
#undef TSRO_COUNT_ONE
    EXPECT_EQ(ids.size(), offered);
    EXPECT_NE(someip::find_service_by_name("ElectricDrive"), nullptr);
}

// The catalogue writes 0 for the ids a field lacks (a Set-only field has no Get and no event):
// a request for method 0 or a subscription of event group 0 must not reach it, nor a Set on a
// reserved Set id.
TEST(SomeipDeployment, LookupsSkipTheIdsAFieldLacks) {
    const someip::Field_deployment fields[] = {
        {"setOnly", someip::no_binding, someip::no_binding, 0x0000, 0x0101, 0x0000, 0x0000, 0},
        {"getAndEvent", 0, 0, 0x0002, 0x0102, 0x8002, 0x0002},
    };
    const someip::Service_deployment s{"nkt::services::x::X", "X_Instance", 0x4101, 0x0001, 1, 0, fields};
    EXPECT_EQ(s.field_by_getter(0x0000), nullptr);
    EXPECT_EQ(s.field_by_eventgroup(0x0000), nullptr);
    EXPECT_EQ(s.field_by_setter(0x0101), &fields[0]);
    EXPECT_EQ(s.field_by_setter(0x0102), nullptr);
    EXPECT_EQ(s.field_by_getter(0x0002), &fields[1]);
    EXPECT_EQ(s.field_by_eventgroup(0x0002), &fields[1]);
    EXPECT_EQ(s.field_by_name("setOnly"), &fields[0]);
    for (const auto& consumed : someip::consumed_services()) {
        EXPECT_EQ(someip::find_service(consumed.service_id), nullptr) << "a consumed service is not offered";
    }
}

// ---- over UDP on ::1 ----

// The transport's sockets run on the process's call table, so a test can fail any call; a send
// refused for the peer's address is expected and not logged per datagram. A bind refused for its
// address or port is one line that names both and the reason, kept for the socket's owner.
TEST(SomeipSocket, CallsGoThroughTheReplaceableCallTable) {
    static const tsro::os::Api failing = [] {
        tsro::os::Api api = tsro::os::RealApi();
        api.bind = [](int, const sockaddr*, socklen_t) { return errno = EADDRINUSE, -1; };
        api.sendto = [](int, const void*, size_t, int, const sockaddr*, socklen_t) -> ssize_t {
            return errno = ENETUNREACH, -1;
        };
        return api;
    }();
    transport::Udp_socket open;
    ASSERT_TRUE(open.open("::1", 0));
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    const tsro::os::ScopedApi fake(failing);
    transport::Udp_socket refused;
    EXPECT_FALSE(refused.open("::1", 0));
    EXPECT_EQ(refused.error(), EADDRINUSE);
    EXPECT_EQ(capture.Count("SOME/IP: cannot bind ::1 0 Address already in use", "RCOM"), 1U);
    EXPECT_EQ(capture.Lines().size(), 1U);
    capture.Clear();
    EXPECT_FALSE(open.send_to(Bytes{1}, transport::make_address("::1", 9)));
    EXPECT_EQ(capture.Lines().size(), 0U);
}

// A socket that reports unreachable destinations holds the last bounce as its pending error, which
// its next send or receive returns once instead of doing its work: the wrapper does the work all the
// same and logs nothing of it. The bounces are read from the error queue.
TEST(SomeipSocket, ABounceLeavesTheNextSendAndReceiveTheirWork) {
    transport::Udp_socket sut;
    ASSERT_TRUE(sut.open("::1", 0));
    ASSERT_TRUE(sut.report_unreachable());
    transport::Udp_socket peer;
    ASSERT_TRUE(peer.open("::1", 0));
    std::uint16_t gonePort = 0;
    {
        transport::Udp_socket gone;
        ASSERT_TRUE(gone.open("::1", 0));
        gonePort = gone.local_port();
    }
    const auto gone = transport::make_address("::1", gonePort);
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    Bytes buffer(64);
    sockaddr_in6 from{};
    EXPECT_TRUE(sut.send_to(Bytes{1}, gone));
    EXPECT_TRUE(sut.send_to(Bytes{2}, peer.local_address())) << "past the bounce";
    EXPECT_EQ(peer.receive(buffer, from, 2s), 1U);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_TRUE(sut.send_to(Bytes{3}, gone));
    EXPECT_TRUE(peer.send_to(Bytes{4}, sut.local_address()));
    EXPECT_EQ(sut.receive(buffer, from, 2s), 1U) << "past the bounce";
    EXPECT_EQ(buffer[0], 4);
    const auto bounced = sut.take_unreachable(16);
    ASSERT_EQ(bounced.size(), 2U);
    for (const auto& b : bounced) EXPECT_EQ(ntohs(b.sin6_port), gonePort);
    EXPECT_TRUE(sut.take_unreachable(16).empty());
    EXPECT_TRUE(capture.Lines().empty());
}

namespace {

// The session id and flags of each SD message that reaches `server`, until none comes for `quiet`.
std::vector<std::pair<std::uint16_t, std::uint8_t>> SdSessionsAt(transport::Udp_socket& server,
                                                                 std::chrono::milliseconds quiet) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> heard;
    Bytes buffer(65536);
    sockaddr_in6 from{};
    for (std::size_t n = server.receive(buffer, from, quiet); n > 0; n = server.receive(buffer, from, quiet)) {
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (!messages || messages->empty()) continue;
        const auto sd = someip::parse_sd_payload(messages->front().payload);
        if (sd) heard.emplace_back(messages->front().header.session_id, sd->flags);
    }
    return heard;
}

}  // namespace

// A client's SD messages carry the reboot flag until its session ids first wrap: after it, a peer
// would take the flag with session 1 for the client's restart.
TEST(SomeipSession, AClientsRebootFlagEndsAtItsFirstWrap) {
    transport::Udp_socket server;
    ASSERT_TRUE(server.open("::1", 0));
    transport::Someip_client client("::1", server.local_port());
    ASSERT_TRUE(client.ok());
    for (unsigned i = 1; i < 0xFFFF; ++i) client.send_find(0x4001, 1, 1);  // as many as the socket takes arrive
    (void)SdSessionsAt(server, 50ms);
    for (int i = 0; i < 3; ++i) client.send_find(0x4001, 1, 1);
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {
        {0xFFFF, someip::sd_flag_reboot | someip::sd_flag_unicast},
        {1, someip::sd_flag_unicast},
        {2, someip::sd_flag_unicast}};
    EXPECT_EQ(SdSessionsAt(server, 200ms), expected);
}

// Sent from two threads at once (a proxy's Subscribe beside the receive thread's renewal), a
// client's SD messages leave in the order of their session ids: one lower than the last with the
// reboot flag is the client's restart for its peer. The first send is held in the call.
TEST(SomeipSession, AClientsSdMessagesLeaveInTheOrderOfTheirSessionIds) {
    static std::atomic<bool> held{false};
    static const tsro::os::Api slow = [] {
        tsro::os::Api api = tsro::os::RealApi();
        api.sendto = [](int fd, const void* b, size_t n, int flags, const sockaddr* to, socklen_t length) -> ssize_t {
            if (!held.exchange(true)) std::this_thread::sleep_for(50ms);
            return tsro::os::RealApi().sendto(fd, b, n, flags, to, length);
        };
        return api;
    }();
    transport::Udp_socket server;
    ASSERT_TRUE(server.open("::1", 0));
    transport::Someip_client client("::1", server.local_port());
    ASSERT_TRUE(client.ok());
    held = false;
    const tsro::os::ScopedApi fake(slow);
    std::thread first([&] { client.send_find(0x4001, 1, 1); });
    while (!held) std::this_thread::yield();
    client.send_find(0x4001, 1, 1);
    first.join();
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {
        {1, someip::sd_flag_reboot | someip::sd_flag_unicast}, {2, someip::sd_flag_reboot | someip::sd_flag_unicast}};
    EXPECT_EQ(SdSessionsAt(server, 200ms), expected);
}

namespace {

// A provided service as the transport sees it: one field, value set by the test.
class Fake_service final : public transport::Service_endpoint {
public:
    explicit Fake_service(const someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}

    const cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    connector::Service_interface_description description() const noexcept override { return 0x00010001; }

    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t eventId, transport::Event_sink sink) override {
        ++subscribe_calls;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            hook = m_OnSubscribe;
        }
        if (hook) hook();
        if (eventId != 0) return nullptr;
        auto entry = std::make_shared<Entry>();
        entry->sink = std::move(sink);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Sinks.push_back(entry);
        }
        entry->sink(payload());  // the current value, to this subscriber only
        return std::make_unique<Sub>(this, entry);
    }

    bool call_method(std::uint16_t methodId, std::uint16_t, ox::com::runtime::Serialized_payload,
                     cpp_binding::Reply_callback reply) override {
        if (methodId != 0) return false;
        reply(m_ReplyCode.load(), payload());
        return true;
    }

    void set(Bytes value) {
        std::vector<std::shared_ptr<Entry>> sinks;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Value = std::move(value);
            sinks = m_Sinks;
        }
        const auto p = payload();
        for (const auto& s : sinks) {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->active) s->sink(p);
        }
    }
    std::size_t subscribers() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sinks.size();
    }
    // Runs first in every subscribe, on the thread that subscribes.
    void on_subscribe(std::function<void()> hook) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_OnSubscribe = std::move(hook);
    }
    // From now on a subscription that ends leaves its sink in use: the service sends to it whenever
    // it sends, as a service that breaks its word would.
    void keep_ended_sinks() { m_KeepSinks = true; }
    std::atomic<std::uint8_t> m_ReplyCode{0};
    std::atomic<int> subscribe_calls{0};

private:
    struct Entry {
        transport::Event_sink sink;
        bool active{true};
        std::mutex mutex;
    };
    struct Sub final : transport::Subscription {
        Sub(Fake_service* s, std::shared_ptr<Entry> e) : service(s), entry(std::move(e)) {}
        ~Sub() override {
            if (service->m_KeepSinks) return;
            {
                std::lock_guard<std::mutex> lock(service->m_Mutex);
                std::erase(service->m_Sinks, entry);
            }
            std::lock_guard<std::mutex> lock(entry->mutex);
            entry->active = false;
        }
        Fake_service* service;
        std::shared_ptr<Entry> entry;
    };
    ox::com::runtime::Serialized_payload payload() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ox::com::runtime::make_payload(0, std::make_shared<Bytes>(m_Value));
    }

    cpp_binding::Service_info m_Info;
    mutable std::mutex m_Mutex;
    Bytes m_Value{0x01, 0x02};                    // guarded by m_Mutex
    std::vector<std::shared_ptr<Entry>> m_Sinks;  // guarded by m_Mutex
    std::function<void()> m_OnSubscribe;          // guarded by m_Mutex
    std::atomic<bool> m_KeepSinks{false};
};

class SomeipUdp : public ::testing::Test {
protected:
    void SetUp() override {
        observer = std::make_unique<transport::Someip_client>("::1", 1);
        ASSERT_TRUE(observer->ok());
        net = someip::Network_deployment{"::1", 0, 0, "::1", observer->local_port(), 3, 200};
        sut = std::make_unique<transport::Someip_transport>(registry, net);
        ASSERT_TRUE(sut->start());
        deployment = someip::find_service_by_name("AllWheelDrive");
        service = std::make_shared<Fake_service>(*deployment);
        registry.offer(service);
        client = std::make_unique<transport::Someip_client>("::1", sut->sd_port());
    }
    void TearDown() override {
        client.reset();
        sut.reset();
    }

    transport::Service_registry registry;
    someip::Network_deployment net{};
    std::unique_ptr<transport::Someip_client> observer;  // the configured SD peer
    std::unique_ptr<transport::Someip_transport> sut;
    const someip::Service_deployment* deployment{nullptr};
    std::shared_ptr<Fake_service> service;
    std::unique_ptr<transport::Someip_client> client;
};

}  // namespace

TEST_F(SomeipUdp, FindServiceWithAnyInstanceIsAnswered) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->instance_id, deployment->instance_id);
    EXPECT_EQ(ntohs(found->endpoint.sin6_port), sut->service_port());
    EXPECT_FALSE(client->find(0x7777, someip::any_instance, 300ms));
}

TEST_F(SomeipUdp, SubscribeIsAckedAndGetsInitialValueThenNotifications) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    ASSERT_TRUE(client->subscribe(*found, deployment->fields[0].eventgroup_id, 10, 2s));
    auto n = client->next_notification(2s);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->event_id, deployment->fields[0].event_id);
    EXPECT_EQ(n->payload, (Bytes{0x01, 0x02}));
    service->set({0x09});
    n = client->next_notification(2s);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->payload, Bytes{0x09});
    EXPECT_TRUE(client->subscribe(*found, deployment->fields[0].eventgroup_id, 10, 2s)) << "a renewal is acked";
    EXPECT_EQ(service->subscribers(), 1U) << "a renewal adds no second subscriber";
    EXPECT_FALSE(client->subscribe(*found, 0x0099, 10, 2s)) << "unknown eventgroup is nacked";
}

// An offer heard again while it lasts (offered twice, or met by a starting transport as it is
// heard) keeps the subscriptions taken on it, and their events.
TEST_F(SomeipUdp, AnOfferHeardAgainKeepsItsSubscriptions) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    ASSERT_TRUE(client->subscribe(*found, deployment->fields[0].eventgroup_id, 10, 2s));
    ASSERT_TRUE(client->next_notification(2s));  // its first value
    registry.offer(service);
    service->set({0x09});
    const auto n = client->next_notification(2s);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->payload, Bytes{0x09});
}

TEST_F(SomeipUdp, GetReturnsReplyOrErrorCode) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    auto r = client->request(*found, deployment->fields[0].getter_id, {}, 2s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message_type, 0x80);
    EXPECT_EQ(r->return_code, 0x00);
    EXPECT_EQ(r->payload, (Bytes{0x01, 0x02}));
    r = client->request(*found, 0x0077, {}, 2s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message_type, 0x81);
    EXPECT_EQ(r->return_code, 0x03);
    service->m_ReplyCode = 0x01;
    r = client->request(*found, deployment->fields[0].getter_id, {}, 2s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message_type, 0x81);
    EXPECT_EQ(r->return_code, 0x01);
}

namespace {

using test_common::Eventually;

// A service that answers every method call with a set return code and records the binding
// method it was called with.
class Method_recorder final : public transport::Service_endpoint {
public:
    explicit Method_recorder(const someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}
    const cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    connector::Service_interface_description description() const noexcept override { return 0x00030001; }
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t, transport::Event_sink) override {
        return nullptr;
    }
    bool call_method(std::uint16_t methodId, std::uint16_t, ox::com::runtime::Serialized_payload request,
                     cpp_binding::Reply_callback reply) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            called.push_back(methodId);
        }
        reply(code, std::move(request));
        return true;
    }
    std::vector<std::uint16_t> Called() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(called, {});
    }
    std::atomic<std::uint8_t> code{0};

private:
    cpp_binding::Service_info m_Info;
    std::mutex mutex;
    std::vector<std::uint16_t> called;  // guarded by mutex
};

// A field with Get and Set, a Set-only field and a Get-only field.
constexpr someip::Field_deployment kSetFields[] = {
    {"both", 0, 0, 0x0001, 0x0101, 0x8001, 0x0001, 2},
    {"setOnly", someip::no_binding, someip::no_binding, 0x0002, 0x0102, 0x8002, 0x0002, 1},
    {"getOnly", 3, 1, 0x0003, 0x0103, 0x8003, 0x0003},
};
constexpr someip::Service_deployment kSetTable[] = {
    {"test::Setters", "Setters_Instance", 0x4F01, 0x0001, 1, 0, kSetFields},
};

}  // namespace

TEST(SomeipSetRouting, SetIdsReachTheBindingSetterAndUnknownOnesAreRefused) {
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000}, kSetTable);
    ASSERT_TRUE(sut.start());
    auto service = std::make_shared<Method_recorder>(kSetTable[0]);
    registry.offer(service);
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(0x4F01, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    struct Case {
        std::uint16_t method;
        std::uint8_t bindingCode;
        std::uint8_t messageType;
        std::uint8_t returnCode;
        int bindingMethod;  // -1: not called
    };
    const Case cases[] = {
        {0x0001, 0, 0x80, 0x00, 0},     // Get of a field with Get and Set
        {0x0101, 0, 0x80, 0x00, 2},     // its Set
        {0x0102, 0, 0x80, 0x00, 1},     // Set of a Set-only field
        {0x0002, 0, 0x81, 0x03, -1},    // the Set-only field has no Get
        {0x0103, 0, 0x81, 0x03, -1},    // the Get-only field has no Set
        {0x0102, 1, 0x81, 0x01, 1},     // E_NOT_OK passes through
        {0x0102, 0x80, 0x81, 0x09, 1},  // an unreadable payload is E_MALFORMED_MESSAGE on the wire
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        service->code = c.bindingCode;
        const auto r = client.request(*found, c.method, {0, 0, 0, 0}, 2s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->message_type, c.messageType);
        EXPECT_EQ(r->return_code, c.returnCode);
        EXPECT_EQ(r->payload, c.returnCode == 0 ? Bytes(4, 0) : Bytes());
        EXPECT_EQ(service->Called(), c.bindingMethod < 0 ? std::vector<std::uint16_t>{}
                                                         : std::vector<std::uint16_t>{std::uint16_t(c.bindingMethod)});
    }
    EXPECT_FALSE(client.subscribe(*found, 0x0002, 3, 2s)) << "a Set-only field has no event group";
}

// Each refusal is either answered with an ERROR (a REQUEST) or dropped, counted as such and
// logged, the first of each kind, with a text that says which.
TEST_F(SomeipUdp, MalformedDatagramsAreDroppedOrAnsweredWithError) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    someip::Header request;
    request.service_id = deployment->service_id;
    request.method_id = deployment->fields[0].getter_id;
    request.interface_version = 1;
    request.message_type = 0x00;
    const auto with = [&](auto change) {
        someip::Header h = request;
        change(h);
        return someip::encode_message(h, {});
    };
    struct Case {
        const char* name;
        Bytes datagram;
        int code;  // the ERROR's return code; -1: dropped
    };
    const Case cases[] = {
        {"3 bytes", {1, 2, 3}, -1},
        {"interface version 9", with([](someip::Header& h) { h.interface_version = 9; }), 0x08},
        {"protocol version 2", with([](someip::Header& h) { h.protocol_version = 2; }), 0x07},
        {"unknown service", with([](someip::Header& h) { h.service_id = 0x7777; }), 0x02},
        {"unknown service, REQUEST_NO_RETURN", with([](someip::Header& h) {
             h.service_id = 0x7777;
             h.message_type = 0x01;
         }),
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dropped = sut->counters().malformed.load();
        const auto answered = sut->counters().errors_answered.load();
        client->send_raw(c.datagram, found->endpoint);
        if (c.code < 0) {
            EXPECT_TRUE(Eventually([&] { return sut->counters().malformed.load() == dropped + 1; }));
            EXPECT_FALSE(client->receive_raw(100ms));
            EXPECT_EQ(sut->counters().errors_answered.load(), answered);
        } else {
            const auto raw = client->receive_raw(2s);
            ASSERT_TRUE(raw);
            ASSERT_EQ(raw->size(), 16U);
            EXPECT_EQ((*raw)[14], 0x81);
            EXPECT_EQ((*raw)[15], c.code);
            EXPECT_TRUE(Eventually([&] { return sut->counters().errors_answered.load() == answered + 1; }));
            EXPECT_EQ(sut->counters().malformed.load(), dropped);
        }
    }
    EXPECT_EQ(capture.Count("SOME/IP: malformed datagram dropped: length count 1", "RCOM"), 1U);
    EXPECT_EQ(capture.Count("SOME/IP: answered with an error: interface version count 1", "RCOM"), 1U);
    EXPECT_EQ(capture.Count("dropped: interface version", "RCOM"), 0U);
    EXPECT_EQ(capture.Count("SOME/IP:", "RCOM"), 2U) << "one line for the first of each kind";
}

namespace {

// An SD message as a peer sees it.
struct Sd_answer {
    std::uint16_t session{0};
    std::uint8_t flags{0};
    std::size_t bytes{0};  // the datagram's size
    std::vector<someip::Sd_entry> entries;
};

// The SD messages reaching `socket` within `limit` (fewer when `enough` came first).
std::vector<Sd_answer> SdAnswers(transport::Udp_socket& socket, std::chrono::milliseconds limit,
                                 std::size_t enough = 1) {
    std::vector<Sd_answer> answers;
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (answers.size() < enough && std::chrono::steady_clock::now() < deadline) {
        sockaddr_in6 from{};
        const auto n = socket.receive(buffer, from, 20ms);
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (n == 0 || !messages) continue;
        for (const auto& m : *messages) {
            const auto sd = someip::parse_sd_payload(m.payload);
            if (m.header.service_id != someip::sd_service_id || !sd) continue;
            answers.push_back(Sd_answer{m.header.session_id, sd->flags, n, sd->entries});
        }
    }
    return answers;
}

// An entry that references an option the message does not carry.
someip::Sd_entry PastTheOptions(someip::Sd_entry e) {
    e.index_first = 3;
    e.count_first = 1;
    return e;
}

Bytes SdDatagram(std::vector<someip::Sd_entry> entries, std::uint16_t session = 1) {
    someip::Sd_message m;
    m.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    m.entries = std::move(entries);
    return test_common::SdDatagram(m, session);
}

}  // namespace

// Each FindService entry is matched on its own (0xFFFF: any service); an entry with options
// past the array is ignored alone. Every case comes from a fresh socket: its first answer is
// session 1 with the reboot flag.
TEST_F(SomeipUdp, FindServiceEntriesAreMatchedOneByOne) {
    const std::uint16_t id = deployment->service_id;
    struct Case {
        const char* name;
        std::vector<someip::Sd_entry> entries;
        bool offered;
        std::uint64_t ignored;  // entries counted as malformed
    };
    const Case cases[] = {
        {"any service", {someip::find_service_entry(someip::any_service)}, true, 0},
        {"any service, instance 1, major 1", {someip::find_service_entry(someip::any_service, 1, 1)}, true, 0},
        {"any service, major 2", {someip::find_service_entry(someip::any_service, someip::any_instance, 2)}, false, 0},
        {"the service, instance 7", {someip::find_service_entry(id, 7)}, false, 0},
        {"the service twice and any service: one offer",
         {someip::find_service_entry(id), someip::find_service_entry(someip::any_service),
          someip::find_service_entry(id)},
         true,
         0},
        {"options past the array, then a good Find",
         {PastTheOptions(someip::find_service_entry(0x7777)), someip::find_service_entry(id)},
         true,
         1},
        {"a Subscribe with options past the array, then a good Find",
         {PastTheOptions(test_common::SubscribeEntry(id, deployment->fields[0].eventgroup_id, 3)),
          someip::find_service_entry(id)},
         true,
         1},
        {"only a Find with options past the array", {PastTheOptions(someip::find_service_entry(id))}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport::Udp_socket peer;
        ASSERT_TRUE(peer.open("::1", 0));
        const auto malformed = sut->counters().malformed.load();
        ASSERT_TRUE(peer.send_to(SdDatagram(c.entries), transport::make_address("::1", sut->sd_port())));
        const auto answers = SdAnswers(peer, c.offered ? 2s : 300ms);
        if (!c.offered) {
            EXPECT_TRUE(answers.empty());
        } else {
            ASSERT_EQ(answers.size(), 1U);
            EXPECT_EQ(answers[0].session, 1);
            EXPECT_EQ(answers[0].flags, someip::sd_flag_reboot | someip::sd_flag_unicast);
            ASSERT_EQ(answers[0].entries.size(), 1U) << "one offer, nothing for the ignored entry";
            EXPECT_EQ(answers[0].entries[0].type, 0x01);
            EXPECT_EQ(answers[0].entries[0].service_id, id);
            EXPECT_GT(answers[0].entries[0].ttl, 0U);
        }
        EXPECT_EQ(sut->counters().malformed.load(), malformed + c.ignored);
    }
}

TEST_F(SomeipUdp, EachPeerSeesItsOwnSessionIds) {
    transport::Udp_socket a;
    transport::Udp_socket b;
    ASSERT_TRUE(a.open("::1", 0));
    ASSERT_TRUE(b.open("::1", 0));
    const auto sd = transport::make_address("::1", sut->sd_port());
    for (std::uint16_t expected = 1; expected <= 3; ++expected) {
        for (auto* peer : {&a, &b}) {
            ASSERT_TRUE(peer->send_to(SdDatagram({someip::find_service_entry(deployment->service_id)}, expected), sd));
            const auto answers = SdAnswers(*peer, 2s);
            ASSERT_EQ(answers.size(), 1U);
            EXPECT_EQ(answers[0].session, expected) << (peer == &a ? "peer A" : "peer B");
            EXPECT_NE(answers[0].flags & someip::sd_flag_reboot, 0);
        }
    }
}

namespace {

// More services than the offers one SD message holds within its byte bound (84): 100, each with
// the fields of AllWheelDrive, in a deployment table of their own.
struct Many_services {
    static constexpr std::size_t count = 100;
    Many_services() {
        texts.reserve(count);  // the deployments view these strings
        for (std::size_t i = 0; i < count; ++i) texts.push_back("test::Service" + std::to_string(i));
        const auto& fields = someip::find_service_by_name("AllWheelDrive")->fields;
        for (std::size_t i = 0; i < count; ++i) {
            table.push_back({texts[i], "instance", static_cast<std::uint16_t>(0x5000 + i), 1, 1, 0, fields});
        }
    }
    Many_services(const Many_services&) = delete;
    Many_services& operator=(const Many_services&) = delete;
    std::vector<std::string> texts;
    std::vector<someip::Service_deployment> table;
};

}  // namespace

// More offers than one SD message holds within its byte bound: several messages, each within
// it, together one offer per service.
TEST(SomeipSdAnswer, FindAnyServiceIsSplitAtTheMessageBound) {
    constexpr std::size_t kServices = Many_services::count;
    const Many_services many;
    const auto& table = many.table;
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 60000}, table);
    ASSERT_TRUE(sut.start());
    for (const auto& d : table) registry.offer(std::make_shared<Fake_service>(d));
    transport::Udp_socket peer;
    ASSERT_TRUE(peer.open("::1", 0));
    ASSERT_TRUE(peer.send_to(SdDatagram({someip::find_service_entry(someip::any_service)}),
                             transport::make_address("::1", sut.sd_port())));
    const auto answers = SdAnswers(peer, 3s, 2);
    ASSERT_EQ(answers.size(), 2U);
    std::set<std::uint16_t> offered;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].session, i + 1);
        EXPECT_LE(answers[i].bytes, transport::Someip_transport::max_sd_message_bytes);
        for (const auto& e : answers[i].entries) offered.insert(e.service_id);
    }
    EXPECT_GT(answers[0].bytes, transport::Someip_transport::max_sd_message_bytes - someip::sd_entry_size)
        << "the first message is filled";
    EXPECT_EQ(offered.size(), kServices);
    EXPECT_TRUE(SdAnswers(peer, 200ms).empty()) << "no third message";
}

namespace {

// Whether a StopOffer of `serviceId` reaches `peer` within `limit`, after any number of offers: a
// client whose first answer came late (a loaded machine) has repeated its Find meanwhile, and
// each repetition's answer comes first.
bool StopOfferArrives(transport::Someip_client& peer, std::uint16_t serviceId, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        const auto e = peer.next_sd_entry(someip::Entry_type::offer_service,
                                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
        if (e && e->service_id == serviceId && e->ttl == 0) return true;
    }
    return false;
}

}  // namespace

TEST_F(SomeipUdp, StopOfferIsSentWithTtlZero) {
    ASSERT_TRUE(observer->next_sd_entry(someip::Entry_type::offer_service, 2s)) << "cyclic offer reaches the SD peer";
    registry.stop_offer(service->service_info());
    EXPECT_TRUE(StopOfferArrives(*observer, deployment->service_id));
}

TEST_F(SomeipUdp, StopOfferReachesAClientThatFoundTheService) {
    ASSERT_TRUE(client->find(deployment->service_id, someip::any_instance, 2s));
    sut->stop();
    EXPECT_TRUE(StopOfferArrives(*client, deployment->service_id));
}

using test_common::Gate;

// A SubscribeEventgroup taken while the transport stops: the service's subscribe returns only once
// stop() has withdrawn the offers and waits for the receive thread. No sink is left after the
// stop, its first value does not follow the StopOffer, and none sends after a new start.
TEST_F(SomeipUdp, ASubscriptionTakenWhileTheTransportStopsEndsWithTheStop) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    // Finds that the client repeated while its first answer was late, as on a loaded machine.
    for (int i = 0; i < 6; ++i) client->send_find(deployment->service_id, someip::any_instance, someip::any_major);
    const auto gate = std::make_shared<Gate>();
    service->on_subscribe([gate] { gate->pass(); });
    client->send_subscribe(*found, deployment->fields[0].eventgroup_id, 10);
    ASSERT_TRUE(gate->reached(5s));
    std::thread stopping([&] { sut->stop(); });
    // Its StopOffer goes out once the offers are withdrawn, just before it joins the thread.
    const bool stopOffer = StopOfferArrives(*client, deployment->service_id);
    gate->open();
    stopping.join();
    service->on_subscribe({});
    ASSERT_TRUE(stopOffer);
    EXPECT_EQ(service->subscribers(), 0U) << "a sink outlived the stop";

    ASSERT_TRUE(sut->start());
    service->set({0x07});
    const auto late = client->next_notification(300ms);
    EXPECT_FALSE(late) << "after the StopOffer: "
                       << (late->payload == Bytes{0x07} ? "a notification" : "the first value");
}

// A FindService and a SubscribeEventgroup in one SD message, the service's subscribe held while the
// service is withdrawn or the transport stops: the Find's answer, looked up before the withdrawal,
// does not follow the StopOffer on the wire.
TEST_F(SomeipUdp, AFindAnsweredAsItsServiceEndsIsNotOfferedAfterTheStopOffer) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    auto subscribe = test_common::SubscribeEntry(deployment->service_id, deployment->fields[0].eventgroup_id, 10);
    subscribe.instance_id = found->instance_id;
    subscribe.major_version = found->major_version;
    const auto here = test_common::EndpointOption("::1", client->local_port());
    const auto message =
        test_common::SdMessage({{someip::find_service_entry(deployment->service_id), here}, {subscribe, here}});
    std::uint16_t session = 100;
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "the transport stops" : "the service is withdrawn");
        const auto gate = std::make_shared<Gate>();
        service->on_subscribe([gate] { gate->pass(); });
        client->send_raw(test_common::SdDatagram(message, ++session), transport::make_address("::1", sut->sd_port()));
        ASSERT_TRUE(gate->reached(5s));
        std::thread stopper;
        if (stopping) {
            stopper = std::thread([&] { sut->stop(); });
        } else {
            registry.stop_offer(service->service_info());
        }
        const bool stopOffer = StopOfferArrives(*client, deployment->service_id);  // while the subscribe is held
        gate->open();
        if (stopper.joinable()) stopper.join();
        service->on_subscribe({});
        ASSERT_TRUE(stopOffer);
        const auto after = client->next_sd_entry(someip::Entry_type::offer_service, 300ms);
        EXPECT_FALSE(after) << "an offer with TTL " << after->ttl << " after the StopOffer";
        registry.offer(service);  // for the next case
    }
}

namespace {

// The first datagram sent to this port waits at this gate inside sendto, so that its sender holds
// what it holds while it sends.
std::atomic<std::uint16_t> g_HeldPort{0};
std::atomic<Gate*> g_HeldGate{nullptr};
ssize_t held_send(int fd, const void* buffer, size_t length, int flags, const sockaddr* to, socklen_t toLength) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(to);
    if (a != nullptr && a->sin6_family == AF_INET6 && ntohs(a->sin6_port) == g_HeldPort.load()) {
        if (auto* gate = g_HeldGate.exchange(nullptr)) gate->pass();
    }
    return tsro::os::RealApi().sendto(fd, buffer, length, flags, to, toLength);
}
// The real calls, sendto through held_send.
const tsro::os::Api& held_send_api() {
    static const tsro::os::Api api = [] {
        tsro::os::Api held = tsro::os::RealApi();
        held.sendto = held_send;
        return held;
    }();
    return api;
}

}  // namespace

// A SubscribeEventgroup looked up before its service is withdrawn (or the transport stops, or the
// same port is withdrawn and offered again) and answered after it: another thread's Find answer
// holds the SD send lock meanwhile, and the withdrawal starts once the transport says the Subscribe
// is looked up. The answer is the Nack of a service not offered, never an Ack after the StopOffer;
// the Nacked Subscribe subscribes nothing and gets no first value. A renewal found its
// subscription, which the withdrawal then ended: its Ack would leave the peer believing itself
// subscribed to an offer that sends it nothing.
TEST(SomeipSubscribe, ASubscribeAnsweredAsItsServiceEndsIsNacked) {
    const tsro::os::ScopedApi held(held_send_api());  // before any thread that uses sockets
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    const auto group = deployment->fields[0].eventgroup_id;
    transport::Service_registry registry;
    // No SD peer: no cyclic offer takes the receive thread to the send lock first.
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    using Step = transport::Someip_transport::Subscribe_step;
    std::atomic<Gate*> lookedUp{nullptr};  // opened: it tells and goes on
    sut.set_subscribe_hook([&](Step step) {
        if (step != Step::looked_up) return;
        if (auto* gate = lookedUp.exchange(nullptr)) gate->pass();
    });
    ASSERT_TRUE(sut.start());
    const auto service = std::make_shared<Fake_service>(*deployment);
    registry.offer(service);
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    enum class Ending { withdrawn, stopped, offered_again };
    struct Case {
        const char* what;
        Ending ending;
        bool renewal;  // the Subscribe is the subscribed peer's, not a new peer's
    };
    const Case cases[] = {
        {"the service is withdrawn", Ending::withdrawn, false},
        {"the same port is withdrawn and offered again", Ending::offered_again, false},
        {"a renewal as the same port is withdrawn and offered again", Ending::offered_again, true},
        {"the transport stops", Ending::stopped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ending = c.ending;
        ASSERT_TRUE(client.subscribe(*found, group, 10, 2s));  // its end shows the withdrawal
        ASSERT_TRUE(client.next_notification(2s));             // its first value
        transport::Udp_socket finder;
        ASSERT_TRUE(finder.open("::1", 0));
        Gate gate;
        g_HeldPort = finder.local_port();
        g_HeldGate = &gate;
        std::thread answering([&] {
            sut.handle_sd_datagram(SdDatagram({someip::find_service_entry(deployment->service_id)}),
                                   finder.local_address());
        });
        if (!gate.reached(5s)) {
            g_HeldGate = nullptr;
            answering.join();
            FAIL() << "the Find was not answered";
        }
        std::optional<transport::Someip_client> other;
        auto& late = c.renewal ? client : other.emplace("::1", sut.sd_port());
        Gate looked;
        looked.open();
        lookedUp = &looked;
        const int asked = service->subscribe_calls;
        late.send_subscribe(*found, group, 10);
        const bool lookedUpInTime = looked.reached(5s);
        // Offered again past the registry, whose listener lock the withdrawal holds until its
        // StopOffer has the send lock: the offer is back before the Subscribe is answered.
        std::thread withdrawing([&] {
            if (ending == Ending::stopped) {
                sut.stop();
            } else if (ending == Ending::withdrawn) {
                registry.stop_offer(service->service_info());
            } else {
                sut.on_stop_offer(service->service_info());
            }
        });
        const bool ended = Eventually([&] { return service->subscribers() == 0U; });
        if (ending == Ending::offered_again) sut.on_offer(service);
        gate.open();
        answering.join();
        withdrawing.join();
        lookedUp = nullptr;
        ASSERT_TRUE(lookedUpInTime) << "the Subscribe was not looked up";
        ASSERT_TRUE(ended);
        const auto answer = late.next_sd_entry(someip::Entry_type::subscribe_eventgroup_ack, 2s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ttl, 0U) << "an Ack for the service withdrawn";
        EXPECT_FALSE(late.next_notification(300ms)) << "a first value for the Subscribe Nacked";
        EXPECT_EQ(service->subscribe_calls, asked) << "the service asked for a subscription Nacked";
        EXPECT_EQ(service->subscribers(), 0U) << "a subscriber outlived the withdrawal";
        if (ending == Ending::withdrawn) registry.offer(service);  // for the next case
    }
}

// A SubscribeEventgroup Acked, and the same port withdrawn and offered again while the service
// takes the subscription, which it sends its first value to once the StopOffer has gone: that
// subscription, made on the offer that ended, is not kept, and nothing of it follows the StopOffer.
TEST_F(SomeipUdp, ASubscriptionTakenAsItsPortIsWithdrawnAndOfferedAgainIsNotKept) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    const auto gate = std::make_shared<Gate>();
    service->on_subscribe([gate] { gate->pass(); });
    client->send_subscribe(*found, deployment->fields[0].eventgroup_id, 10);
    ASSERT_TRUE(gate->reached(5s));
    registry.stop_offer(service->service_info());
    const bool stopOffer = StopOfferArrives(*client, deployment->service_id);
    registry.offer(service);
    gate->open();
    service->on_subscribe({});
    ASSERT_TRUE(stopOffer);
    // Answered after the Subscribe is done with.
    ASSERT_TRUE(client->find(deployment->service_id, someip::any_instance, 2s));
    EXPECT_EQ(service->subscribers(), 0U) << "a subscription of the offer that ended";
    service->set({0x07});
    EXPECT_FALSE(client->next_notification(300ms)) << "the first value or a notification of the offer that ended";
}

// A service that sends to a subscription's sink whenever it likes, also once the subscription has
// ended with its offer: withdrawn (the same port offered again or not, or offered twice before,
// which keeps the offer), or the transport stopped and started again. Nothing of the offer that
// ended follows its StopOffer.
TEST_F(SomeipUdp, EventsSentToASinkOfAnOfferThatEndedDoNotFollowItsStopOffer) {
    service->keep_ended_sinks();
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    enum class Ending { withdrawn, offered_twice, offered_again, restarted };
    const std::pair<const char*, Ending> cases[] = {
        {"the service is withdrawn", Ending::withdrawn},
        {"the service is offered twice, then withdrawn", Ending::offered_twice},
        {"the same port is withdrawn and offered again", Ending::offered_again},
        {"the transport stops and starts again", Ending::restarted},  // last: its SD port changes
    };
    std::uint8_t value = 0x10;
    for (const auto& [what, ending] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(client->subscribe(*found, deployment->fields[0].eventgroup_id, 10, 2s));
        ASSERT_TRUE(client->next_notification(2s));  // its first value
        if (ending == Ending::offered_twice) registry.offer(service);
        if (ending == Ending::restarted) {
            sut->stop();
        } else {
            registry.stop_offer(service->service_info());
        }
        ASSERT_TRUE(StopOfferArrives(*client, deployment->service_id));
        if (ending == Ending::offered_again) registry.offer(service);
        if (ending == Ending::restarted) {
            ASSERT_TRUE(sut->start());
        }
        service->set({++value});
        const auto late = client->next_notification(300ms);
        EXPECT_FALSE(late) << "an event after the StopOffer: " << int(late->payload.at(0));
        if (ending == Ending::withdrawn || ending == Ending::offered_twice)
            registry.offer(service);  // for the next case
    }
}

// An event of a subscription being sent (held in its sendto) as its offer ends, the service
// withdrawn or the transport stopped: the StopOffer waits for it, and follows it on the wire.
TEST(SomeipSubscribe, AnEventBeingSentAsItsOfferEndsLeavesBeforeTheStopOffer) {
    const tsro::os::ScopedApi held(held_send_api());  // before any thread that uses sockets
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    transport::Service_registry registry;
    // No SD peer: nothing but the event goes to the client unasked.
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    ASSERT_TRUE(sut.start());
    const auto service = std::make_shared<Fake_service>(*deployment);
    service->keep_ended_sinks();  // the withdrawal does not wait for the service's own lock
    registry.offer(service);
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    for (const bool stopping : {false, true}) {
        SCOPED_TRACE(stopping ? "the transport stops" : "the service is withdrawn");
        ASSERT_TRUE(client.subscribe(*found, deployment->fields[0].eventgroup_id, 10, 2s));
        ASSERT_TRUE(client.next_notification(2s));  // its first value
        Gate gate;
        g_HeldPort = client.local_port();
        g_HeldGate = &gate;
        std::thread sending([&] { service->set({0x07}); });
        if (!gate.reached(5s)) {
            g_HeldGate = nullptr;
            sending.join();
            FAIL() << "the event was not sent";
        }
        std::thread withdrawing([&] {
            if (stopping) {
                sut.stop();
            } else {
                registry.stop_offer(service->service_info());
            }
        });
        const bool early = StopOfferArrives(client, deployment->service_id, 500ms);
        gate.open();
        sending.join();
        withdrawing.join();
        ASSERT_FALSE(early) << "a StopOffer while an event of its offer was being sent";
        const auto first = client.receive_raw(5s);
        ASSERT_TRUE(first);
        const auto messages = someip::parse_datagram(*first);
        ASSERT_TRUE(messages && messages->size() == 1U);
        EXPECT_EQ((*messages)[0].header.service_id, deployment->service_id) << "the StopOffer came first";
        EXPECT_TRUE(StopOfferArrives(client, deployment->service_id));
        if (!stopping) registry.offer(service);  // for the next case
    }
}

namespace {

// A provided event whose answer to an update request (the first value of a new subscriber) waits
// at the gate.
class Held_update final : public cpp_binding::skeleton::Provided_event_base {
public:
    Held_update(cpp_binding::skeleton::Pport& port, std::uint16_t eventId) : m_Port(port), m_EventId(eventId) {}
    void request_event_update() override {
        gate.pass();
        m_Port.send_event_unicast(m_EventId, {ox::com::runtime::make_payload(0, std::make_shared<Bytes>(Bytes{0x05}))});
    }
    void set_serialization_types(const std::vector<std::uint32_t>&) override {}
    Gate gate;

private:
    cpp_binding::skeleton::Pport& m_Port;
    std::uint16_t m_EventId;
};

// Hears withdrawals after the transports added before it, and holds each at the gate.
class Held_withdrawal final : public transport::Offer_listener {
public:
    void on_offer(const std::shared_ptr<transport::Service_endpoint>&) override {}
    void on_stop_offer(const cpp_binding::Service_info&) override { gate.pass(); }
    Gate gate;
};

}  // namespace

// A SubscribeEventgroup Acked just before its port is withdrawn, the port's first value for it
// held until the transport has sent the StopOffer: the value does not follow the StopOffer.
TEST(SomeipSubscribe, AFirstValueHeldWhileItsPortIsWithdrawnDoesNotFollowTheStopOffer) {
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    const auto& field = deployment->fields[0];
    auto& registry = runtime::Component_singleton::get_service_registry();
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    ASSERT_TRUE(sut.start());
    Held_withdrawal withdrawal;
    registry.add_listener(&withdrawal);
    cpp_binding::skeleton::Pport port(ox::com::runtime::Service_id(std::string(deployment->service_id_text)),
                                      ox::com::runtime::Instance_id(std::string(deployment->instance_id_text)),
                                      0x00010001);
    Held_update event(port, field.binding_event);
    port.register_event(field.binding_event, event);
    port.start_offer();
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
    bool acked = false;
    bool held = false;
    bool stopOffer = false;
    std::optional<transport::Someip_notification> late;
    std::thread withdrawing;
    if (found) {
        client.send_subscribe(*found, field.eventgroup_id, 10);
        if (event.gate.reached(5s)) {
            const auto ack = client.next_sd_entry(someip::Entry_type::subscribe_eventgroup_ack, 2s);
            acked = ack && ack->ttl != 0;
            withdrawing = std::thread([&] { port.stop_offer(); });
            held = withdrawal.gate.reached(5s);  // the transport has sent its StopOffer
            stopOffer = StopOfferArrives(client, deployment->service_id);
            event.gate.open();
            late = client.next_notification(500ms);
        }
    }
    event.gate.open();
    withdrawal.gate.open();
    if (withdrawing.joinable()) withdrawing.join();
    port.unregister_event(field.binding_event);
    registry.remove_listener(&withdrawal);
    ASSERT_TRUE(found);
    ASSERT_TRUE(acked);
    ASSERT_TRUE(held);
    ASSERT_TRUE(stopOffer);
    EXPECT_FALSE(late) << "the first value after the StopOffer";
}

// A SubscribeEventgroup Acked on a port's offer, and the port withdrawn and offered again before it
// takes the subscription: the port, offered again, takes it and sends its first value at once. That
// value, of a subscription Acked on the offer that ended, does not follow the StopOffer; a
// Subscribe on the new offer is served.
TEST(SomeipSubscribe, AFirstValueOfAPortOfferedAgainAfterTheAckDoesNotFollowTheStopOffer) {
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    const auto& field = deployment->fields[0];
    auto& registry = runtime::Component_singleton::get_service_registry();
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    using Step = transport::Someip_transport::Subscribe_step;
    std::atomic<Gate*> held{nullptr};
    sut.set_subscribe_hook([&](Step step) {
        if (step != Step::acked) return;
        if (auto* gate = held.exchange(nullptr)) gate->pass();
    });
    ASSERT_TRUE(sut.start());
    cpp_binding::skeleton::Pport port(ox::com::runtime::Service_id(std::string(deployment->service_id_text)),
                                      ox::com::runtime::Instance_id(std::string(deployment->instance_id_text)),
                                      0x00010001);
    Held_update event(port, field.binding_event);
    event.gate.open();  // its value at once
    port.register_event(field.binding_event, event);
    port.start_offer();
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
    Gate afterAck;
    bool acked = false;
    bool stopOffer = false;
    std::optional<transport::Someip_notification> late;
    if (found) {
        held = &afterAck;
        client.send_subscribe(*found, field.eventgroup_id, 10);
        if (afterAck.reached(5s)) {
            const auto ack = client.next_sd_entry(someip::Entry_type::subscribe_eventgroup_ack, 2s);
            acked = ack && ack->ttl != 0;
            port.stop_offer();
            stopOffer = StopOfferArrives(client, deployment->service_id);
            port.start_offer();
            afterAck.open();
            late = client.next_notification(500ms);
        }
    }
    held = nullptr;
    afterAck.open();
    ASSERT_TRUE(found);
    ASSERT_TRUE(acked);
    ASSERT_TRUE(stopOffer);
    EXPECT_FALSE(late) << "the first value after the StopOffer";
    EXPECT_TRUE(client.subscribe(*found, field.eventgroup_id, 10, 2s)) << "on the new offer";
    const auto first = client.next_notification(2s);
    EXPECT_TRUE(first && first->payload == Bytes{0x05}) << "the new offer's first value";
    port.stop_offer();
    port.unregister_event(field.binding_event);
}

// The port offered again, no StopOffer sent, while a SubscribeEventgroup is answered (offered twice,
// or heard by a starting transport both as a listener and among the offers it takes): a Subscribe
// or a renewal looked up before, or one Acked before the service takes it, is Acked, kept and
// served, as it would be on either side of that offer.
TEST(SomeipSubscribe, ASubscribeMetByASecondOfferOfItsLastingPortIsAckedAndServed) {
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    const auto group = deployment->fields[0].eventgroup_id;
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    const auto service = std::make_shared<Fake_service>(*deployment);
    using Step = transport::Someip_transport::Subscribe_step;
    std::atomic<int> offerAgainAt{-1};  // the step, once; -1: none
    sut.set_subscribe_hook([&](Step step) {
        int at = static_cast<int>(step);
        if (offerAgainAt.compare_exchange_strong(at, -1)) registry.offer(service);
    });
    ASSERT_TRUE(sut.start());
    registry.offer(service);
    struct Case {
        const char* what;
        Step offeredAgainAt;
        bool renewal;
    };
    const Case cases[] = {
        {"a Subscribe looked up before", Step::looked_up, false},
        {"a Subscribe Acked before, the service not asked yet", Step::acked, false},
        {"a renewal looked up before", Step::looked_up, true},
    };
    std::uint8_t value = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transport::Someip_client client("::1", sut.sd_port());
        const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
        ASSERT_TRUE(found);
        if (c.renewal) {
            ASSERT_TRUE(client.subscribe(*found, group, 10, 2s));
            ASSERT_TRUE(client.next_notification(2s));  // its first value
        }
        const auto before = service->subscribers();
        offerAgainAt = static_cast<int>(c.offeredAgainAt);
        EXPECT_TRUE(client.subscribe(*found, group, 10, 2s)) << "Nacked";
        // After the Ack, the hook of an Ack sent may still be to come.
        EXPECT_TRUE(Eventually([&] { return offerAgainAt == -1; })) << "not offered again meanwhile";
        offerAgainAt = -1;
        if (!c.renewal) {
            const auto first = client.next_notification(2s);
            EXPECT_TRUE(first && first->payload == (Bytes{0x01, 0x02})) << "no first value";
        }
        EXPECT_EQ(service->subscribers(), c.renewal ? before : before + 1) << "not kept, or kept twice";
        service->set({++value});
        const auto n = client.next_notification(2s);
        EXPECT_TRUE(n && n->payload == Bytes{value}) << "not served";
        client.unsubscribe(*found, group);
        EXPECT_TRUE(Eventually([&] { return service->subscribers() == before - (c.renewal ? 1 : 0); }));
        service->set({0x01, 0x02});
    }
}

// A Find answer of two SD messages, the first held in its sendto while a service of the second is
// withdrawn: the answering thread gives way on the withdrawal's CPU, so that the StopOffer would
// take the send lock the moment the answer let it go. The answer keeps it over both messages,
// which were looked at again under it: the StopOffer follows the offer, never precedes it.
TEST(SomeipSdAnswer, AnOfferLookedAtUnderTheSendLockLeavesBeforeAStopOfferWaitingForIt) {
    const tsro::os::ScopedApi held(held_send_api());  // before any thread that uses sockets
    const Many_services many;                         // two messages: 84 offers, then 16
    const auto& deployments = many.table;
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 60000}, deployments);
    ASSERT_TRUE(sut.start());
    std::vector<std::shared_ptr<Fake_service>> services;
    for (const auto& d : deployments) {
        services.push_back(std::make_shared<Fake_service>(d));
        registry.offer(services.back());
    }
    const auto& last = deployments.back();  // in the second message
    transport::Udp_socket peer;
    ASSERT_TRUE(peer.open("::1", 0));
    const int cpu = test_common::First_allowed_cpu();
    std::atomic<bool> placed{false};
    Gate gate;
    g_HeldPort = peer.local_port();
    g_HeldGate = &gate;
    std::thread answering([&] {
        placed = test_common::Pin_to_cpu(cpu) && test_common::Give_way();
        sut.handle_sd_datagram(SdDatagram({someip::find_service_entry(someip::any_service)}), peer.local_address());
    });
    if (!gate.reached(5s)) {
        g_HeldGate = nullptr;
        answering.join();
        FAIL() << "the Find was not answered";
    }
    std::thread withdrawing([&] {
        (void)test_common::Pin_to_cpu(cpu);
        registry.stop_offer(services.back()->service_info());
    });
    std::this_thread::sleep_for(100ms);  // time for the StopOffer to wait for the send lock
    gate.open();
    answering.join();
    withdrawing.join();
    ASSERT_TRUE(placed) << "the answering thread could not be made to give way on CPU " << cpu;
    std::vector<std::uint32_t> heard;  // the TTLs of the last service's entries, in the order they came
    for (const auto& answer : SdAnswers(peer, 10s, 3)) {
        for (const auto& e : answer.entries) {
            if (e.service_id == last.service_id) heard.push_back(e.ttl);
        }
    }
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{3, 0})) << "the offer, then its StopOffer";
}

namespace {

// A provided service whose service_info() waits at the gate on its second call: the registry
// makes the first as it is offered, the transport's start the second as it takes the offer.
class Held_at_start final : public transport::Service_endpoint {
public:
    Held_at_start(const someip::Service_deployment& d, std::shared_ptr<Gate> gate)
        : m_Service(d), m_Gate(std::move(gate)) {}
    const cpp_binding::Service_info& service_info() const noexcept override {
        if (++m_Calls == 2) m_Gate->pass();
        return m_Service.service_info();
    }
    connector::Service_interface_description description() const noexcept override { return m_Service.description(); }
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t eventId, transport::Event_sink sink) override {
        return m_Service.subscribe(eventId, std::move(sink));
    }
    bool call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                     cpp_binding::Reply_callback reply) override {
        return m_Service.call_method(methodId, callId, std::move(request), std::move(reply));
    }

private:
    Fake_service m_Service;
    std::shared_ptr<Gate> m_Gate;
    mutable std::atomic<int> m_Calls{0};
};

}  // namespace

// A service offered before the transport starts is offered on the wire; one withdrawn on another
// thread while the start takes it is not, whichever of the two the registry hears first.
TEST(SomeipStart, TakesTheServicesOfferedBeforeItButNotOneWithdrawnMeanwhile) {
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    for (const bool withdrawn : {false, true}) {
        SCOPED_TRACE(withdrawn ? "withdrawn while the transport starts" : "offered");
        transport::Service_registry registry;
        const auto gate = std::make_shared<Gate>();
        if (!withdrawn) gate->open();
        const auto service = std::make_shared<Held_at_start>(*deployment, gate);
        const cpp_binding::Service_info info{ox::com::runtime::Service_id(std::string(deployment->service_id_text)),
                                             ox::com::runtime::Instance_id(std::string(deployment->instance_id_text))};
        registry.offer(service);
        transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
        std::atomic<bool> started{false};
        std::thread starting([&] { started = sut.start(); });
        if (withdrawn) {
            EXPECT_TRUE(gate->reached(5s));
            auto withdrawing = std::async(std::launch::async, [&] { registry.stop_offer(info); });
            withdrawing.wait_for(100ms);  // done by now, unless it waits for the start
            gate->open();
            withdrawing.get();
        }
        starting.join();
        ASSERT_TRUE(started);
        transport::Someip_client client("::1", sut.sd_port());
        EXPECT_EQ(client.find(deployment->service_id, someip::any_instance, withdrawn ? 300ms : 2s).has_value(),
                  !withdrawn);
    }
}

// Other instances of the deployment's service, offered before the start (one sorting after the
// deployment's, one before), after it and withdrawn: the wire offers the deployment's instance
// only, and its Get is answered by it throughout.
TEST(SomeipStart, OffersAndWithdrawsTheDeploymentsInstanceOnly) {
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    const auto other = [&](const char* instance, std::uint8_t value) {
        someip::Service_deployment d = *deployment;
        d.instance_id_text = instance;
        auto service = std::make_shared<Fake_service>(d);
        service->set({value});
        return service;
    };
    transport::Service_registry registry;
    const auto ours = std::make_shared<Fake_service>(*deployment);
    const auto before = other("0", 0x0B);
    const auto after = other("~", 0x0A);
    registry.offer(before);
    registry.offer(ours);
    registry.offer(after);
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    ASSERT_TRUE(sut.start());
    transport::Someip_client client("::1", sut.sd_port());
    const auto found = client.find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    const auto get = [&] {
        const auto r = client.request(*found, deployment->fields[0].getter_id, {}, 2s);
        return r ? r->payload : Bytes{};
    };
    EXPECT_EQ(get(), (Bytes{0x01, 0x02})) << "offered before the start";
    const auto live = other("~live", 0x0C);
    registry.offer(live);
    EXPECT_EQ(get(), (Bytes{0x01, 0x02})) << "another instance offered after the start";
    registry.stop_offer(after->service_info());
    registry.stop_offer(live->service_info());
    EXPECT_EQ(get(), (Bytes{0x01, 0x02})) << "other instances withdrawn";
    for (auto e = client.next_sd_entry(someip::Entry_type::offer_service, 300ms); e;
         e = client.next_sd_entry(someip::Entry_type::offer_service, 300ms)) {
        EXPECT_NE(e->ttl, 0U) << "a StopOffer for another instance";
    }
}

TEST_F(SomeipUdp, SubscriptionEndsWhenItsTtlExpires) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    ASSERT_TRUE(client->subscribe(*found, deployment->fields[0].eventgroup_id, 1, 2s));
    // The Ack goes out just before the subscription is attached (so the initial value follows it).
    const auto attached = std::chrono::steady_clock::now() + 2s;
    while (service->subscribers() == 0 && std::chrono::steady_clock::now() < attached) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(service->subscribers(), 1U);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (service->subscribers() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(service->subscribers(), 0U);
}

TEST_F(SomeipUdp, NotificationsAndGetsFromSeveralThreads) {
    constexpr int kClients = 3;
    constexpr int kGets = 50;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    std::thread notifier([&] {
        std::uint8_t v = 0;
        while (!done) {
            service->set({v++});
            std::this_thread::sleep_for(2ms);
        }
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&] {
            transport::Someip_client c("::1", sut->sd_port());
            const auto found = c.find(deployment->service_id, someip::any_instance, 3s);
            if (!found || !c.subscribe(*found, deployment->fields[0].eventgroup_id, 10, 3s)) return;
            for (int g = 0; g < kGets; ++g) {
                // UDP: one retry covers a datagram lost to a full socket buffer on a loaded machine.
                if (c.request(*found, deployment->fields[0].getter_id, {}, 2s) ||
                    c.request(*found, deployment->fields[0].getter_id, {}, 2s)) {
                    ++answered;
                }
            }
            c.unsubscribe(*found, deployment->fields[0].eventgroup_id);
        });
    }
    for (auto& t : threads) t.join();
    done = true;
    notifier.join();
    EXPECT_EQ(answered.load(), kClients * kGets);
}

// ---- offer phases and multicast SD ----

namespace {

// Arrival times of the next `count` OfferService entries (TTL > 0) at `observer`.
std::vector<std::chrono::steady_clock::time_point> OfferArrivals(transport::Someip_client& observer, std::size_t count,
                                                                 std::chrono::milliseconds limit) {
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (arrivals.size() < count && std::chrono::steady_clock::now() < deadline) {
        const auto e = observer.next_sd_entry(someip::Entry_type::offer_service, 100ms);
        if (e && e->ttl > 0) arrivals.push_back(std::chrono::steady_clock::now());
    }
    return arrivals;
}

}  // namespace

TEST(SomeipOfferPhases, InitialWaitThenDoublingRepetitionsThenCyclic) {
    transport::Someip_client observer("::1", 1);
    ASSERT_TRUE(observer.ok());
    someip::Network_deployment net{"::1", 0, 0, "::1", observer.local_port(), 3, 1500};
    net.initial_delay_min_ms = 10;
    net.initial_delay_max_ms = 20;
    net.repetitions_base_delay_ms = 60;
    net.repetitions_max = 3;
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, net);
    ASSERT_TRUE(sut.start());
    const auto offered = std::chrono::steady_clock::now();
    registry.offer(std::make_shared<Fake_service>(*someip::find_service_by_name("AllWheelDrive")));
    const auto t = OfferArrivals(observer, 5, 10s);
    ASSERT_EQ(t.size(), 5U);
    // Gaps never fall short of their phase's delay; late sends only lengthen them. The slack covers
    // an offer read later than the next one.
    const auto gap = [&](std::size_t i) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t[i] - t[i - 1]);
    };
    EXPECT_GE(t[0] - offered, 10ms) << "initial wait";
    // The thread slept with nothing due when the service came: the offer woke it.
    EXPECT_LT(t[0] - offered, 2000ms) << "offered long after its initial wait";
    EXPECT_GE(gap(1), 60ms - 30ms);
    EXPECT_GE(gap(2), 120ms - 30ms);
    EXPECT_GE(gap(3), 240ms - 30ms);
    EXPECT_GE(gap(4), 1500ms - 30ms) << "main phase";
    // The repetitions (about 0.45 s in all) come well before a second cyclic period would end.
    EXPECT_LT(t[3] - offered, 3000ms) << "no repetition phase";
}

namespace {

// An address of `interface` that a test can bind ("addr" or "fe80::…%if"), when the interface
// is up and multicast-capable.
std::optional<std::string> MulticastAddressOf(const std::string& interface) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> global, linkLocal;
    bool capable = false;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || interface != a->ifa_name) continue;
        capable = capable || ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_MULTICAST) != 0);
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET6) continue;
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
            linkLocal = std::string(text) + "%" + interface;
        } else {
            global = text;
        }
    }
    freeifaddrs(list);
    if (!capable) return std::nullopt;
    return global ? global : linkLocal;
}

}  // namespace

// On lo where the host allows it; elsewhere TSRO_SD_MULTICAST_IF names an interface to use.
TEST(SomeipMulticastSd, OffersGoToTheGroupAFindThereIsAnsweredAndStopOfferFollows) {
    const char* chosen = std::getenv("TSRO_SD_MULTICAST_IF");
    const std::string interface = chosen != nullptr ? chosen : "lo";
    const auto address = MulticastAddressOf(interface);
    if (!address) {
        GTEST_SKIP()
            << "multicast SD: interface "
            << interface << " is not up with the MULTICAST flag on this host (set TSRO_SD_MULTICAST_IF to one that is)";
    }
    const std::string group = "ff02::4:0";
    std::uint16_t port = 0;  // a free port for the SD of this test, away from 30490
    {
        transport::Udp_socket probe;
        ASSERT_TRUE(probe.open(*address, 0));
        port = probe.local_port();
    }
    const unsigned index = if_nametoindex(interface.c_str());
    auto groupAddress = transport::make_address(group, port);
    groupAddress.sin6_scope_id = index;
    transport::Udp_socket member;  // another unit on the network, listening to the group
    ASSERT_TRUE(member.open_multicast(groupAddress, index));

    someip::Network_deployment net{address->c_str(), 0, port, "", 0, 3, 300};
    net.sd_multicast_group = group.c_str();
    net.sd_multicast_interface = interface.c_str();
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, net);
    ASSERT_TRUE(sut.start());
    const auto* deployment = someip::find_service_by_name("AllWheelDrive");
    registry.offer(std::make_shared<Fake_service>(*deployment));

    // Whether the group hears an OfferService (or a StopOffer) of the service pointing at our
    // unicast endpoint within a few seconds.
    const auto local = transport::make_address(*address, 0);
    Bytes buffer(65536);
    const auto heard = [&](bool stopOffer) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            sockaddr_in6 from{};
            const auto n = member.receive(buffer, from, 100ms);
            if (n == 0) continue;
            const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
            if (!messages) continue;
            for (const auto& m : *messages) {
                const auto sd = someip::parse_sd_payload(m.payload);
                if (!sd) continue;
                for (const auto& e : sd->entries) {
                    if (e.type != 0x01 || e.service_id != deployment->service_id || (e.ttl == 0) != stopOffer) continue;
                    const auto options = sd->options_of(e);
                    return options && options->size() == 1 && (*options)[0]->port == sut.service_port() &&
                           std::memcmp((*options)[0]->address.data(), &local.sin6_addr, 16) == 0;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(heard(false)) << "offer on the group";

    // A client that knows only the group finds the service there and subscribes at its unicast
    // endpoint.
    transport::Someip_client client(group + "%" + interface, port, *address);
    ASSERT_TRUE(client.ok());
    const auto found = client.find(deployment->service_id, someip::any_instance, 3s);
    ASSERT_TRUE(found) << "FindService on the group not answered";
    EXPECT_EQ(ntohs(found->endpoint.sin6_port), sut.service_port());
    EXPECT_TRUE(client.subscribe(*found, deployment->fields[0].eventgroup_id, 5, 3s));

    // A peer's unicast and group messages are two relations, each with session ids of its own: its
    // first on the group (session 1, the reboot flag) after unicast ones is no restart; the same
    // again on the group is, and ends what the peer held.
    transport::Udp_socket peer;
    ASSERT_TRUE(peer.open(*address, 0));
    const auto subscribe = test_common::SdMessage(
        {{test_common::SubscribeEntry(deployment->service_id, deployment->fields[0].eventgroup_id, 5),
          test_common::EndpointOption(peer.local_address())}});
    auto unicast = transport::make_address(*address, port);
    for (std::uint16_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(peer.send_to(test_common::SdDatagram(subscribe, id), unicast));
    const auto acks = SdAnswers(peer, 2s, 3);
    ASSERT_EQ(acks.size(), 3U);
    const auto onGroup = test_common::SdDatagram(someip::Sd_message{someip::sd_flag_reboot, {}, {}}, 1);
    ASSERT_TRUE(peer.send_to(onGroup, groupAddress));
    std::this_thread::sleep_for(200ms);  // heard by now
    EXPECT_EQ(sut.counters().peer_restarts.load(), 0U) << "its first message on the group";
    ASSERT_TRUE(peer.send_to(onGroup, groupAddress));
    EXPECT_TRUE(Eventually([&] { return sut.counters().peer_restarts.load() == 1U; })) << "its restart on the group";

    sut.stop();
    EXPECT_TRUE(heard(true)) << "StopOffer on the group";
}

// ---- the client's settings ----

// An SD endpoint of the providers whose address does not parse would drop every offer of the real
// provider as a stranger's: the client transport does not start, and names the setting.
TEST(SomeipClientSettings, AnSdEndpointThatDoesNotParseIsRefusedAtStart) {
    using Endpoints = std::vector<transport::Someip_client_settings::Sd_endpoint>;
    struct Case {
        std::string sd_address;
        Endpoints providers;
        std::string logged;
    };
    const Case cases[] = {
        {"::1", {{"::1", 30491}, {"192.0.2.7", 30491}}, "provider SD endpoint 192.0.2.7 port 30491 not usable"},
        {"::1", {{"fd00::1::2", 30490}}, "provider SD endpoint fd00::1::2 port 30490 not usable"},
        {"localhost", {}, "SD address localhost port 30491 not usable"},
    };
    const auto finder = runtime::Component_singleton::get_service_finder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kError);
        transport::Someip_client_settings settings;
        settings.sd_address = c.sd_address;
        settings.provider_sd_endpoints = c.providers;
        transport::Someip_client_transport sut(finder, settings, someip::consumed_services());
        EXPECT_FALSE(sut.start());
        EXPECT_EQ(capture.Count("SOME/IP client: " + c.logged + ": no IPv6 address", "RCOM"), 1U);
    }
    transport::Someip_client_settings settings;
    settings.provider_sd_endpoints = {{"::1", 30491}, {"fd00::5", 30490}};
    transport::Someip_client_transport sut(finder, settings, someip::consumed_services());
    EXPECT_TRUE(sut.start());
    sut.stop();
}

// A scoped SD address whose interface comes up only after the construction (so its lookup through
// the call table answers): start() finds it usable, and it is the one used, where FindService goes
// and whose offers are taken.
TEST(SomeipClientSettings, TheSdEndpointsFoundUsableAtStartAreTheOnesUsed) {
    static std::atomic<bool> up{false};
    static const tsro::os::Api late = [] {
        tsro::os::Api api = tsro::os::RealApi();
        api.if_nametoindex = [](const char* name) -> unsigned {
            if (std::strcmp(name, "tsro-late0") != 0) return ::if_nametoindex(name);
            return up ? ::if_nametoindex("lo") : 0U;
        };
        return api;
    }();
    const tsro::os::ScopedApi fake(late);
    struct Case {
        const char* name;
        const char* sd_address;
        bool listed;  // the providers' SD endpoint listed as one, on the scoped address
    };
    const Case cases[] = {
        {"the SD address", "::1%tsro-late0", false},
        {"a provider's SD endpoint", "::1", true},
    };
    const auto finder = runtime::Component_singleton::get_service_finder();
    const auto& row = someip::consumed_services()[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport::Udp_socket provider;
        ASSERT_TRUE(provider.open("::1", 0));
        transport::Someip_client_settings settings;
        settings.sd_address = c.sd_address;
        settings.sd_port = provider.local_port();
        if (c.listed) settings.provider_sd_endpoints = {{"::1%tsro-late0", provider.local_port()}};
        up = false;
        transport::Someip_client_transport sut(finder, settings, someip::consumed_services());
        up = true;
        ASSERT_TRUE(sut.start());
        std::atomic<std::size_t> offers{0};
        const auto search = finder->find(
            [&](std::vector<ox::com::runtime::Service_handle> handles) {
                offers = handles.size();
                return true;
            },
            std::string(row.service_id_text), ox::com::runtime::Instance_id("*"));
        Bytes buffer(1500);
        sockaddr_in6 client{};
        EXPECT_GT(provider.receive(buffer, client, 5s), 0U) << "no FindService";
        const auto offer = test_common::SdMessage(
            {{test_common::OfferEntry(row.service_id, 3, row.instance_id), test_common::EndpointOption("::1", 40999)}});
        provider.send_to(test_common::SdDatagram(offer), client);
        EXPECT_TRUE(Eventually([&] { return offers == 1U; })) << "the provider's offer";
        EXPECT_EQ(sut.counters().not_a_provider.load(), 0U);
        sut.stop();
    }
}
