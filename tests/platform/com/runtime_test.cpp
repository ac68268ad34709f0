#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/cpp_binding/skeleton/provided_event_base.h"
#include "rk/com/exceptions.h"
#include "rk/com/log/logger.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/transport/in_process_client.h"
#include "rk/com/transport/in_process_provider.h"
#include "rk/com/transport/service_registry.h"
#include "tests/common/gate.h"
#include "tests/common/giving_way.h"
#include "tests/common/polling.h"

namespace {

using namespace std::chrono_literals;
using ara::log::LogLevel;
using ara::log::testing::LogCapture;
using rk::com::cpp_binding::skeleton::Pport;
using Id = ox::com::runtime::Service_id;
using Inst = ox::com::runtime::Instance_id;

TEST(ThreadPool, ThrowingTaskIsLoggedAndTheThreadGoesOn) {
    LogCapture capture;
    rk::com::static_thread_pool sut(1);
    sut.post([] { throw std::runtime_error("task failed"); });
    sut.post([] { throw 5; });
    std::promise<void> after;
    sut.post([&] { after.set_value(); });
    ASSERT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(capture.Count("Exception escaped a thread pool task: task failed", "RCOM"), 1U);
    EXPECT_EQ(capture.Count("Unknown exception escaped a thread pool task", "RCOM"), 1U);
}

TEST(DltTarget, WritesNonEmptyTextsAtTheirLevelAndOtherLevelsAtDebug) {
    LogCapture capture;
    auto& target = rk::com::cpp_binding::logger().get_target();
    target.trace_impl("", LogLevel::kInfo);
    target.trace_impl("a", LogLevel::kFatal);
    target.trace_impl("b", LogLevel::kVerbose);
    target.trace_impl("c", static_cast<LogLevel>(0));
    target.trace_impl("d", static_cast<LogLevel>(7));
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_NE(lines[0].find(" CBND fatal a"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" CBND verbose b"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" CBND debug c"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" CBND debug d"), std::string::npos) << lines[3];
}

TEST(Pport, RefusesEmptyAndTakenIdentities) {
    EXPECT_THROW(Pport(Id(""), Inst("i"), 0), rk::com::Invalid_argument_exception);
    EXPECT_THROW(Pport(Id("s"), Inst(""), 0), rk::com::Invalid_argument_exception);
    {
        Pport first(Id("test::Port"), Inst("i"), 0);
        EXPECT_THROW(Pport(Id("test::Port"), Inst("i"), 0), rk::com::Invalid_argument_exception);
    }
    EXPECT_NO_THROW(Pport(Id("test::Port"), Inst("i"), 0)) << "released with its port";
}

// The withdrawals a listener of the registry hears.
class Heard_withdrawals final : public rk::com::transport::Offer_listener {
public:
    void on_offer(const std::shared_ptr<rk::com::transport::Service_endpoint>&) override {}
    void on_stop_offer(const rk::com::cpp_binding::Service_info& info) override {
        heard.push_back(info.instance_id.to_string());
    }
    std::vector<std::string> heard;
};

// A release gives up the identity only: an offer under it (here of a provider that did not claim
// it) is not withdrawn silently, so that its own withdrawal still reaches the listeners.
TEST(ServiceRegistry, AReleaseLeavesAnOfferForItsWithdrawal) {
    rk::com::transport::Service_registry sut;
    Heard_withdrawals listener;
    sut.add_listener(&listener);
    const rk::com::cpp_binding::Service_info info{Id("test::Released"), Inst("i")};
    const auto provider = rk::com::transport::In_process_provider::create(info, 1, &sut);
    provider->offer();
    sut.claim(info);
    sut.release(info);
    EXPECT_TRUE(sut.find("test::Released", "i"));
    provider->stop_offer();
    EXPECT_EQ(listener.heard, std::vector<std::string>{"i"});
    sut.remove_listener(&listener);
}

// Records what the runtime asks of an event and answers updates with a fixed payload.
class Recording_event final : public rk::com::cpp_binding::skeleton::Provided_event_base {
public:
    explicit Recording_event(Pport& port) : m_Port(port) {}
    void request_event_update() override {
        ++updates;
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9});
        m_Port.send_event_unicast(3, {ox::com::runtime::make_payload(0, buffer)});
    }
    void set_serialization_types(const std::vector<std::uint32_t>& t) override { types = t; }
    int updates{0};
    std::vector<std::uint32_t> types;

