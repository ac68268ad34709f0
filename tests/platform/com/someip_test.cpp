#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdlib>
#include <cstring>

#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"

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
    e.ttl = 0xFFFFFF;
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
        {"SD entry refers to a missing option",
         {0xC0, 0, 0, 0, 0, 0, 0, 16, 0x01, 0, 0, 0x10, 0x40, 0x01, 0, 1, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
    };
    for (const auto& c : cases) {
        if (c.sd_payload) {
            EXPECT_FALSE(someip::parse_sd_payload(c.bytes)) << c.name;
        } else {
            EXPECT_FALSE(someip::parse_datagram(c.bytes)) << c.name;
        }
    }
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
            EXPECT_TRUE(methods.insert(f.getter_id).second && methods.insert(f.setter_id).second)
                << s.service_id_text << " " << f.name;
            EXPECT_NE(f.event_id & 0x8000U, 0U);
            EXPECT_EQ(s.field_by_eventgroup(f.eventgroup_id), &f);
        }
    }
    EXPECT_EQ(ids.size(), 10U);
    EXPECT_NE(someip::find_service_by_name("ElectricDrive"), nullptr);
}

// A field without Get or event holds 0 in those ids: a request for method 0 or a subscription of
// event group 0 must not reach it.
TEST(SomeipDeployment, LookupsSkipTheIdsAFieldLacks) {
    const someip::Field_deployment fields[] = {
        {"setOnly", 0, 0, 0x0000, 0x0101, 0x0000, 0x0000, false, true, false},
        {"getAndEvent", 0, 0, 0x0002, 0x0102, 0x8002, 0x0002, true, true, true},
    };
    const someip::Service_deployment s{"nkt::services::x::X", "X_Instance", 0x4101, 0x0001, 1, 0, fields};
    EXPECT_EQ(s.field_by_getter(0x0000), nullptr);
    EXPECT_EQ(s.field_by_eventgroup(0x0000), nullptr);
    EXPECT_EQ(s.field_by_getter(0x0002), &fields[1]);
    EXPECT_EQ(s.field_by_eventgroup(0x0002), &fields[1]);
    EXPECT_EQ(s.field_by_name("setOnly"), &fields[0]);
    for (const auto& consumed : someip::consumed_services()) {
        EXPECT_EQ(someip::find_service(consumed.service_id), nullptr) << "a consumed service is not offered";
    }
}

// ---- over UDP on ::1 ----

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
    std::atomic<std::uint8_t> m_ReplyCode{0};

private:
    struct Entry {
        transport::Event_sink sink;
        bool active{true};
        std::mutex mutex;
    };
    struct Sub final : transport::Subscription {
        Sub(Fake_service* s, std::shared_ptr<Entry> e) : service(s), entry(std::move(e)) {}
        ~Sub() override {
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

TEST_F(SomeipUdp, MalformedDatagramsAreDroppedOrAnsweredWithError) {
    const auto found = client->find(deployment->service_id, someip::any_instance, 2s);
    ASSERT_TRUE(found);
    client->send_raw(Bytes{1, 2, 3}, found->endpoint);
    someip::Header h;
    h.service_id = deployment->service_id;
    h.method_id = deployment->fields[0].getter_id;
    h.interface_version = 1;
    h.protocol_version = 2;
    client->send_raw(someip::encode_message(h, {}), found->endpoint);
    auto raw = client->receive_raw(2s);
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 16U);
    EXPECT_EQ((*raw)[14], 0x81);
    EXPECT_EQ((*raw)[15], 0x07);
    h.protocol_version = 1;
    h.service_id = 0x7777;
    client->send_raw(someip::encode_message(h, {}), found->endpoint);
    raw = client->receive_raw(2s);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[15], 0x02);
    h.service_id = deployment->service_id;
    h.interface_version = 9;
    client->send_raw(someip::encode_message(h, {}), found->endpoint);
    raw = client->receive_raw(2s);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[15], 0x08);
    EXPECT_GE(sut->counters().malformed.load(), 4U);
}

TEST_F(SomeipUdp, StopOfferIsSentWithTtlZero) {
    ASSERT_TRUE(observer->next_sd_entry(someip::Entry_type::offer_service, 2s)) << "cyclic offer reaches the SD peer";
    registry.stop_offer(service->service_info());
    for (int i = 0; i < 20; ++i) {
        const auto e = observer->next_sd_entry(someip::Entry_type::offer_service, 2s);
        ASSERT_TRUE(e);
        if (e->ttl == 0) {
            EXPECT_EQ(e->service_id, deployment->service_id);
            return;
        }
    }
    FAIL() << "no StopOffer";
}

TEST_F(SomeipUdp, StopOfferReachesAClientThatFoundTheService) {
    ASSERT_TRUE(client->find(deployment->service_id, someip::any_instance, 2s));
    sut->stop();
    for (int i = 0; i < 5; ++i) {  // a repeated Find may have drawn another offer first
        const auto e = client->next_sd_entry(someip::Entry_type::offer_service, 2s);
        ASSERT_TRUE(e);
        if (e->ttl == 0) return;
    }
    FAIL() << "no StopOffer";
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

    sut.stop();
    EXPECT_TRUE(heard(true)) << "StopOffer on the group";
}
