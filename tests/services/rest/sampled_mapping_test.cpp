#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "core/timeout_handling_pdu.h"
#include "rest_services_test_support.h"
#include "services/rest/cruise_control/cruise_control_service.h"

namespace {

using namespace rest_services_test;

// Motor_51_Auth (PDU 37, sampled every 100 ms, 100 ms timeout): signal 259 mainSwitch, bits 112..113.
std::vector<uint8_t> MainSwitchPayload(unsigned mainSwitch) {
    std::vector<uint8_t> bytes(44, 0);
    bytes[14] = static_cast<uint8_t>(mainSwitch & 3U);
    return bytes;
}

// Whether the timeout dispatch of an expired PDU timeout was handed to the worker (which is kept
// from running it, so that the PDU's next reception dispatches it as the receive thread does).
std::atomic<bool> g_DispatchKept{false};
void KeepDispatchFromTheWorker(std::function<void()> /*dispatch*/) { g_DispatchKept = true; }

// A timeout reaches a sampled service under the stack mutex on the receive thread too (inside the
// PDU's next reception), while the PDU's pass may wait for that mutex on the timer worker.
class SampledTimeoutUnderStackMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCom();
        sut = std::make_shared<cruise_control_s2t_service::CruiseControlService>("cruise_control", conf.Path());
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }

    std::shared_ptr<teka::BaseXObject> Status() const { return sut->GetSystemStatus(); }
    std::string MainSwitch() const {
        return Status()->HasField("mainSwitch") ? Status()->GetFieldValue<ara::rest::ogm::String>("mainSwitch")
                                                : std::string();
    }

    // Runs `work` on a thread of its own holding the stack mutex, as the receive thread does, once
    // a pass of PDU 37 waits for that mutex: the pass has begun its transaction on the status
    // element, and cannot have converted anything since the mutex was taken. When `work` does not
    // come back, it and the pass wait for each other for good: the process ends with a failure.
    void UnderTheStackMutexWithAPassWaiting(const std::function<void()>& work) {
        std::atomic<bool> passWaiting{false};
        std::promise<void> done;
        std::thread receiveThread([&] {
            {
                std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
                // A pass that is publishing needs no stack mutex and ends; the next one waits.
                if (Eventually([&] { return Status()->GetLatestActiveTransaction() == nullptr; }) &&
                    Eventually([&] { return Status()->GetLatestActiveTransaction() != nullptr; })) {
                    passWaiting = true;
                    work();
                }
            }
            done.set_value();
        });
        if (done.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr,
                         "FAILED: deadlock: the timeout under the stack mutex waits for the pass that waits for "
                         "that mutex\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
        receiveThread.join();
        ASSERT_TRUE(passWaiting) << "no pass came to wait for the stack mutex";
    }

    ConfigFile conf;
    std::shared_ptr<cruise_control_s2t_service::CruiseControlService> sut;
};

TEST_F(SampledTimeoutUnderStackMutexTest, TheStopDoesNotWaitForThePassAndThatPassBringsNothingBack) {
    Receive(*sut, 37, MainSwitchPayload(2));
    ASSERT_TRUE(Eventually([&] { return MainSwitch() == "mainSwitch_On"; }));

    ara::log::testing::LogCapture capture;
    UnderTheStackMutexWithAPassWaiting([&] { sut->OnPduReceived(37, true); });
    EXPECT_EQ(capture.Count("Inside Timeout for Motor_51_Auth", "CrC"), 1U);
    // The late pass ends (its transaction goes) without writing the property again, and no
    // other pass follows.
    ASSERT_TRUE(Eventually([&] { return Status()->GetLatestActiveTransaction() == nullptr; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(Status()->HasField("mainSwitch"));

    Receive(*sut, 37, MainSwitchPayload(1));
    EXPECT_TRUE(Eventually([&] { return MainSwitch() == "mainSwitch_Off"; })) << "a new reception samples again";
}

// The gateway's own path: the expired timeout is dispatched by the PDU's next reception, which
// starts the sampling again at once, while the stopped run's pass still waits.
TEST_F(SampledTimeoutUnderStackMutexTest, TheNextReceptionDispatchesTheTimeoutAndTheNewRunSamples) {
    g_DispatchKept = false;
    const timeout_handling::ScopedDispatchScheduler keep(&KeepDispatchFromTheWorker);
    timeout_handling::Pdu pdu(37);
    pdu.AddSrv(sut);
    const auto receive = [&](unsigned mainSwitch) {
        std::vector<uint8_t> bytes = MainSwitchPayload(mainSwitch);
        PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
        Com_RxIndication(37, &info);
        pdu.OnPduReceived(&info);
    };
    {
        std::lock_guard<std::mutex> const stack(asr::Rte_Adaption::m_RxSignalMutex);
        receive(2);
    }
    ASSERT_TRUE(Eventually([&] { return MainSwitch() == "mainSwitch_On"; }));
    ASSERT_TRUE(Eventually([] { return g_DispatchKept.load(); })) << "the PDU did not time out";

    ara::log::testing::LogCapture capture;
    UnderTheStackMutexWithAPassWaiting([&] { receive(1); });
    EXPECT_EQ(capture.Count("Inside Timeout for Motor_51_Auth", "CrC"), 1U);
    EXPECT_TRUE(Eventually([&] { return MainSwitch() == "mainSwitch_Off"; }));
}

}  // namespace
