#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include <arpa/inet.h>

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
    const Bytes expected{0x40, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x12, 0x34, 0x00, 0x05, 0x01, 0x01, 0x02, 0x00, 0xAA, 0xBB};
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
        0xC0, 0, 0, 0, 0, 0, 0, 16,                                                  // flags, reserved, entries length
        0x01, 0, 0, 0x10, 0x40, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03, 0, 0, 0, 0,  // offer entry
        0, 0, 0, 24,                                                                 // options length
        0x00, 0x15, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,      // IPv6 endpoint
        0x00, 0x11, 0x77, 0x25};                                                     // UDP 30501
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
        for (const auto& f : s.fields) {
            EXPECT_EQ(f.getter_id & 0x8000U, 0U);
            EXPECT_NE(f.event_id & 0x8000U, 0U);
            EXPECT_EQ(s.field_by_eventgroup(f.eventgroup_id), &f);
        }
    }
    EXPECT_EQ(ids.size(), 10U);
    EXPECT_NE(someip::find_service_by_name("ElectricDrive"), nullptr);
}

// ---- over UDP on ::1 ----

namespace {

// A provided service as the transport sees it: one field, value set by the test.
class Fake_service final : public transport::Service_endpoint {
public:
    explicit Fake_service(const someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)), ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}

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

    bool call_method(std::uint16_t methodId, std::uint16_t, ox::com::runtime::Serialized_payload, cpp_binding::Reply_callback reply) override {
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
    Bytes m_Value{0x01, 0x02};                       // guarded by m_Mutex
    std::vector<std::shared_ptr<Entry>> m_Sinks;     // guarded by m_Mutex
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
    while (service->subscribers() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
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
                if (c.request(*found, deployment->fields[0].getter_id, {}, 2s) || c.request(*found, deployment->fields[0].getter_id, {}, 2s)) {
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
