/*
 * Tests one PDU's handling: filtering of unchanged payloads, the timeout after the last reception,
 * and telling the receivers in order. Receptions come from the test's thread under the stack
 * mutex, while timeouts arrive on the timer worker, so the tests poll the CallLog or sleep before
 * they look. Make must run before Receive, as it creates the PDU and its two receivers.
 * ExpiryLatch stops the worker at a chosen point to force a race between a timeout and a
 * reception.
 */
#include "core/timeout_handling_pdu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "fake_receiver.h"
#include "tests/common/polling.h"
#include "timing/timed_callback.h"

namespace {

using core_test::Call;
using core_test::CallLog;
using core_test::FakeReceiver;

// Steady time in milliseconds with its fraction: 1,500,000 ns become 1.5.
double NowMs() { return static_cast<double>(perfect_timing::SteadyNowNs()) / 1e6; }

using test_common::Eventually;

// The PDU is declared last and so destroyed first, while its receivers and the log are still there
// for a timeout in progress.
class PduTest : public ::testing::Test {
protected:
    void Make(PduIdType id) {
        sut = std::make_unique<timeout_handling::Pdu>(id);
        first = std::make_shared<FakeReceiver>("first", std::unordered_set<PduIdType>{id}, log);
        second = std::make_shared<FakeReceiver>("second", std::unordered_set<PduIdType>{id}, log);
        // The order of these two calls is the order the tests expect in the log: "first", then
        // "second".
        sut->AddSrv(first);
        sut->AddSrv(second);
    }
    void Receive(std::vector<std::uint8_t> bytes) {
        asr::StackLock const stack;
        const PduInfoType info = core_test::Info(bytes);
        sut->OnPduReceived(&info);
    }