private:
    Pport& m_Port;
};

TEST(InProcessTransport, SubscribeSetsTypeZeroAndGetsTheCurrentValueOnly) {
    Pport port(Id("test::Events"), Inst("i"), 0x00000004);
    Recording_event event(port);
    port.register_event(3, event);
    rk::com::transport::In_process_client client("test::Events", "i");
    EXPECT_THROW(client.subscribe(3), rk::com::Transport_exception) << "not offered yet";
    port.start_offer();
    EXPECT_THROW(client.subscribe(4), rk::com::Transport_exception) << "no such event";
    auto first = client.subscribe(3);
    EXPECT_EQ(event.types, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(first->next(1s), (std::vector<std::uint8_t>{9}));
    auto second = client.subscribe(3);
    EXPECT_EQ(second->next(1s), (std::vector<std::uint8_t>{9}));
    EXPECT_EQ(first->receiver().pending(), 0U) << "an update answer reaches its requester only";

    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2});
    port.send_event(3, {ox::com::runtime::make_payload(7, buffer), ox::com::runtime::make_payload(0, buffer)});
    EXPECT_EQ(first->next(1s), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(second->next(1s), (std::vector<std::uint8_t>{1, 2}));
    second.reset();
    port.send_event(3, {ox::com::runtime::make_payload(0, buffer)});
    EXPECT_EQ(first->receiver().pending(), 1U);

    LogCapture capture(LogLevel::kWarn);
    port.send_event_unicast(3, {ox::com::runtime::make_payload(0, buffer)});
    EXPECT_EQ(capture.Count("Unicast event without update request dropped:", "RCOM"), 1U);
    port.stop_offer();
    port.unregister_event(3);
    EXPECT_FALSE(client.available());
    EXPECT_THROW(client.call(0), rk::com::Transport_exception);
}

// ---- a provided port's offer and withdrawal ----

using rk::com::transport::Service_endpoint;
using Payload = ox::com::runtime::Serialized_payload;

Payload OneByte(std::uint8_t value) {
    return ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(1, value));
}

// An event whose update request runs `on_request` (nothing when unset).
class Requested_event final : public rk::com::cpp_binding::skeleton::Provided_event_base {
public:
    void request_event_update() override {
        if (on_request) on_request();
    }
    void set_serialization_types(const std::vector<std::uint32_t>&) override {}
    std::function<void()> on_request;
};

// What a listener of the registry last heard of one service, in the order it heard it, beside
// the events its test records; `on_heard` runs as it hears (true: an offer).
class Heard_offers final : public rk::com::transport::Offer_listener {
public:
    explicit Heard_offers(std::string serviceId) : m_Service(std::move(serviceId)) {}
    void on_offer(const std::shared_ptr<Service_endpoint>& endpoint) override {
        if (endpoint->service_info().service_id.to_string() != m_Service) return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Endpoint = endpoint;
            m_Offered = true;
            m_Order.push_back("offered");
        }
        if (on_heard) on_heard(true);
    }
    void on_stop_offer(const rk::com::cpp_binding::Service_info& info) override {
        if (info.service_id.to_string() != m_Service) return;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Offered = false;
            m_Order.push_back("withdrawn");
        }
        if (on_heard) on_heard(false);
    }
    void record(const char* what) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Order.push_back(what);
    }
    bool offered() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Offered;
    }
    bool heard(const std::string& what) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::find(m_Order.begin(), m_Order.end(), what) != m_Order.end();
    }
    std::vector<std::string> order() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Order;
    }
    // The port as a transport sees it, from its last offer.
    std::shared_ptr<Service_endpoint> endpoint() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Endpoint;
    }
    std::function<void(bool offered)> on_heard;  // set before the port is offered

