// Set requests against the real process beyond and within their field's bound of records, on
// TimemasterSynch's customerTimeOffset (Tx I-PDU 4, bytes 0-3: sequenceNr). Over-bound Sets are
// refused while they are read: the log stays small and the transmit cycle keeps its rate and
// period; a Set within the bound still writes its signals.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "interfaces/timemastersynch/timemastersynch.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "tests/common/polling.h"
#include "tx_listener.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using system_test::TxListener;
using Offset = nkt::services::timemastersynch::datatypes::DT_customerTimeOffset_struct;

constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kTimemasterSynch = 0x401A;
constexpr std::uint16_t kSetOffset = 0x0103;
constexpr std::uint32_t kTx4Header = 0x00000408;  // Tx I-PDU 4 (Com matrix)
constexpr std::uint8_t kMalformed = static_cast<std::uint8_t>(rk::com::someip::Return_code::malformed_message);

void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A customerTimeOffset value of `count` records: each with elementId `key` (none when absent)
// and sequenceNr `sequence` (none when 0).
Bytes Offsets(std::size_t count, std::optional<std::uint32_t> key, std::uint32_t sequence) {
    Bytes record;
    if (key) {
        record.insert(record.end(), {0x20, 0x00});
        Put32(record, *key);
    }
    if (sequence != 0) {
        record.insert(record.end(), {0x20, 0x01});
        Put32(record, sequence);
    }
    Bytes out;
    Put32(out, static_cast<std::uint32_t>(count * (4 + record.size())));
    for (std::size_t i = 0; i < count; ++i) {
        Put32(out, static_cast<std::uint32_t>(record.size()));
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// Transmit I-PDUs per second in a window, and each PDU's intervals between sends.
struct Cycle {
    double rate{0};
    std::map<std::uint32_t, std::vector<double>> intervalsMs;
};

Cycle Measure(const std::vector<TxListener::Send>& sends, std::chrono::duration<double> span) {
    Cycle c;
    std::map<std::uint32_t, Clock::time_point> last;
    for (const auto& s : sends) {
        const auto found = last.find(s.header);
        if (found != last.end()) {
            c.intervalsMs[s.header].push_back(std::chrono::duration<double, std::milli>(s.at - found->second).count());
        }
        last[s.header] = s.at;
    }
    c.rate = static_cast<double>(sends.size()) / span.count();
    return c;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// How much later than its period (its median interval in `baseline`) the latest send of any PDU
// of `c` came; -1 when a PDU of `c` was not sent in `baseline`.
double WorstLateMs(const Cycle& c, const Cycle& baseline) {
    double worst = 0;
    for (const auto& [header, intervals] : c.intervalsMs) {
        const auto period = baseline.intervalsMs.find(header);
        if (period == baseline.intervalsMs.end()) return -1;
        worst = std::max(worst, *std::max_element(intervals.begin(), intervals.end()) - Median(period->second));
    }
    return worst;
}

class SetBoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tx.ok()) << "tsro-pdu-listen did not start";
        ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 20s));
        ASSERT_TRUE(client.ok());
        service = client.find(kTimemasterSynch, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(service.has_value()) << "TimemasterSynch not offered";
    }
    void TearDown() override {
        sut.Signal(SIGTERM);
        const auto status = sut.WaitForExit(10s);
        ASSERT_TRUE(status.has_value()) << "no exit 10 s after SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }
    long Count(const std::string& fragment) {
        const auto lines = sut.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
    }

    TxListener tx{TSRO_PDU_LISTEN_PATH, 120s};
    system_test::GatewayProcess sut{TSRO_GATEWAY_PATH};
    rk::com::transport::Someip_client client{"::1", kSdPort};
    std::optional<rk::com::transport::Found_service> service;
};

