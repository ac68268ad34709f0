#include "core/signal_to_service_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "ara/log/testing.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"
#include "fake_receiver.h"

namespace {

using core_test::Call;
using core_test::CallLog;
using core_test::FakeReceiver;

class SignalToServiceMapTest : public ::testing::Test {
protected:
    // A reception as the receive thread makes it: under the stack mutex.
    void Receive(PduIdType id, std::vector<std::uint8_t> bytes) {
        std::lock_guard<std::mutex> stack(asr::Rte_Adaption::m_RxSignalMutex);
        const PduInfoType info = core_test::Info(bytes);
        sut->OnPduReceived(id, &info);
    }

    ara::log::testing::LogCapture capture;
    CallLog log;
    std::unique_ptr<SignalToServiceMap> sut = std::make_unique<SignalToServiceMap>();
};

TEST_F(SignalToServiceMapTest, ConstructorLogsAndPublishesItselfLast) {
    EXPECT_EQ(SignalToServiceMap::m_Me, sut.get());
    EXPECT_NE(PduReceiver::m_Logger, nullptr);
    const auto texts = capture.Texts("S2SM");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Setting up communication map");
    EXPECT_EQ(texts[texts.size() - 1], "All SOME/IP services and clients are offered");
}

TEST_F(SignalToServiceMapTest, ReceiversOfOneIdRunInRegistrationOrderAndSharedOnesOncePerId) {
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("a", std::unordered_set<PduIdType>{25}, log));
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("b", std::unordered_set<PduIdType>{25, 26}, log));
    Receive(25, {1});
    Receive(26, {1});
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"a", 25, false}, {"b", 25, false}, {"b", 26, false}}));
}

TEST_F(SignalToServiceMapTest, PdulessReceiverIsKeptAliveAndNeverCalled) {
    auto receiver = std::make_shared<FakeReceiver>("none", std::unordered_set<PduIdType>{}, log);
    std::weak_ptr<FakeReceiver> watch = receiver;
    sut->AddServiceToMap(std::move(receiver));
    EXPECT_EQ(capture.Count("AddServiceToMap add first service", "S2SM"), 1u);
    Receive(25, {1});
    EXPECT_TRUE(log.Calls().empty());
    EXPECT_FALSE(watch.expired());
    sut.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(SignalToServiceMapTest, UnregisteredIdIsOnlyLoggedAndNullArgumentsAreRejected) {
    Receive(99, {1});
    EXPECT_EQ(capture.Count("No service for PDU  99", "S2SM"), 1u);
    sut->AddServiceToMap(nullptr);
    sut->OnPduReceived(99, nullptr);
    EXPECT_EQ(capture.Count("Called with nullptr: ", "S2SM"), 2u);
}

TEST_F(SignalToServiceMapTest, CalloutForwardsToTheMapAndAlwaysReturnsOne) {
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("a", std::unordered_set<PduIdType>{91}, log));
    std::vector<std::uint8_t> bytes{7};
    const PduInfoType info = core_test::Info(bytes);
    {
        std::lock_guard<std::mutex> stack(asr::Rte_Adaption::m_RxSignalMutex);
        EXPECT_EQ(::OnPduReceived(91, &info), 1);
        EXPECT_EQ(::OnPduReceived(91, nullptr), 1);
    }
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"a", 91, false}}));
    sut.reset();
    EXPECT_EQ(::OnPduReceived(91, &info), 1);  // no map: ignored
}

}  // namespace
