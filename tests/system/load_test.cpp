// The real process under a PDU flood of five times the nominal 2,000 PDUs/s, spread over all
// received I-PDUs: a slowly changing signal still reaches its subscriber change by change, Get
// keeps answering, memory stays flat, and SIGTERM still stops the process in order at once.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "tunnel_traffic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rk::com::transport::Someip_client;
using system_test::GatewayProcess;
using system_test::PduFlood;
using system_test::RxPdu;

constexpr unsigned kFloodRate = 10000;  // 5 x nominal
constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kAllWheelDrive = 0x4001;
constexpr std::uint16_t kGet = 0x0001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;
// AllWheelDrive.notifications carries the signal in byte 2 of Com Rx I-PDU 36 as its only record.
constexpr std::uint16_t kSlowPdu = 36;
constexpr std::size_t kRecordSize = 20;  // array length, record length, two tagged members
constexpr int kEmpty = -1;

// The signal value of an AllWheelDrive.notifications payload; kEmpty without a record.
std::optional<int> ValueOf(const std::vector<std::uint8_t>& payload) {
    if (payload.size() == 4 && payload == std::vector<std::uint8_t>{0, 0, 0, 0}) return kEmpty;
    if (payload.size() == kRecordSize) return payload.back();
    return std::nullopt;
}

// The slowly changing signal: PDU 36 carries it in every flood round; everything else of the PDU
// stays zero so only a change of the value is a change of the PDU.
PduFlood::Fill HoldSlowSignal(const std::atomic<int>& value) {
    return [&value](const RxPdu& pdu, std::vector<std::uint8_t>& data) {
        if (pdu.comId != kSlowPdu) return;
        std::fill(data.begin(), data.end(), 0);
        data[2] = static_cast<std::uint8_t>(value.load());
    };
}

// Where two sequences of values part, with a few values either side: a printed vector stops
// after its first 32.
std::string FirstDifference(const std::vector<int>& received, const std::vector<int>& expected) {
    const auto at = static_cast<std::size_t>(
        std::mismatch(received.begin(), received.end(), expected.begin(), expected.end()).first - received.begin());
    const auto around = [at](const std::vector<int>& values) {
        std::string text;
        for (std::size_t i = at < 3 ? 0 : at - 3; i < std::min(values.size(), at + 4); ++i) {
            text += (text.empty() ? "" : " ") + std::to_string(values[i]);
        }
        return "[" + text + "]";
    };
    return "they part at index " + std::to_string(at) + ": received " + around(received) + " of " +
           std::to_string(received.size()) + ", expected " + around(expected) + " of " +
           std::to_string(expected.size());
}

struct Stop {
    long exitMs{0};     // SIGTERM to the end of the process
    long orderlyMs{0};  // SIGTERM to the process's last log line
    std::vector<std::string> failures;
};

double SteadySeconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// SIGTERM, then the exit code and what a sanitizer wrote. Log stamps are steady-clock seconds.
Stop StopWithSigterm(GatewayProcess& sut) {
    Stop stop;
    const auto signalled = Clock::now();
    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(10s);
    stop.exitMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    const auto lines = sut.Lines();
    if (!lines.empty()) {
        stop.orderlyMs =
            static_cast<long>((std::strtod(lines.back().c_str(), nullptr) - SteadySeconds(signalled)) * 1000.0);
    }
    if (!status) {
        stop.failures.push_back("no exit within 10 s of SIGTERM");
    } else if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        stop.failures.push_back("wait status " + std::to_string(*status));
    }
    for (const auto& line : sut.SanitizerReports()) stop.failures.push_back("sanitizer: " + line);
    return stop;
}

class LoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { system_test::SmallAsanQuarantine(); }
    void SetUp() override { ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 20s)); }
    void TearDown() override {
        if (!stopped) {
            sut.Signal(SIGKILL);
            sut.WaitForExit(10s);
        }
    }

    GatewayProcess sut{TSRO_GATEWAY_PATH};
    bool stopped{false};
};