// About 16,000 empty records per Set (a 64 KB datagram), ten Sets a second for 10 s. The bounds
// are wide for a loaded 2-core machine: without the bound, the log grew by 1.4 GB and the cycle
// lost a third of its sends, with 300 ms of delay.
TEST_F(SetBoundSystemTest, OverBoundSetsAreRefusedWithoutFloodingTheLogOrDelayingTheTransmitCycle) {
    const auto baselineFrom = Clock::now();
    std::this_thread::sleep_for(5s);
    const auto attackFrom = Clock::now();
    const Cycle baseline = Measure(tx.Between(baselineFrom, attackFrom), attackFrom - baselineFrom);
    const std::uint64_t logBefore = sut.OutputBytes();

    const Bytes flood = Offsets(16000, std::nullopt, 0);
    int refused = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_until(attackFrom + i * 100ms);
        const auto answer = client.request(*service, kSetOffset, flood, 2s);
        if (answer && answer->return_code == kMalformed && answer->payload.empty()) ++refused;
    }
    const auto attackTo = Clock::now();
    const Cycle attack = Measure(tx.Between(attackFrom, attackTo), attackTo - attackFrom);
    const std::uint64_t logGrowth = sut.OutputBytes() - logBefore;

    const double baselineLateMs = WorstLateMs(baseline, baseline);
    const double worstLateMs = WorstLateMs(attack, baseline);
    std::printf(
        "Tx I-PDUs %.1f/s before, %.1f/s during the Sets; worst send %.1f ms late (%.1f ms before); "
        "log +%llu bytes\n",
        baseline.rate, attack.rate, worstLateMs, baselineLateMs, static_cast<unsigned long long>(logGrowth));
    EXPECT_EQ(refused, 100) << "every over-bound Set gets ERROR E_MALFORMED_MESSAGE with an empty payload";
    EXPECT_LT(logGrowth, 1U << 20);
    ASSERT_GT(baseline.rate, 0.0) << "no transmit I-PDU before the Sets";
    EXPECT_GE(attack.rate, 0.9 * baseline.rate);
    ASSERT_GE(worstLateMs, 0.0) << "a transmit I-PDU sent only during the Sets";
    // The machine's own delays, seen before the Sets, are not the Sets' doing.
    EXPECT_LE(worstLateMs, std::max(baselineLateMs, 0.0) + 50.0);
    EXPECT_EQ(Count("Key property not set"), 0) << "no refused record reached the Set handler";
    EXPECT_GE(Count("Set request over its field's bound refused"), 1);
    EXPECT_LE(Count("Set request over its field's bound refused"), 8) << "at 1, 2, 4 ... 64 of 100";
}

struct BoundCase {
    const char* name;
    Bytes request;
    std::uint8_t returnCode;
    std::uint8_t sequenceNr;  // Tx I-PDU 4's byte 0 afterwards
    const char* line;         // logged once per record, or nullptr
    long lines;
};

TEST_F(SetBoundSystemTest, SetsWithinTheBoundStillWriteTheirSignals) {
    const std::size_t bound = Offset::max_records;
    // clang-format off
    const BoundCase cases[] = {
        {"at the bound: the last record wins", Offsets(bound, 1u, 0x10), 0x00, 0x10, nullptr, 0},
        {"one past it: refused, nothing written", Offsets(bound + 1, 1u, 0x21), kMalformed, 0x10, nullptr, 0},
        {"empty records at the bound: a line each", Offsets(bound, std::nullopt, 0), 0x00, 0x10,
         "Key property not set", static_cast<long>(bound)},
        {"another key: a line, nothing written", Offsets(1, 2u, 0x33), 0x00, 0x10,
         "No COM signals mapped to key property", 1},
        {"one record of key 1", Offsets(1, 1u, 0x07), 0x00, 0x07, nullptr, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long linesBefore = c.line ? Count(c.line) : 0;
        const auto answer = client.request(*service, kSetOffset, c.request, 5s);
        const auto answered = Clock::now();
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(answer->return_code, c.returnCode);
        EXPECT_EQ(answer->payload, c.returnCode == 0 ? c.request : Bytes{});
        const auto pdu = tx.SecondAfter(kTx4Header, answered);
        ASSERT_TRUE(pdu.has_value()) << "Tx I-PDU 4 is no longer sent";
        ASSERT_EQ(pdu->size(), 16U);
        EXPECT_EQ((*pdu)[0], c.sequenceNr);
        if (c.line) {
            EXPECT_TRUE(test_common::Eventually([&] { return Count(c.line) - linesBefore >= c.lines; }));
            EXPECT_EQ(Count(c.line) - linesBefore, c.lines);
        }
    }
}

}  // namespace