    ara::log::testing::LogCapture capture;
    CallLog log;
    std::shared_ptr<FakeReceiver> first;
    std::shared_ptr<FakeReceiver> second;
    std::unique_ptr<timeout_handling::Pdu> sut;
};

TEST(PduTimeoutTableTest, HasTheNinetyThreeSupervisedRows) {
    EXPECT_EQ(timeout_handling::Pdu::m_PduTimeoutsMap.size(), 93u);
    // GetTimeout takes the id to look up, so this one object serves for all rows.
    timeout_handling::Pdu pdu(0);
    struct Row {
        PduIdType id;
        bool supervised;
        unsigned int ms;
    };
    for (const Row& row :
         {Row{32, true, 100}, Row{0, true, 200}, Row{54, true, 250}, Row{56, true, 500}, Row{43, true, 800},
          Row{63, true, 1000}, Row{62, true, 2500}, Row{64, true, 5000}, Row{97, true, 7500}, Row{61, true, 10000},
          Row{66, true, 20000}, Row{96, true, 20000}, Row{25, false, 0}, Row{65, false, 0}, Row{78, false, 0},
          Row{91, false, 0}, Row{98, false, 0}, Row{104, false, 0}, Row{kNoRxPduId, false, 0}}) {
        // An id without supervision gives {false, 0}; that includes kNoRxPduId.
        EXPECT_EQ(pdu.GetTimeout(row.id), std::make_pair(row.supervised, row.ms)) << "PDU " << row.id;
    }
}

TEST_F(PduTest, FiltersUnchangedPayloadsButPassesFirstAndOtherLengths) {
    Make(25);
    Receive({0, 0});     // first reception: passed on, even all zero
    Receive({0, 0});     // unchanged: rejected
    Receive({0, 0, 0});  // other length: changed
    Receive({0, 1, 0});  // other bytes: changed
    // Three of the four receptions pass, each told to two receivers: 3 * 2 = 6 calls.
    EXPECT_EQ(log.Calls().size(), 6u);
    EXPECT_EQ(capture.Count("Rejected PDU  25  (payload is pointless) ", "PDU"), 1u);
    // The received counter includes the rejected reception (4), the processed one does not (3).
    EXPECT_EQ(capture.Count("Received PDU  25  (received counter:  4  )", "PDU"), 1u);
    EXPECT_EQ(capture.Count("Processed PDU  25  (processed counter:  3  )", "PDU"), 1u);
}

TEST_F(PduTest, SupervisedPduTimesOutOncePeriodAfterTheLastReception) {
    Make(32);                     // 100 ms
    const double last = NowMs();  // the timeout is armed inside Receive, so not before this
    Receive({1});
    // Two entries are one timeout, told to both receivers.
    ASSERT_TRUE(Eventually([&] { return log.Count(true) == 2; }));
    const double firedAfter = NowMs() - last;
    // The period is 100 ms; the bounds accept 1 ms too early and leave 300 ms for a busy machine.
    EXPECT_GE(firedAfter, 99.0);
    EXPECT_LT(firedAfter, 400.0);
    // Entries 0 and 1 are the reception, so the timeout starts at index 2.
    EXPECT_EQ(log.Calls()[2], (Call{"first", 32, true}));
    EXPECT_EQ(log.Calls()[3], (Call{"second", 32, true}));
    EXPECT_EQ(capture.Count("PDU id:  32", "PDU"), 1u);
    // Long enough for two more periods of 100 ms, had the timeout armed itself again.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(log.Count(true), 2u);  // one-shot until the next reception

    Receive({1});  // same payload as before the timeout: still passed on
    // Two calls from the first reception and two from this one; the filtered one below leaves the
    // count at 4.
    EXPECT_EQ(log.Count(false), 4u);
    Receive({1});  // and now filtered again
    EXPECT_EQ(log.Count(false), 4u);
}

TEST_F(PduTest, ReceptionsKeepASupervisedPduFromTimingOut) {
    Make(32);
    // 30 receptions 10 ms apart last at least 300 ms, three times the period, so without a restart
    // on reception the timeout would fire.
    for (int i = 0; i < 30; ++i) {
        Receive({static_cast<std::uint8_t>(i)});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log.Count(true), 0u);
}

TEST_F(PduTest, UnsupervisedOrNeverReceivedPdusNeverTimeOut) {
    Make(25);
    Receive({1});
    // Id 32 is supervised, but nothing is received here: registering a receiver must not start the
    // period.
    auto never = std::make_unique<timeout_handling::Pdu>(32);
    never->AddSrv(std::make_shared<FakeReceiver>("never", std::unordered_set<PduIdType>{32}, log));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(log.Count(true), 0u);
}

TEST_F(PduTest, AThrowingReceiverDoesNotKeepTheLaterOnesFromBeingTold) {
    Make(32);
    first->ThrowOnEveryCall();
    Receive({1});
    // The exception is caught and logged during the reception, and Receive returns normally.
    EXPECT_EQ(capture.Count("Undefined exception in ", "PDU"), 1u);
    ASSERT_TRUE(Eventually([&] { return log.Count(true) == 2; }));
    // FakeReceiver logs before it throws, so "first" holds entries 0 and 2, and "second" follows
    // it at 1 and 3.
    EXPECT_EQ(log.Calls()[1], (Call{"second", 32, false}));
    EXPECT_EQ(log.Calls()[3], (Call{"second", 32, true}));
    EXPECT_EQ(capture.Count("Undefined exception in ", "PDU"), 2u);
}

TEST_F(PduTest, DestructionWhileATimeoutIsDueNeverCallsIntoTheDestroyedPdu) {
    Make(32);
    // Makes each dispatch last at least 50 ms, so that the destruction below can meet one in
    // progress.
    first->SetWork([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    Receive({1});
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // timeout dispatch in flight
    sut.reset();
    // Counted after the destruction has returned: a dispatch may finish before that, but no call
    // may be added later.
    const auto calls = log.Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(log.Calls().size(), calls);
}

// Holds the timer worker inside a timeout's expiry callback, where it hands over its dispatch,
// until released.
class ExpiryLatch {
public:
    // Hold takes the place of the function that hands over the dispatch. It is static and has no
    // object to reach, so its flags are static too and are reset for each latch.
    ExpiryLatch() : m_Scheduler(&Hold) {
        s_Held = false;
        s_Release = false;
    }
    // Runs before m_Scheduler is destroyed, so a test that leaves early on a failed assertion does
    // not keep the worker in the loop of Hold.
    ~ExpiryLatch() { Release(); }
    ExpiryLatch(const ExpiryLatch&) = delete;
    ExpiryLatch& operator=(const ExpiryLatch&) = delete;
    static bool Held() { return s_Held.load(); }
    static void Release() { s_Release = true; }

private:
    static void Hold(std::function<void()> dispatch) {
        s_Held = true;
        while (!s_Release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Once released, the dispatch goes to the worker, so it is deferred and not lost.
        timeout_handling::ScheduleOnWorker(std::move(dispatch));
    }
    static inline std::atomic<bool> s_Held{false};
    static inline std::atomic<bool> s_Release{false};
    timeout_handling::ScopedDispatchScheduler m_Scheduler;
};

TEST_F(PduTest, AReceptionDuringTheExpiryIsToldAfterTheTimeoutAndKeepsTheRecord) {
    Make(1);  // 500 ms
    // Must exist before the reception, so that the expiry of this PDU's timeout already goes
    // through Hold.
    ExpiryLatch latch;
    Receive({1});
    ASSERT_TRUE(Eventually(ExpiryLatch::Held, std::chrono::seconds(3))) << "the expiry did not run";
    // The same payload again, while the expiry callback runs: it waits in Refresh.
    std::thread reception([&] { Receive({1}); });
    // Gives the second thread time to get into its reception while the worker is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ExpiryLatch::Release();
    reception.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the deferred dispatch has run
    // The second reception carries the same payload {1} and would be filtered if told before the
    // timeout. The last pair of calls shows that the timeout came first and made the payload count
    // as new. The 100 ms slept above are shorter than the 500 ms period, so the timeout that this
    // reception arms cannot be in the list yet.
    const std::vector<Call> expected = {{"first", 1, false}, {"second", 1, false}, {"first", 1, true},
                                        {"second", 1, true}, {"first", 1, false},  {"second", 1, false}};
    EXPECT_EQ(log.Calls(), expected) << "timeout first, then the reception, and one timeout only";
}

TEST_F(PduTest, NullArgumentsAreLoggedAndIgnored) {
    Make(25);
    sut->OnPduReceived(nullptr);
    sut->AddSrv(nullptr);
    // A null info does not count as unchanged, so the answer is false; the call still logs the
    // third of the lines counted below.
    EXPECT_FALSE(sut->IsUnchangedPDU_memcmp(nullptr));
    EXPECT_EQ(capture.Count("Called with nullptr: ", "PDU"), 3u);
    EXPECT_TRUE(log.Calls().empty());
}

}  // namespace
