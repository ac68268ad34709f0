// The bounds of the offered SOME/IP side against a hostile client: the calls waiting for a worker
// (per client, per address, in all, and their bytes), the messages taken from one datagram, a stop
// that does not wait for queued calls, and the subscriptions (endpoint option of the sender's own
// address, per address and event group, in all). Datagrams from other addresses are handed to a
// transport that is not started, as its receive thread would: it has no socket, so that nothing
// it answers leaves the host (fd00::/8 may be a real network there).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/thread_pool.h"
#include "rk/com/transport/call_bounds.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"
#include "tests/common/polling.h"
#include "tests/common/someip_sd.h"

namespace {

using namespace rk::com;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test_common::Eventually;

sockaddr_in6 At(const std::string& address, std::uint16_t port) { return transport::make_address(address, port); }

using test_common::AddressOf;

// ---- the bounds of waiting calls ----

TEST(CallBounds, PerClientPerAddressAndInAll) {
    const auto sut = std::make_shared<transport::Call_bounds>(transport::Call_bounds::Limits{2, 3, 4, 100, 150});
    std::vector<std::shared_ptr<transport::Call_bounds::Slot>> held;
    held.push_back(sut->acquire(At("fd00::2", 1), 0));
    held.push_back(sut->acquire(At("fd00::2", 1), 0));
    EXPECT_FALSE(sut->acquire(At("fd00::2", 1), 0)) << "a third call of one client";
    held.push_back(sut->acquire(At("fd00::2", 2), 0));
    EXPECT_FALSE(sut->acquire(At("fd00::2", 3), 0)) << "a fourth call of one address";
    held.push_back(sut->acquire(At("fd00::3", 1), 0));
    EXPECT_FALSE(sut->acquire(At("fd00::4", 1), 0)) << "a fifth call in all";
    for (const auto& slot : held) EXPECT_TRUE(slot);
    EXPECT_EQ(sut->calls(), 4U);
    held.erase(held.begin());  // one call of fd00::2 port 1 answered
    EXPECT_TRUE(sut->acquire(At("fd00::4", 1), 0)) << "its place is free again";
    held.clear();
    EXPECT_EQ(sut->calls(), 0U);
}

TEST(CallBounds, PayloadBytesPerAddressAndInAll) {
    const auto sut = std::make_shared<transport::Call_bounds>(transport::Call_bounds::Limits{10, 10, 10, 100, 150});
    auto a = sut->acquire(At("fd00::2", 1), 60);
    ASSERT_TRUE(a);
    EXPECT_FALSE(sut->acquire(At("fd00::2", 2), 41)) << "past the address's bytes";
    auto b = sut->acquire(At("fd00::2", 2), 40);
    ASSERT_TRUE(b);
    auto c = sut->acquire(At("fd00::3", 1), 50);
    ASSERT_TRUE(c);
    EXPECT_FALSE(sut->acquire(At("fd00::4", 1), 1)) << "past the bytes in all";
    EXPECT_EQ(sut->bytes(), 150U);
    a.reset();
    EXPECT_TRUE(sut->acquire(At("fd00::4", 1), 60));
    EXPECT_FALSE(sut->acquire(At("fd00::4", 1), 1000)) << "one call larger than every bound";
}

TEST(CallBounds, ASlotOutlivesItsOwnersLastOtherReference) {
    auto sut = std::make_shared<transport::Call_bounds>(transport::Call_bounds::Limits{1, 1, 1, 1, 1});
    auto slot = sut->acquire(At("::1", 1), 0);
    ASSERT_TRUE(slot);
    const std::weak_ptr<transport::Call_bounds> bounds = sut;
    sut.reset();
    ASSERT_FALSE(bounds.expired()) << "the slot keeps its bounds alive";
    EXPECT_EQ(bounds.lock()->calls(), 1U);
    slot.reset();  // gives its place back to the bounds it keeps alive
    EXPECT_TRUE(bounds.expired());
}

// ---- messages of one datagram ----

Bytes Get(std::uint16_t session, std::uint16_t service = 0x4001, std::uint16_t method = 0x0001) {
    someip::Header h;
    h.service_id = service;
    h.method_id = method;
    h.client_id = 0x6666;
    h.session_id = session;
    h.interface_version = 1;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::request);
    return someip::encode_message(h, {});
}

Bytes Gets(std::size_t count, std::uint16_t firstSession = 1, std::uint16_t service = 0x4001,
           std::uint16_t method = 0x0001) {
    Bytes datagram;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes one = Get(static_cast<std::uint16_t>(firstSession + i), service, method);
        datagram.insert(datagram.end(), one.begin(), one.end());
    }
    return datagram;
}

TEST(SomeipParseBounded, KeepsTheFirstMessagesAndStillChecksEveryLength) {
    const Bytes datagram = Gets(100);
    std::size_t total = 0;
    const auto kept = someip::parse_datagram(datagram, 64, total);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 64U);
    EXPECT_EQ(total, 100U);
    EXPECT_EQ(kept->back().header.session_id, 64);

    Bytes broken = datagram;
    broken[broken.size() - 16 + 7] = 3;  // the last message's length
    EXPECT_FALSE(someip::parse_datagram(broken, 64, total)) << "a bad length past the kept messages";
    EXPECT_FALSE(someip::parse_datagram(Bytes{}, 64, total));
    const auto all = someip::parse_datagram(datagram);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 100U);
}