private:
    const std::string m_Service;
    mutable std::mutex m_Mutex;
    std::shared_ptr<Service_endpoint> m_Endpoint;  // guarded by m_Mutex
    bool m_Offered{false};                         // guarded by m_Mutex
    std::vector<std::string> m_Order;              // guarded by m_Mutex
};

using test_common::Gate;

// An offered port with one event, a listener of the registry that stands for every transport, and
// a subscriber (as a transport subscribes) whose sink holds the first event sent to it.
class OfferedPort : public ::testing::Test {
protected:
    static constexpr std::uint16_t kEvent = 3;
    void SetUp() override {
        registry().add_listener(&heard);
        port.register_event(kEvent, event);
        port.start_offer();
        endpoint = heard.endpoint();
        ASSERT_TRUE(endpoint);
        subscription = endpoint->subscribe(kEvent, [this](const Payload&) {
            if (!first.exchange(false)) return;
            held.pass();
            heard.record("delivered");
        });
        ASSERT_TRUE(subscription);
    }
    void TearDown() override {
        held.open();
        if (sending.joinable()) sending.join();
        subscription.reset();
        port.stop_offer();
        port.unregister_event(kEvent);
        registry().remove_listener(&heard);
    }
    static rk::com::transport::Service_registry& registry() {
        return rk::com::runtime::Component_singleton::get_service_registry();
    }
    // An event sent on a thread of its own, held in the sink.
    bool SendHeld() {
        sending = std::thread([this] { port.send_event(kEvent, {OneByte(1)}); });
        return held.reached(5s);
    }
    // Whether the port takes subscribers, as a transport would find.
    bool TakesSubscribers() {
        return endpoint->subscribe(kEvent, [](const Payload&) {}) != nullptr;
    }

    Heard_offers heard{"test::Offered"};
    Pport port{Id("test::Offered"), Inst("i"), 4};
    Requested_event event;
    std::shared_ptr<Service_endpoint> endpoint;
    std::atomic<bool> first{true};
    Gate held;
    std::unique_ptr<rk::com::transport::Subscription> subscription;
    std::thread sending;
};

// A withdrawal waits for an event being sent; the listeners, for whom the transports stand, hear
// of it only once that event has reached its sink, so that no event of the port follows the
// withdrawal a transport sends.
TEST_F(OfferedPort, TheListenersHearAWithdrawalAfterTheEventBeingSent) {
    ASSERT_TRUE(SendHeld());
    std::thread withdrawing([&] { port.stop_offer(); });
    (void)test_common::Eventually([&] { return heard.heard("withdrawn"); }, 300ms);  // unless it waits for the sink
    held.open();
    withdrawing.join();
    EXPECT_EQ(heard.order(), (std::vector<std::string>{"offered", "delivered", "withdrawn"}));
}

// An offer on one thread while a withdrawal on another waits for an event being sent: the
// withdrawing thread gives way on the offer's CPU, so that the offer takes the port the moment the
// withdrawal lets it go. Whichever of the two the port takes first, once both have returned the
// port, the registry and its listeners agree: offered everywhere or nowhere, as the later one says.
TEST_F(OfferedPort, AnOfferMadeWhileAWithdrawalWaitsForAnEventLeavesEveryPartAgreeing) {
    ASSERT_TRUE(SendHeld());
    const int cpu = test_common::First_allowed_cpu();
    std::atomic<bool> placed{false};
    std::thread withdrawing([&] {
        placed = test_common::Pin_to_cpu(cpu) && test_common::Give_way();
        port.stop_offer();
    });
    std::this_thread::sleep_for(100ms);  // time for the withdrawal to wait for the sink
    std::thread offering([&] {
        (void)test_common::Pin_to_cpu(cpu);
        port.start_offer();
    });
    std::this_thread::sleep_for(50ms);  // time for the offer to wait for the withdrawal
    held.open();
    withdrawing.join();
    offering.join();
    ASSERT_TRUE(placed) << "the withdrawing thread could not be made to give way on CPU " << cpu;
    const bool takes = TakesSubscribers();
    EXPECT_EQ(registry().find("test::Offered", "i") != nullptr, takes) << "the registry and the port disagree";
    EXPECT_EQ(heard.offered(), takes) << "the listeners and the port disagree";
}