TEST_F(LoadTest, ThirtySecondFloodLosesNoChangeOfASlowSignalKeepsGetAnsweringAndMemoryFlat) {
    Someip_client subscriber("::1", kSdPort);
    Someip_client getter("::1", kSdPort);
    ASSERT_TRUE(subscriber.ok() && getter.ok());
    const auto service = subscriber.find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
    ASSERT_TRUE(service.has_value());
    const auto getService = getter.find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
    ASSERT_TRUE(getService.has_value());
    ASSERT_TRUE(subscriber.subscribe(*service, kEventgroup, 300, 5s));

    std::atomic<bool> running{true};
    std::mutex mutex;
    std::vector<int> received;  // guarded by mutex
    std::atomic<int> lastNotified{kEmpty};
    std::thread subscriberThread([&] {
        while (running.load()) {
            const auto n = subscriber.next_notification(100ms);
            if (!n || n->service_id != kAllWheelDrive || n->event_id != kEvent) continue;
            const auto value = ValueOf(n->payload);
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(value ? *value : -2);
            if (value) lastNotified = *value;
        }
    });

    std::atomic<int> value{0};
    std::atomic<int> getsAnswered{0};
    std::atomic<int> getsMissed{0};
    std::atomic<long> slowestGetMs{0};
    std::vector<std::string> badGets;  // only the getter thread writes it until joined
    std::thread getterThread([&] {
        while (running.load()) {
            const int before = lastNotified.load();
            const auto t0 = Clock::now();
            const auto reply = getter.request(*getService, kGet, {}, 3s);
            const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
            slowestGetMs = std::max(slowestGetMs.load(), ms);
            if (!reply) {
                ++getsMissed;
            } else {
                ++getsAnswered;
                const auto got = reply->return_code == 0 ? ValueOf(reply->payload) : std::nullopt;
                // Not older than what the subscriber had seen before asking, not newer than what was sent.
                if (!got || *got < before || *got > value.load()) {
                    badGets.push_back("value " + (got ? std::to_string(*got) : std::string("unreadable")) + " after " +
                                      std::to_string(before));
                }
            }
            std::this_thread::sleep_for(250ms);
        }
    });

    // The slow signal changes every 200 ms for 30 s; it is repeated in every flood round, as a
    // cyclic bus PDU is, so a datagram the kernel drops under load only delays the change. A
    // change waits until the one before it has reached the subscriber: on a machine that keeps
    // the process off the CPU for longer than a change lasts, the kernel may drop every copy of a
    // value, while a change the gateway itself lost never comes through, and the wait fails. On
    // such a machine fewer changes fit in the 30 s.
    constexpr int kChanges = 150;
    constexpr auto kChangeThrough = 5s;
    int changes = 0;
    std::optional<int> lostChange;
    int heldBack = 0;  // changes whose predecessor was not through within its 200 ms
    std::optional<long> warmRss;
    std::string rssTrend;  // every 5 s, kB
    bool warmedUp = false;
    double rate = 0;
    {
        PduFlood flood(kFloodRate, HoldSlowSignal(value));
        // Warm-up: the process may lag behind the first burst (first reception of each I-PDU) and
        // the kernel drop datagrams; the changes start once the start value is through.
        const auto warmUpEnd = Clock::now() + 10s;
        while (lastNotified.load() != 0 && Clock::now() < warmUpEnd) std::this_thread::sleep_for(20ms);
        warmedUp = lastNotified.load() == 0;
        std::this_thread::sleep_for(500ms);
        const auto start = Clock::now();
        auto next = start;
        auto nextRss = start + 5s;
        while (warmedUp && changes < kChanges && Clock::now() < start + 30s) {
            next += 200ms;
            std::this_thread::sleep_until(next);
            if (lastNotified.load() != changes) ++heldBack;
            const auto through = Clock::now() + kChangeThrough;
            while (lastNotified.load() != changes && Clock::now() < through) std::this_thread::sleep_for(5ms);
            if (lastNotified.load() != changes) {
                lostChange = changes;
                break;
            }
            next = std::max(next, Clock::now());
            value = ++changes;
            if (Clock::now() >= nextRss) {
                const auto rss = sut.StatusKb("VmRSS");
                if (!warmRss) warmRss = rss;  // after 5 s of flood
                rssTrend += " " + std::to_string(rss.value_or(0));
                nextRss += 5s;
            }
        }
        std::this_thread::sleep_for(200ms);
        rate = flood.AchievedRate();
    }
    const auto endRss = sut.StatusKb("VmRSS");
    const auto peak = sut.StatusKb("VmHWM");

    // The last change may still be on its way.
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!received.empty() && received.back() == changes) break;
        }
        std::this_thread::sleep_for(50ms);
    }
    running = false;
    subscriberThread.join();
    getterThread.join();

    ASSERT_TRUE(warmedUp) << "the flood's start value never arrived";
    EXPECT_FALSE(lostChange) << "change " << lostChange.value_or(0) << " did not reach the subscriber within "
                             << kChangeThrough.count() << " s";
    EXPECT_GE(rate, kFloodRate * 0.5) << "the flood itself fell short (" << rate << " PDUs/s)";
    std::vector<int> expected{kEmpty, 0};  // after the Ack: not received yet; then the flood's start value
    for (int i = 1; i <= changes; ++i) expected.push_back(i);
    EXPECT_EQ(received, expected) << FirstDifference(received, expected);

    EXPECT_EQ(getsMissed.load(), 0) << "no answer within 3 s";
    EXPECT_LT(slowestGetMs.load(), 1000) << "slowest answer in ms";
    EXPECT_GE(getsAnswered.load(), 40);
    EXPECT_TRUE(badGets.empty()) << badGets.front();

    ASSERT_TRUE(warmRss && endRss && peak);
    // Flat: what the flood needs is in place after warm-up; a per-PDU leak of even 100 bytes
    // would add ~25 MB over the remaining 25 s. AddressSanitizer's allocator caches keep filling
    // for a while longer (~20 MB on 130 MB).