// A service that holds every call's reply until the test answers them.
class Held_calls final : public transport::Service_endpoint {
public:
    explicit Held_calls(const someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}
    const cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    connector::Service_interface_description description() const noexcept override { return 0x00010001; }
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t, transport::Event_sink sink) override {
        struct Counted final : transport::Subscription {
            Counted(Held_calls* s, int id) : service(s), sinkId(id) { ++service->subscribers; }
            ~Counted() override {
                std::lock_guard<std::mutex> lock(service->m_Mutex);
                service->m_Sinks.erase(sinkId);
                --service->subscribers;
            }
            Held_calls* service;
            int sinkId;
        };
        sink(ox::com::runtime::make_payload(0, std::make_shared<Bytes>(Bytes{0x01})));
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Sinks[++m_LastSink] = std::move(sink);
        return std::make_unique<Counted>(this, m_LastSink);
    }
    // A value to every subscriber, the first subscribed first.
    void notify(std::uint8_t value) {
        std::map<int, transport::Event_sink> sinks;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            sinks = m_Sinks;
        }
        for (const auto& [id, sink] : sinks)
            sink(ox::com::runtime::make_payload(0, std::make_shared<Bytes>(Bytes{value})));
    }
    bool call_method(std::uint16_t, std::uint16_t, ox::com::runtime::Serialized_payload,
                     cpp_binding::Reply_callback reply) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Replies.push_back(std::move(reply));
        return true;
    }
    std::size_t held() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Replies.size();
    }
    void answer_all() {
        std::vector<cpp_binding::Reply_callback> replies;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            replies.swap(m_Replies);
        }
        for (auto& r : replies) r(0, ox::com::runtime::make_payload(0, std::make_shared<Bytes>()));
    }
    std::atomic<int> subscribers{0};

private:
    cpp_binding::Service_info m_Info;
    std::mutex m_Mutex;
    std::vector<cpp_binding::Reply_callback> m_Replies;  // guarded by m_Mutex
    std::map<int, transport::Event_sink> m_Sinks;        // guarded by m_Mutex
    int m_LastSink{0};                                   // guarded by m_Mutex
};

// A Subscribe (TTL 0: StopSubscribe) in an SD message of that session id.
Bytes SubscribeMessage(std::uint16_t service, std::uint16_t eventgroup, std::uint32_t ttl, const std::string& endpoint,
                       std::uint16_t port, std::uint16_t session) {
    return test_common::SdDatagram(test_common::SdMessage({{test_common::SubscribeEntry(service, eventgroup, ttl),
                                                            test_common::EndpointOption(endpoint, port)}}),
                                   session);
}

// The Subscribes waiting at a bound decided, as the receive thread decides them when their time is
// up (a sweep at the bound in all takes a few passes).
void Decide(transport::Someip_transport& sut) {
    const auto now = std::chrono::steady_clock::now();
    for (int pass = 1; pass <= 100 && sut.subscribes_waiting() > 0; ++pass) sut.run_timers(now + pass * 1s);
    EXPECT_EQ(sut.subscribes_waiting(), 0U);
}

// The first offered service with two event groups.
const someip::Service_deployment* TwoEventgroups() {
    for (const auto& s : someip::services()) {
        if (std::count_if(s.fields.begin(), s.fields.end(), [](const auto& f) { return f.has_event(); }) >= 2)
            return &s;
    }
    return nullptr;
}

class SomeipBounds : public ::testing::Test {
protected:
    void SetUp() override { Make(someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200}, false); }
    // Started, the transport answers on its sockets: then only datagrams from [::1] go to it.
    void Make(someip::Network_deployment net, bool started) {
        if (service) service->answer_all();
        sut.reset();
        sut = std::make_unique<transport::Someip_transport>(registry, net);
        if (started) {
            ASSERT_TRUE(sut->start());
        }
        deployment = TwoEventgroups();
        ASSERT_NE(deployment, nullptr);
        service = std::make_shared<Held_calls>(*deployment);
        sut->on_offer(service);
        for (const auto& f : deployment->fields) {
            if (!f.has_event()) continue;
            (group == 0 ? group : other) = f.eventgroup_id;
            if (other != 0) break;
        }
        for (const auto& f : deployment->fields) {
            if (f.has_getter()) getter = f.getter_id;
        }
    }
    void TearDown() override {
        if (service) service->answer_all();
        sut.reset();
    }

    transport::Service_registry registry;
    std::unique_ptr<transport::Someip_transport> sut;
    const someip::Service_deployment* deployment{nullptr};
    std::shared_ptr<Held_calls> service;
    std::uint16_t group{0};  // two of its event groups
    std::uint16_t other{0};
    std::uint16_t getter{0};

    Bytes Calls(std::size_t count, std::uint16_t firstSession = 1) const {
        return Gets(count, firstSession, deployment->service_id, getter);
    }
    // The next SD message of the test's peers: their session ids rise, as every peer's do (one
    // that starts again at 1 has restarted).
    Bytes Subscribe(std::uint16_t serviceId, std::uint16_t eventgroup, std::uint32_t ttl, const std::string& endpoint,
                    std::uint16_t port) {
        return SubscribeMessage(serviceId, eventgroup, ttl, endpoint, port, ++session);
    }
    std::uint16_t session{0};
};