// Runs `call` on a thread of its own and waits for it to return; one that has not returned within
// 10 s waits for a lock its own thread, or one it waits for, holds, and ends the run (it could not
// be joined).
void ReturnsOnItsOwn(const std::function<void()>& call) {
    std::promise<void> returned;
    auto done = returned.get_future();
    std::thread calling([&] {
        call();
        returned.set_value();
    });
    if (done.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not return: it waits for a lock its own thread, or one it waits for, holds";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    calling.join();
}

// A port's own work calling back into its offer or withdrawal (its sink as it sends an event, its
// event's update request as a subscription is made, a listener as it hears the port) would wait for
// a lock its thread holds: the call is refused with one error line, the port stays as it was,
// and what called it returns.
TEST(PportOffer, AnOfferOrWithdrawalFromThePortsOwnCallbacksIsRefused) {
    enum class Caller { sink, update_request, offer_heard, withdrawal_heard, offer_told };
    struct Case {
        const char* what;
        Caller caller;
        bool withdraws;  // else it offers
    };
    const Case cases[] = {
        {"its sink withdraws it", Caller::sink, true},
        {"its sink offers it", Caller::sink, false},
        {"its event's update request withdraws it", Caller::update_request, true},
        {"its event's update request offers it", Caller::update_request, false},
        {"a listener hearing its offer withdraws it", Caller::offer_heard, true},
        {"a listener hearing its withdrawal offers it", Caller::withdrawal_heard, false},
        {"a listener told of its offer as it starts withdraws it", Caller::offer_told, true},
    };
    auto& registry = rk::com::runtime::Component_singleton::get_service_registry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Heard_offers heard("test::Calling");
        Pport port(Id("test::Calling"), Inst("i"), 4);
        Requested_event event;
        port.register_event(3, event);
        const auto callBack = [&] { c.withdraws ? port.stop_offer() : port.start_offer(); };
        if (c.caller == Caller::update_request) event.on_request = callBack;
        heard.on_heard = [&](bool offered) {
            if ((offered && c.caller == Caller::offer_heard) || (!offered && c.caller == Caller::withdrawal_heard)) {
                callBack();
            }
        };
        registry.add_listener(&heard);
        LogCapture capture(LogLevel::kError);
        std::unique_ptr<rk::com::transport::Subscription> subscription;
        switch (c.caller) {
            case Caller::sink:
                port.start_offer();
                subscription = heard.endpoint()->subscribe(3, [&](const Payload&) { callBack(); });
                ReturnsOnItsOwn([&] { port.send_event(3, {OneByte(1)}); });
                break;
            case Caller::update_request:
                port.start_offer();
                ReturnsOnItsOwn([&] { subscription = heard.endpoint()->subscribe(3, [](const Payload&) {}); });
                break;
            case Caller::offer_heard:
                ReturnsOnItsOwn([&] { port.start_offer(); });
                break;
            case Caller::withdrawal_heard:
                port.start_offer();
                ReturnsOnItsOwn([&] { port.stop_offer(); });
                break;
            case Caller::offer_told: {
                port.start_offer();
                Heard_offers told("test::Calling");
                told.on_heard = [&](bool) { callBack(); };
                ReturnsOnItsOwn([&] { registry.tell_offers("test::Calling", told); });
                break;
            }
        }
        EXPECT_EQ(capture.Count(c.withdraws ? "Withdrawal refused:" : "Offer refused:", "RCOM"), 1U);
        const bool offered = c.caller != Caller::withdrawal_heard;
        EXPECT_EQ(heard.offered(), offered);
        EXPECT_EQ(registry.find("test::Calling", "i") != nullptr, offered);
        heard.on_heard = {};
        subscription.reset();
        port.stop_offer();
        registry.remove_listener(&heard);
        port.unregister_event(3);
    }
}

