#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "ara/log/testing.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/cpp_binding/skeleton/provided_event_base.h"
#include "rk/com/exceptions.h"
#include "rk/com/log/logger.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/transport/in_process_client.h"
#include "rk/com/transport/in_process_provider.h"
#include "rk/com/transport/service_registry.h"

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

}  // namespace