TEST_F(SomeipBounds, MessagesPastTheBoundOfADatagramAreDroppedAndCounted) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    constexpr std::size_t kBound = transport::Someip_transport::max_messages_per_datagram;
    sut->handle_service_datagram(Calls(kBound), At("fd00::2", 1000));
    EXPECT_EQ(service->held(), kBound) << "a datagram at the bound is taken whole";
    EXPECT_EQ(sut->counters().messages_dropped.load(), 0U);
    service->answer_all();
    sut->handle_service_datagram(Calls(4000), At("fd00::2", 1000));
    EXPECT_EQ(service->held(), kBound);
    EXPECT_EQ(sut->counters().messages_dropped.load(), 4000U - kBound);
    EXPECT_EQ(capture.Count("SOME/IP: dropped: messages past the first 64 of a datagram count 3936", "RCOM"), 1U);
    service->answer_all();
    EXPECT_EQ(sut->calls_in_progress(), 0U);
}

TEST_F(SomeipBounds, CallsBeyondTheirBoundsAreDroppedUnansweredAndOthersStillTaken) {
    const auto& limits = transport::Someip_transport::call_limits;
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    // One client far past its bound: only its own calls are lost.
    for (int i = 0; i < 100; ++i) sut->handle_service_datagram(Calls(10, 1 + 10 * i), At("fd00::2", 1000));
    EXPECT_EQ(service->held(), limits.per_client);
    EXPECT_EQ(sut->counters().calls_dropped.load(), 1000U - limits.per_client);
    // Logged at the first drop and at each power of two, not once per call.
    EXPECT_EQ(capture.Count("SOME/IP: dropped: calls beyond the bounds of calls waiting for a worker", "RCOM"),
              static_cast<std::size_t>(std::bit_width(1000U - limits.per_client)));
    // Another client of the same address, up to the address's bound; then another address.
    for (std::uint16_t port = 1001; port < 1010; ++port) sut->handle_service_datagram(Calls(64), At("fd00::2", port));
    EXPECT_EQ(service->held(), limits.per_address);
    sut->handle_service_datagram(Calls(1), At("fd00::3", 1000));
    EXPECT_EQ(service->held(), limits.per_address + 1);
    // Many addresses: the total holds.
    for (int a = 0; a < 8; ++a) {
        for (std::uint16_t port = 1; port <= 4; ++port)
            sut->handle_service_datagram(Calls(64), At("fd00::1:" + std::to_string(a + 1), port));
    }
    EXPECT_EQ(service->held(), limits.total);
    EXPECT_EQ(sut->calls_in_progress(), limits.total);
    // Answered (or dropped by the service), each call gives its place back.
    service->answer_all();
    EXPECT_EQ(sut->calls_in_progress(), 0U);
    sut->handle_service_datagram(Calls(1), At("fd00::2", 1000));
    EXPECT_EQ(service->held(), 1U);
}

TEST_F(SomeipBounds, ThePayloadBytesOfWaitingCallsAreBoundedPerAddress) {
    const auto& limits = transport::Someip_transport::call_limits;
    someip::Header h;
    h.service_id = deployment->service_id;
    h.method_id = getter;
    h.interface_version = 1;
    const Bytes big = someip::encode_message(h, Bytes(60000, 0xA5));
    std::size_t taken = 0;
    for (std::uint16_t port = 1; port <= 40; ++port) {
        sut->handle_service_datagram(big, At("fd00::2", port));
        taken = service->held();
    }
    EXPECT_EQ(taken, limits.bytes_per_address / 60000);
    sut->handle_service_datagram(big, At("fd00::3", 1));
    EXPECT_EQ(service->held(), taken + 1) << "another address is not affected";
}

// A handler may answer after its transport was destroyed or stopped: the reply is dropped.
TEST_F(SomeipBounds, AReplyAfterItsTransportWasDestroyedOrStoppedIsDropped) {
    sut->handle_service_datagram(Calls(3), At("fd00::2", 1000));
    ASSERT_EQ(service->held(), 3U);
    sut.reset();
    service->answer_all();  // under AddressSanitizer: nothing of the destroyed transport is used

    // Stopped and started again, the transport does not answer a call of the last run.
    Make(someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200}, true);
    transport::Udp_socket client;
    ASSERT_TRUE(client.open("::1", 0));
    ASSERT_TRUE(client.send_to(Calls(1, 1), At("::1", sut->service_port())));
    ASSERT_TRUE(Eventually([&] { return service->held() == 1; }, 5s));
    sut->stop();
    ASSERT_TRUE(sut->start());
    sut->on_offer(service);
    service->answer_all();
    ASSERT_TRUE(client.send_to(Calls(1, 2), At("::1", sut->service_port())));
    ASSERT_TRUE(Eventually([&] { return service->held() == 1; }, 5s));
    service->answer_all();
    Bytes buffer(65536);
    sockaddr_in6 from{};
    const std::size_t n = client.receive(buffer, from, 5s);
    const auto replies = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
    ASSERT_TRUE(replies && !replies->empty());
    EXPECT_EQ(replies->front().header.session_id, 2) << "the first reply is the new run's";
}