// A port's sink or update request, or a listener of the registry, offering or withdrawing another
// port: refused as from the port's own, so that two ports' sinks withdrawing each other at once,
// each withdrawal waiting for the subscriber that the other's sink runs in, cannot wait forever.
TEST(PportOffer, AnOfferOrWithdrawalOfAnotherPortFromACallbackIsRefused) {
    auto& registry = rk::com::runtime::Component_singleton::get_service_registry();
    Heard_offers heardA("test::A");
    Heard_offers heardB("test::B");
    registry.add_listener(&heardA);
    registry.add_listener(&heardB);
    Pport a(Id("test::A"), Inst("i"), 4);
    Pport b(Id("test::B"), Inst("i"), 4);
    Requested_event eventA;
    Requested_event eventB;
    a.register_event(3, eventA);
    b.register_event(3, eventB);
    a.start_offer();
    b.start_offer();
    {
        SCOPED_TRACE("A's sink withdraws B while B's sink withdraws A");
        std::latch bothSending(2);  // each withdraws once the other is in its sink too
        const auto withdrawing = [&](Pport& other) {
            return [&bothSending, &other](const Payload&) {
                bothSending.arrive_and_wait();
                other.stop_offer();
            };
        };
        auto fromA = heardA.endpoint()->subscribe(3, withdrawing(b));
        auto fromB = heardB.endpoint()->subscribe(3, withdrawing(a));
        LogCapture capture(LogLevel::kError);
        ReturnsOnItsOwn([&] {
            std::thread sendingB([&] { b.send_event(3, {OneByte(1)}); });
            a.send_event(3, {OneByte(1)});
            sendingB.join();
        });
        EXPECT_EQ(capture.Count("Withdrawal refused:", "RCOM"), 2U);
        EXPECT_TRUE(heardA.offered() && heardB.offered());
    }
    enum class Caller { sink, update_request, offer_heard };
    struct Case {
        const char* what;
        Caller caller;
        bool withdraws;  // B, offered; else offers B, withdrawn
    };
    const Case cases[] = {
        {"A's sink withdraws B", Caller::sink, true},
        {"A's sink offers B", Caller::sink, false},
        {"A's event's update request withdraws B", Caller::update_request, true},
        {"a listener hearing A's offer withdraws B", Caller::offer_heard, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.withdraws) b.stop_offer();
        const auto callBack = [&] { c.withdraws ? b.stop_offer() : b.start_offer(); };
        LogCapture capture(LogLevel::kError);
        std::unique_ptr<rk::com::transport::Subscription> subscription;
        switch (c.caller) {
            case Caller::sink:
                subscription = heardA.endpoint()->subscribe(3, [&](const Payload&) { callBack(); });
                ReturnsOnItsOwn([&] { a.send_event(3, {OneByte(1)}); });
                break;
            case Caller::update_request:
                eventA.on_request = callBack;
                ReturnsOnItsOwn([&] { subscription = heardA.endpoint()->subscribe(3, [](const Payload&) {}); });
                eventA.on_request = {};
                break;
            case Caller::offer_heard:
                heardA.on_heard = [&](bool offered) {
                    if (offered) callBack();
                };
                ReturnsOnItsOwn([&] { a.start_offer(); });
                heardA.on_heard = {};
                break;
        }
        EXPECT_EQ(capture.Count(c.withdraws ? "Withdrawal refused:" : "Offer refused:", "RCOM"), 1U);
        EXPECT_EQ(heardB.offered(), c.withdraws);
        EXPECT_EQ(registry.find("test::B", "i") != nullptr, c.withdraws);
        subscription.reset();
        b.start_offer();
    }
    a.stop_offer();
    b.stop_offer();
    a.unregister_event(3);
    b.unregister_event(3);
    registry.remove_listener(&heardA);
    registry.remove_listener(&heardB);
}

}  // namespace