#if defined(__SANITIZE_ADDRESS__)
    const long marginKb = std::max(16L * 1024L, *warmRss * 2 / 5);
#else
    const long marginKb = std::max(16L * 1024L, *warmRss / 4);
#endif
    EXPECT_LE(*endRss, *warmRss + marginKb)
        << "VmRSS " << *warmRss << " kB after warm-up, " << *endRss << " kB at the end";
    EXPECT_LE(*peak, *warmRss + marginKb) << "VmHWM " << *peak << " kB";
    constexpr std::string_view kBufferLine = "receive buffer bytes: ";
    std::string receiveBuffer = "?";
    for (const auto& line : sut.Lines()) {
        const auto at = line.find(kBufferLine);
        if (at != std::string::npos) receiveBuffer = line.substr(at + kBufferLine.size());
    }
    std::printf(
        "flood %.0f PDUs/s, %lu dropped by the kernel (receive buffer %s bytes); %d changes, %d held back; "
        "VmRSS every 5 s:%s kB, VmHWM %ld kB; slowest Get %ld ms\n",
        rate, system_test::UdpDrops(system_test::TunnelPort()).value_or(0), receiveBuffer.c_str(), changes, heldBack,
        rssTrend.c_str(), *peak, slowestGetMs.load());

    const auto stop = StopWithSigterm(sut);
    stopped = true;
    EXPECT_TRUE(stop.failures.empty()) << stop.failures.front();
}

TEST_F(LoadTest, SigtermDuringTheFloodStopsInOrderWithin500MsWithExitCodeZero) {
    std::atomic<int> value{1};
    PduFlood flood(kFloodRate, HoldSlowSignal(value));
    std::this_thread::sleep_for(3s);
    ASSERT_GT(flood.Sent(), kFloodRate);

    const auto stop = StopWithSigterm(sut);
    stopped = true;
    flood.Stop();
    EXPECT_TRUE(stop.failures.empty()) << stop.failures.front();
    // An orderly stop takes about one 10 ms pass plus the receive thread's current datagram.
    EXPECT_LT(stop.orderlyMs, 500) << "last log line " << stop.orderlyMs << " ms after SIGTERM";
#if !defined(__SANITIZE_ADDRESS__)
    // With AddressSanitizer the exit adds its leak check of the whole heap (~200 ms here).
    EXPECT_LT(stop.exitMs, 500) << "ended " << stop.exitMs << " ms after SIGTERM";
#endif
    std::printf("last log line %ld ms, end %ld ms after SIGTERM; %llu PDUs sent\n", stop.orderlyMs, stop.exitMs,
                static_cast<unsigned long long>(flood.Sent()));
    long at = 0;
    for (const char* fragment :
         {"Received SIGTERM Tessaroline will shut down.", "S2SM info Destroying communication map",
          "leaving main() function now", "successfully deleted  Phm_client"}) {
        const long found = sut.Find(fragment, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << fragment;
        at = found < 0 ? at : found + 1;
    }
}

}  // namespace