// ---- a stop does not wait for queued calls ----

// Runs the posted calls on its own pool of one thread.
class Pool_processor final : public cpp_binding::skeleton::Method_processor {
public:
    std::uint8_t processing_mode() const override { return 1; }
    void post(std::function<void()>&& call) override { pool.post(std::move(call)); }
    static_thread_pool pool{1};
};

// A peer's calls that wait for a worker are dropped at a stop; the process's own are run, and the
// stop waits for them as it always did.
TEST(MethodDispatcherStop, DropsAPeersQueuedCallsAndWaitsForTheRunningAndTheProcesssOwn) {
    cpp_binding::skeleton::Pport port(ox::com::runtime::Service_id("test::Bounds"), ox::com::runtime::Instance_id("i"),
                                      0x00010000);
    auto processor = std::make_unique<Pool_processor>();
    auto sut = std::make_shared<cpp_binding::skeleton::Method_dispatcher>(port, std::move(processor));
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> firstDone{false};
    sut->register_method(0,
                         [&](std::uint16_t callId, cpp_binding::Reply_callback, ox::com::runtime::Serialized_payload) {
                             ++ran;
                             if (callId == 1) {
                                 entered.set_value();
                                 released.wait();
                                 std::this_thread::sleep_for(20ms);
                                 firstDone = true;
                             }
                         });
    sut->start();
    // A reply callback that counts its own end: the queued calls' go unanswered.
    auto ends = std::make_shared<std::atomic<int>>(0);
    struct End {
        explicit End(std::shared_ptr<std::atomic<int>> e) : ends(std::move(e)) {}
        ~End() { ++*ends; }
        End(const End&) = delete;
        End& operator=(const End&) = delete;
        std::shared_ptr<std::atomic<int>> ends;
    };
    using cpp_binding::skeleton::Unstarted_at_stop;
    for (std::uint16_t id = 1; id <= 50; ++id) {
        auto end = std::make_shared<End>(ends);
        ASSERT_TRUE(sut->dispatch(
            0, id, {}, [end](std::uint8_t, ox::com::runtime::Serialized_payload) {}, Unstarted_at_stop::drop));
    }
    ASSERT_TRUE(sut->dispatch(0, 100, {}, {}, Unstarted_at_stop::run));
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] { sut->stop(); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout) << "stop returned while a call was running";
    release.set_value();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(ran.load(), 2) << "the running call and the process's own queued call, no queued call of a peer";
    EXPECT_FALSE(sut->dispatch(0, 51, {}, {}));
    EXPECT_EQ(ends->load(), 50) << "the dropped calls' reply callbacks are gone";
    // Started again, calls run as before.
    sut->start();
    ASSERT_TRUE(sut->dispatch(0, 52, {}, {}));
    EXPECT_TRUE(Eventually([&] { return ran.load() == 3; }, 5s));
    sut->stop();
}

TEST(MethodDispatcherStop, FromOneOfItsOwnCallsReturns) {
    cpp_binding::skeleton::Pport port(ox::com::runtime::Service_id("test::Bounds2"), ox::com::runtime::Instance_id("i"),
                                      0x00010000);
    auto sut = std::make_shared<cpp_binding::skeleton::Method_dispatcher>(port, std::make_unique<Pool_processor>());
    std::promise<void> done;
    sut->register_method(0, [&](std::uint16_t, cpp_binding::Reply_callback, ox::com::runtime::Serialized_payload) {
        sut->stop();
        done.set_value();
    });
    sut->start();
    ASSERT_TRUE(sut->dispatch(0, 1, {}, {}));
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

// ---- subscriptions ----

// The Ack (true) or Nack (false) that reaches `socket`; nothing when none comes.
std::optional<bool> AckAt(transport::Udp_socket& socket) {
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in6 from{};
        const std::size_t n = socket.receive(buffer, from, 100ms);
        const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (n == 0 || !messages) continue;
        for (const auto& m : *messages) {
            const auto sd = someip::parse_sd_payload(m.payload);
            if (!sd) continue;
            for (const auto& e : sd->entries) {
                if (e.type == static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup_ack)) return e.ttl > 0;
            }
        }
    }
    return std::nullopt;
}

TEST_F(SomeipBounds, AnEndpointOptionNamingAnotherAddressIsNackedAndCounted) {
    Make(someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200}, true);
    transport::Udp_socket subscriber;
    ASSERT_TRUE(subscriber.open("::1", 0));
    const auto sd = At("::1", sut->sd_port());
    ASSERT_TRUE(subscriber.send_to(Subscribe(deployment->service_id, group, 30, "fd00::9", 40000), sd));
    EXPECT_EQ(AckAt(subscriber), std::optional<bool>(false));
    EXPECT_EQ(sut->counters().foreign_endpoints.load(), 1U);
    EXPECT_EQ(service->subscribers.load(), 0);
    // Its own address: acked.
    ASSERT_TRUE(subscriber.send_to(Subscribe(deployment->service_id, group, 30, "::1", subscriber.local_port()), sd));
    EXPECT_EQ(AckAt(subscriber), std::optional<bool>(true));
    EXPECT_TRUE(Eventually([&] { return service->subscribers.load() == 1; }, 2s));
    // Nobody else may stop it: a StopSubscribe from another address is ignored.
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 0, "::1", subscriber.local_port()),
                            At("fd00::2", 30490));
    EXPECT_EQ(service->subscribers.load(), 1);
    EXPECT_EQ(sut->counters().foreign_endpoints.load(), 2U);
}

TEST_F(SomeipBounds, WithTheCheckOffAnotherAddressIsTakenAndCountsAgainstTheSender) {
    constexpr auto kBound = static_cast<int>(transport::Someip_transport::max_subscriptions_per_address);
    someip::Network_deployment net{"::1", 0, 0, "", 0, 3, 200};
    net.check_subscriber_address = false;
    Make(net, false);
    for (std::uint16_t port = 1; port <= 6; ++port) {
        sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::9", port), At("fd00::2", 30490));
    }
    EXPECT_EQ(sut->counters().foreign_endpoints.load(), 0U);
    EXPECT_EQ(service->subscribers.load(), kBound);
    // The sender at its bound, whatever endpoint it names; another sender, to the same endpoint.
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::8", 1), At("fd00::2", 30490));
    EXPECT_EQ(service->subscribers.load(), kBound);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::9", 7), At("fd00::3", 30490));
    EXPECT_EQ(service->subscribers.load(), kBound + 1);
}

TEST_F(SomeipBounds, OneAddressGetsItsBoundPerEventGroupOthersAreNotAffectedAndRenewalsAreKept) {
    constexpr auto kBound = transport::Someip_transport::max_subscriptions_per_address;
    const auto from = At("fd00::2", 30490);
    for (std::uint16_t port = 1; port <= 100; ++port) {
        sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 0xFFFFFF, "fd00::2", port), from);
    }
    EXPECT_EQ(sut->subscribes_waiting(), kBound) << "as many wait as the address holds";
    Decide(*sut);
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(kBound));
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 100U - kBound);
    // Another event group of the same address has its own bound.
    sut->handle_sd_datagram(Subscribe(deployment->service_id, other, 30, "fd00::2", 1), from);
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(kBound) + 1);
    // A renewal of one held is taken; another address subscribes as before.
    const auto refused = sut->counters().subscriptions_refused.load();
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::2", 1), from);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), refused);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::3", 1), At("fd00::3", 30490));
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(kBound) + 2);
    // A stop frees a place.
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 0, "fd00::2", 2), from);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::2", 200), from);
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(kBound) + 2);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), refused);
    // One waiting at the bound and stopped meanwhile is dropped unanswered.
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::2", 300), from);
    EXPECT_EQ(sut->subscribes_waiting(), 1U);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 0, "fd00::2", 300), from);
    EXPECT_EQ(sut->subscribes_waiting(), 0U);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), refused);
}

TEST_F(SomeipBounds, TheTotalBoundHoldsAcrossAddressesAndStillTakesRenewals) {
    const std::size_t total = sut->max_subscriptions();
    std::size_t made = 0;
    for (std::size_t a = 1; made < total; ++a) {
        char address[32];
        std::snprintf(address, sizeof address, "fd00::%zx:0", a);
        for (std::uint16_t port = 1; port <= 4 && made < total; ++port, ++made) {
            sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, address, port), At(address, 30490));
        }
    }
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(total));
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 0U);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::ffff", 1), At("fd00::ffff", 30490));
    Decide(*sut);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 1U);
    sut->handle_sd_datagram(Subscribe(deployment->service_id, group, 30, "fd00::1:0", 1), At("fd00::1:0", 30490));
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 1U) << "a renewal is taken at the total bound";
    EXPECT_EQ(service->subscribers.load(), static_cast<int>(total));
}

TEST(SomeipSubscriptionBounds, TheTotalHoldsFourAddressesThatEachSubscribeEveryEventGroupFourTimes) {
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200});
    std::vector<std::shared_ptr<Held_calls>> services;
    for (const auto& s : someip::services()) {
        services.push_back(std::make_shared<Held_calls>(s));
        sut.on_offer(services.back());
    }
    const auto subscribers = [&] {
        int n = 0;
        for (const auto& s : services) n += s->subscribers.load();
        return n;
    };
    int made = 0;
    std::uint16_t session = 0;
    for (const std::string address : {"fd00::1", "fd00::2", "fd00::3", "fd00::4"}) {
        for (const auto& s : someip::services()) {
            for (const auto& f : s.fields) {
                if (!f.has_event()) continue;
                for (std::uint16_t port = 1; port <= 4; ++port, ++made) {
                    sut.handle_sd_datagram(
                        SubscribeMessage(s.service_id, f.eventgroup_id, 30, address, port, ++session),
                        At(address, 30490));
                }
            }
        }
    }
    ASSERT_GT(made, 256) << "past the floor of the total, which this test does not reach";
    EXPECT_EQ(subscribers(), made);
    EXPECT_EQ(sut.counters().subscriptions_refused.load(), 0U);
    // Room for these four and no more.
    const auto& first = someip::services().front();
    const auto field =
        std::find_if(first.fields.begin(), first.fields.end(), [](const auto& f) { return f.has_event(); });
    ASSERT_NE(field, first.fields.end());
    sut.handle_sd_datagram(SubscribeMessage(first.service_id, field->eventgroup_id, 30, "fd00::5", 1, 1),
                           At("fd00::5", 30490));
    Decide(sut);
    EXPECT_EQ(subscribers(), made);
    EXPECT_EQ(sut.counters().subscriptions_refused.load(), 1U);
}

// ---- what a peer's restart and a subscriber gone end ----

// One SD message of `flags` (reboot and unicast by default), with Subscribes of TTL 0xFFFFFF to
// these event ports of `address`, or none.
Bytes LifeMessage(std::uint16_t service, std::uint16_t eventgroup, const std::string& address,
                  const std::vector<std::uint16_t>& ports, std::uint16_t session,
                  std::uint8_t flags = someip::sd_flag_reboot | someip::sd_flag_unicast) {
    std::vector<test_common::SdEntryAt> entries;
    for (const auto port : ports) {
        entries.push_back({test_common::SubscribeEntry(service, eventgroup, someip::ttl_infinite),
                           test_common::EndpointOption(address, port)});
    }
    auto m = test_common::SdMessage(entries);
    m.flags = flags;
    return test_common::SdDatagram(m, session);
}

// A subscriber killed without a word and started again, six times, from one SD endpoint: each life
// begins at session 1 with the reboot flag, on a new event port, and renews twice. Each start ends
// the earlier life's subscription: none is refused, one is held.
TEST_F(SomeipBounds, ASubscribersLivesFromOneSdEndpointHoldOnePlace) {
    const auto sd = At("fd00::2", 30490);
    for (std::uint16_t life = 1; life <= 6; ++life) {
        const std::uint16_t port = 40000 + life;
        for (std::uint16_t id = 1; id <= 3; ++id) {
            sut->handle_sd_datagram(LifeMessage(deployment->service_id, group, "fd00::2", {port}, id), sd);
        }
    }
    Decide(*sut);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 0U);
    EXPECT_EQ(service->subscribers.load(), 1);
    EXPECT_EQ(sut->counters().peer_restarts.load(), 5U);
}

// A subscription renewed from another SD endpoint (a new life that kept its event port) is that
// endpoint's from then: its restart ends it, the earlier endpoint's no longer does.
TEST_F(SomeipBounds, ASubscriptionRenewedFromAnotherSdEndpointEndsAtThatOnesRestart) {
    const auto id = deployment->service_id;
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41001}, 1), At("::1", 50001));
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41001}, 1), At("::1", 50002));
    EXPECT_EQ(service->subscribers.load(), 1) << "renewed";
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {}, 1), At("::1", 50001));
    EXPECT_EQ(service->subscribers.load(), 1) << "the earlier SD endpoint's restart";
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {}, 1), At("::1", 50002));
    EXPECT_EQ(service->subscribers.load(), 0) << "the renewing SD endpoint's restart";
    EXPECT_EQ(sut->counters().peer_restarts.load(), 1U);
}

// A restart ends what that SD endpoint held and nothing else: not another local client's on ::1
// with its own SD port, nothing at a wrap of the session ids (the reboot flag cleared), its own
// state at a reboot flag set again after the wrap; a peer that claims a restart in every message
// ends only its own subscriptions, each message the last one's.
TEST_F(SomeipBounds, ARestartEndsWhatItsSdEndpointHeldAndNothingElse) {
    const auto id = deployment->service_id;
    constexpr std::uint8_t kUnicast = someip::sd_flag_unicast;
    // Two local clients: A restarts, B keeps its subscription.
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41001}, 1), At("::1", 50001));
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41002}, 1), At("::1", 50002));
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41001}, 2), At("::1", 50001));
    sut->handle_sd_datagram(LifeMessage(id, group, "::1", {41003}, 1), At("::1", 50001));
    EXPECT_EQ(service->subscribers.load(), 2) << "A's new life and B";
    EXPECT_EQ(sut->counters().peer_restarts.load(), 1U);
    // Its session ids wrap (the flag cleared at the wrap): nothing ends.
    const auto c = At("fd00::3", 30490);
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {42001}, 1), c);
    for (unsigned next = 2; next <= 0xFFFF; ++next) {
        sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {}, static_cast<std::uint16_t>(next)), c);
    }
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {}, 1, kUnicast), c);
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {}, 2, kUnicast), c);
    EXPECT_EQ(service->subscribers.load(), 3);
    EXPECT_EQ(sut->counters().peer_restarts.load(), 1U);
    // The flag set again after it was cleared: a restart.
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {}, 3), c);
    EXPECT_EQ(service->subscribers.load(), 2);
    EXPECT_EQ(sut->counters().peer_restarts.load(), 2U);
    // A restart claimed in every message, each with a Subscribe of a new port: one of its own at a
    // time, the other SD endpoint of its address untouched, nothing refused.
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::4", {43000}, 1), At("fd00::4", 30491));
    for (std::uint16_t i = 1; i <= 20; ++i) {
        sut->handle_sd_datagram(LifeMessage(id, group, "fd00::4", {static_cast<std::uint16_t>(43000 + i)}, 1),
                                At("fd00::4", 30490));
    }
    Decide(*sut);
    EXPECT_EQ(service->subscribers.load(), 4) << "A's, B's, and one each of fd00::4's SD endpoints";
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 0U);
}

// The SD endpoint of a subscriber stays known however many others are heard (a flood of new SD
// endpoints, each a first message): its restart still ends its subscription. Its Subscribe still
// waiting at the bound then is dropped unanswered.
TEST_F(SomeipBounds, ASubscribersSdEndpointOutlivesAFloodOfOthersAndItsRestartEndsWhatWaits) {
    const auto id = deployment->service_id;
    const auto sd = At("fd00::2", 30490);
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::2", {40001}, 1), sd);
    for (std::uint16_t port = 1; port <= 1000; ++port) {
        sut->handle_sd_datagram(LifeMessage(id, group, "fd00::3", {}, 1), At("fd00::3", port));
    }
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::2", {40002}, 1), sd);
    EXPECT_EQ(service->subscribers.load(), 1);
    EXPECT_EQ(sut->counters().peer_restarts.load(), 1U);
    // Three more of its address on other SD endpoints: the address at its bound, the next waits.
    for (std::uint16_t port = 1; port <= 3; ++port) {
        sut->handle_sd_datagram(LifeMessage(id, group, "fd00::2", {static_cast<std::uint16_t>(41000 + port)}, 1),
                                At("fd00::2", port));
    }
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::2", {40003}, 2), sd);
    EXPECT_EQ(sut->subscribes_waiting(), 1U);
    sut->handle_sd_datagram(LifeMessage(id, group, "fd00::2", {}, 1), sd);
    EXPECT_EQ(sut->subscribes_waiting(), 0U) << "its earlier life's Subscribe waits no more";
    Decide(*sut);
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 0U);
    EXPECT_EQ(service->subscribers.load(), 3);
}

// Subscribers on ::1, each with a socket of its own for SD and events, as the probe has.
struct Local_subscriber {
    transport::Udp_socket socket;
    bool Open() { return socket.open("::1", 0); }
};

// At its address's bound, a Subscribe tries the places it would have: each held subscription is
// sent its current value, those whose endpoint answers ICMP port unreachable end, and the Subscribe
// takes a freed place; where every holder is there, it is nacked.
TEST_F(SomeipBounds, AtItsAddressBoundASubscribeTakesThePlaceOfASubscriberThatIsGone) {
    Make(someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200}, true);
    constexpr auto kBound = transport::Someip_transport::max_subscriptions_per_address;
    const auto sd = At("::1", sut->sd_port());
    std::vector<std::unique_ptr<Local_subscriber>> subscribers;
    const auto subscribe = [&] {
        subscribers.push_back(std::make_unique<Local_subscriber>());
        auto& s = subscribers.back()->socket;
        EXPECT_TRUE(subscribers.back()->Open());
        EXPECT_TRUE(
            s.send_to(Subscribe(deployment->service_id, group, someip::ttl_infinite, "::1", s.local_port()), sd));
        return AckAt(s);
    };
    for (std::size_t i = 0; i < kBound; ++i) ASSERT_EQ(subscribe(), std::optional<bool>(true));
    for (std::size_t i = 0; i < 3; ++i) subscribers[i]->socket.close();  // gone without a word
    for (int i = 0; i < 3; ++i) EXPECT_EQ(subscribe(), std::optional<bool>(true)) << "newcomer " << i;
    EXPECT_EQ(sut->counters().unreachable.load(), 3U);
    EXPECT_EQ(subscribe(), std::optional<bool>(false)) << "every holder is there";
    EXPECT_EQ(sut->counters().subscriptions_refused.load(), 1U);
    EXPECT_TRUE(Eventually([&] { return service->subscribers.load() == static_cast<int>(kBound); }));
    EXPECT_EQ(sut->subscribes_waiting(), 0U);
}

// At the bound in all, a Subscribe tries every place held (in steps, a sweep at most once a
// second): the one of a subscriber that is gone bounces, and the Subscribe takes it. A deployment
// of one event group, so that the bound in all is its floor of 256; the subscriber address check
// off, so that 64 senders (IPv4-mapped loopback addresses) name the subscribers' endpoints on ::1.
TEST(SomeipSubscriptionBounds, AtTheBoundInAllASubscribeTakesThePlaceOfASubscriberThatIsGone) {
    const auto& awd = *someip::find_service_by_name("AllWheelDrive");
    const auto field = std::find_if(awd.fields.begin(), awd.fields.end(), [](const auto& f) { return f.has_event(); });
    const someip::Field_deployment fields[] = {*field};
    const someip::Service_deployment table[] = {{awd.service_id_text, awd.instance_id_text, awd.service_id,
                                                 awd.instance_id, awd.major_version, awd.minor_version, fields}};
    someip::Network_deployment net{"::1", 0, 0, "", 0, 3, 200};
    net.check_subscriber_address = false;
    transport::Service_registry registry;
    transport::Someip_transport sut(registry, net, table);
    ASSERT_TRUE(sut.start());
    const auto service = std::make_shared<Held_calls>(table[0]);
    sut.on_offer(service);
    ASSERT_EQ(sut.max_subscriptions(), 256U);
    std::vector<std::unique_ptr<transport::Udp_socket>> subscribers;
    for (std::size_t i = 0; i < sut.max_subscriptions(); ++i) {
        subscribers.push_back(std::make_unique<transport::Udp_socket>());
        ASSERT_TRUE(subscribers.back()->open("::1", 0));
        // Addresses whose answers go nowhere: the transport's socket on ::1 cannot send to them.
        const std::string sender = "::ffff:127.0.0." + std::to_string(i / 4 + 1);
        sut.handle_sd_datagram(
            SubscribeMessage(awd.service_id, field->eventgroup_id, someip::ttl_infinite, "::1",
                             subscribers.back()->local_port(), static_cast<std::uint16_t>(i % 4 + 1)),
            At(sender, 30490));
    }
    ASSERT_EQ(service->subscribers.load(), 256);
    subscribers[100]->close();  // gone without a word
    transport::Udp_socket newcomer;
    ASSERT_TRUE(newcomer.open("::1", 0));
    ASSERT_TRUE(newcomer.send_to(
        SubscribeMessage(awd.service_id, field->eventgroup_id, someip::ttl_infinite, "::1", newcomer.local_port(), 1),
        At("::1", sut.sd_port())));
    EXPECT_EQ(AckAt(newcomer), std::optional<bool>(true));
    EXPECT_EQ(sut.counters().unreachable.load(), 1U);
    EXPECT_EQ(sut.counters().subscriptions_refused.load(), 0U);
    // Where every holder is there, the next is nacked.
    transport::Udp_socket late;
    ASSERT_TRUE(late.open("::1", 0));
    ASSERT_TRUE(late.send_to(
        SubscribeMessage(awd.service_id, field->eventgroup_id, someip::ttl_infinite, "::1", late.local_port(), 1),
        At("::1", sut.sd_port())));
    EXPECT_EQ(AckAt(late), std::optional<bool>(false));
    sut.stop();
}

// A notification to a subscriber that is gone bounces (ICMP port unreachable): its subscription
// ends, and the notification to the next subscriber, sent while the socket holds that error, still
// leaves.
TEST_F(SomeipBounds, ANotificationThatBouncesEndsItsSubscriptionAndTheNextOneStillLeaves) {
    Make(someip::Network_deployment{"::1", 0, 0, "", 0, 3, 200}, true);
    const auto sd = At("::1", sut->sd_port());
    Local_subscriber gone;
    Local_subscriber there;
    for (auto* s : {&gone, &there}) {
        ASSERT_TRUE(s->Open());
        ASSERT_TRUE(s->socket.send_to(
            Subscribe(deployment->service_id, group, someip::ttl_infinite, "::1", s->socket.local_port()), sd));
        ASSERT_EQ(AckAt(s->socket), std::optional<bool>(true));
    }
    // The Ack leaves before the service has taken the subscription: a value notified before would
    // not be sent to it.
    ASSERT_TRUE(Eventually([&] { return service->subscribers.load() == 2; }));
    gone.socket.close();
    const auto next_value = [&](std::uint8_t value) {
        Bytes buffer(65536);
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < deadline) {
            sockaddr_in6 from{};
            const std::size_t n = there.socket.receive(buffer, from, 100ms);
            const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
            if (n == 0 || !messages) continue;
            for (const auto& m : *messages) {
                if (m.header.service_id == deployment->service_id && m.payload.size() == 1 && m.payload[0] == value)
                    return true;
            }
        }
        return false;
    };
    for (std::uint8_t value = 2; value <= 4; ++value) {
        service->notify(value);
        EXPECT_TRUE(next_value(value)) << "value " << int{value};
    }
    EXPECT_TRUE(Eventually([&] { return service->subscribers.load() == 1; }));
    EXPECT_EQ(sut->counters().unreachable.load(), 1U);
}

}  // namespace
