// The consumed SOME/IP services end to end: tsro-someip-provider offers them, tsro-gateway finds
// them and writes their values into transmit I-PDUs (read with tsro-pdu-listen; a malformed value
// changes nothing, a flood of oversized ones leaves memory and log bounded), turns a received PDU
// into a remote Set (again at the PDU's timeout after an error reply), switches a lost service's
// PDUs off while the others' stay on, all of them while all offers are withdrawn, and stops
// cleanly, subscribing each event once and ending each subscription at the stop. The tests run in
// order on one gateway run.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "tx_listener.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;
using system_test::TxListener;

// The gateway's client transport looks for offers at the provider's default SD port only, so one
// provider offers all five services.
//
// rangeOnRouteValues: type 0 writes signal 12 (Tx I-PDU 2, bytes 0-1), type 1 signal 17 (Tx I-PDU
// 3, bytes 0-1), both 16-bit little-endian.
const char* const kRange = R"(RouteBasedEnergyContents rangeOnRouteValues [{"0":0,"1":300},{"0":1,"1":513}])";
const char* const kPdu2 = "2c 01";
const char* const kPdu3 = "01 02";
// preferredChargingTimes key 2: signals 80-83 (Tx I-PDU 13, bytes 0-3) and isActivated in bit 32.
const char* const kPreferred =
    R"(ChargingManagementExtendedSync preferredChargingTimes [{"0":2,"1":true,"2":6,"3":30,"4":7,"5":45}])";
const char* const kPdu13 = "06 1e 07 2d 01";
// Tx I-PDU 1 is written by two clients. destinations key 0: maxChargingPower 258, remaining travel
// time 772 and energy reserve 500 (factor 5) into signals 1-3 (bytes 0-11, 32-bit little-endian).
const char* const kDestinations =
    R"(RouteBasedEnergyContents destinations [{"0":0,"1":1,"2":2,"3":772,"4":258,"5":500}])";
// activeChargingProfiles key 1: lastCustomerChargeModeSelection 3 into signal 4 (byte 12), the
// seven generalAvailable flags into signals 5-11 (bits 104-110).
const char* const kProfiles =
    R"(ChargingManagementExtendedSync activeChargingProfiles [{"0":1,"1":true,"2":true,"3":50,"4":300,"5":20,)"
    R"("6":1,"7":1,"8":1,"9":3,"10":true,"11":true,"12":true,"13":true,"14":true,"15":true,"16":true}])";
const char* const kPdu1 = "02 01 00 00 04 03 00 00 64 00 00 00 03 7f";
// Without ChargingManagementExtendedSync: signals 4-11 at their initial values 7 and 0.
const char* const kPdu1WithoutCmes = "02 01 00 00 04 03 00 00 64 00 00 00 07 00";
// tariffDatas key 1: duration into signal 95 (Tx I-PDU 16 from byte 0), 16-bit little-endian
// elements; then a value whose array runs past its end.
const char* const kTariff = R"(SmartChargingTariff tariffDatas [{"0":1,"5":[900,2700]}])";
const char* const kPdu16Tx = "84 03 8c 0a";
const char* const kMalformedTariff = "SmartChargingTariff tariffDatas 00 00 00 08 00 00 00";
// After the flood: duration 1000 and 3000.
const char* const kTariffAfterFlood = R"(SmartChargingTariff tariffDatas [{"0":1,"5":[1000,3000]}])";
const char* const kPdu16TxAfterFlood = "e8 03 b8 0b";
// Rx I-PDU 16 (header 0x00010040) with signal 120 (byte 0) = 2: a Set of
// expirationWarningConfirmation, elementId 1 and state 2.
const char* const kPdu16 = "0x00010040:0200000000000000";
const char* const kConfirmation =
    "set FunctionEnablingExpirationWarning expirationWarningConfirmation 00 00 00 0D 00 00 00 09 00 00 01 20 01 00 00 "
    "00 02";
// The same with state 3, and the provider's decoding of it.
const char* const kPdu16Three = "0x00010040:0300000000000000";
const char* const kConfirmationThree =
    "set FunctionEnablingExpirationWarning expirationWarningConfirmation 00 00 00 0D 00 00 00 09 00 00 01 20 01 00 00 "
    "00 03 decoded [{\"0\":1,\"1\":3}]";

// The subscribed events: service id text and event index.
struct SubscribedEvent {
    const char* service;
    int event;
};
constexpr const char* kCmes = "nkt::services::chargingmanagementextendedsync::ChargingManagementExtendedSync";
constexpr const char* kFeew = "nkt::services::functionenablingexpirationwarning::FunctionEnablingExpirationWarning";
constexpr const char* kOta = "nkt::services::overtheairdiagnostic::OverTheAirDiagnostic";
constexpr const char* kRbec = "nkt::services::routebasedenergycontents::RouteBasedEnergyContents";
constexpr const char* kSct = "nkt::services::smartchargingtariff::SmartChargingTariff";
const SubscribedEvent kSubscribed[] = {{kCmes, 0}, {kCmes, 3}, {kCmes, 4}, {kFeew, 0}, {kOta, 0},  {kOta, 1},
                                       {kRbec, 0}, {kRbec, 1}, {kRbec, 2}, {kRbec, 3}, {kRbec, 4}, {kSct, 0}};

bool IsIncidentOf(const std::string& line, const char* incident, const SubscribedEvent& e) {
    return line.find(std::string(R"({"1_incident":{"1_id":")") + incident + "\"") != std::string::npos &&
           line.find(std::string(R"("string":")") + e.service + "\"") != std::string::npos &&
           line.find(R"("4_event_id":)" + std::to_string(e.event) + "}") != std::string::npos;
}
// Lines from `from` on that trace `incident` for `e`.
std::size_t CountIncident(const std::vector<std::string>& lines, std::size_t from, const char* incident,
                          const SubscribedEvent& e) {
    std::size_t n = 0;
    for (std::size_t i = from; i < lines.size(); ++i) n += IsIncidentOf(lines[i], incident, e) ? 1U : 0U;
    return n;
}

class SomeipClientSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signal(SIGPIPE, SIG_IGN);
        system_test::SmallAsanQuarantine();
        provider =
            std::make_unique<GatewayProcess>(TSRO_SOMEIP_PROVIDER_PATH, std::vector<std::string>{"--stdin"}, true);
        ASSERT_TRUE(provider->WaitForLine("offered", 10s));
        for (const char* line : {kRange, kPreferred, kDestinations, kProfiles, kTariff}) {
            ASSERT_TRUE(provider->Write(std::string(line) + "\n"));
            ASSERT_TRUE(provider->WaitForLine(std::string("applied ") + line, 5s));
        }
        tx = std::make_unique<TxListener>(TSRO_PDU_LISTEN_PATH, 150s);
        gateway = std::make_unique<GatewayProcess>(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(gateway->WaitForLine("TcpIp_MainFunction thread started", 15s));
    }
    static void TearDownTestSuite() {
        gateway.reset();
        tx.reset();
        provider.reset();
    }

    static inline std::unique_ptr<GatewayProcess> provider;
    static inline std::unique_ptr<TxListener> tx;
    static inline std::unique_ptr<GatewayProcess> gateway;
};

TEST_F(SomeipClientSystem, EverySubscribedEventIsSubscribedOnceWhenItsServiceIsFound) {
    for (const auto& e : kSubscribed) {
        SCOPED_TRACE(std::string(e.service) + " event " + std::to_string(e.event));
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (CountIncident(gateway->Lines(), 0, "Field_subscribe", e) == 0U &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(CountIncident(gateway->Lines(), 0, "Field_subscribe", e), 1U);
        EXPECT_EQ(CountIncident(gateway->Lines(), 0, "Field_unsubscribe", e), 0U);
    }
}

TEST_F(SomeipClientSystem, ProvidedValuesAppearInTheTransmitPdus) {
    EXPECT_TRUE(tx->Next(2, kPdu2, 15s)) << "RouteBasedEnergyContents type 0";
    EXPECT_TRUE(tx->Next(3, kPdu3, 10s)) << "RouteBasedEnergyContents type 1";
    EXPECT_TRUE(tx->Next(13, kPdu13, 10s)) << "ChargingManagementExtendedSync key 2";
    EXPECT_TRUE(tx->Next(1, kPdu1, 10s)) << "both clients' signals";
}

TEST_F(SomeipClientSystem, AMalformedValueLeavesThePdusAsTheyAre) {
    ASSERT_TRUE(tx->Next(16, kPdu16Tx, 10s)) << "SmartChargingTariff";
    ASSERT_TRUE(provider->Write(std::string(kMalformedTariff) + "\n"));
    ASSERT_TRUE(provider->WaitForLine(std::string("applied ") + kMalformedTariff, 5s));
    tx->Skip(1s);
    for (int i = 0; i < 3; ++i) {
        const auto sent = tx->Next(16, "", 10s);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->rfind(kPdu16Tx, 0), 0U) << *sent;
    }
}

// A provider floods the found SmartChargingTariff's event for 10 s with 64 KB values of empty
// records, each far beyond the 16 records a tariffDatas value may hold: they are dropped, so the
// gateway's peak memory and its log stay within bounds about three times their normal size, and
// the next good value still reaches the transmit signals. Safety bounds, not benchmark figures.
TEST_F(SomeipClientSystem, AFloodOfOversizedValuesLeavesMemoryAndLogBoundedAndTheNextValueArrives) {
    ASSERT_TRUE(tx->Next(16, kPdu16Tx, 10s)) << "SmartChargingTariff found and subscribed";
    // As many empty records (a length field of 0 each) as a UDP/IPv6 datagram takes.
    const std::size_t records = (65535 - 8 - 16 - 4) / 4;
    char length[16];
    std::snprintf(length, sizeof(length), "%08zX", records * 4);
    std::string value;
    for (int i = 0; i < 8; i += 2) value += std::string(length + i, 2) + " ";
    value.reserve(value.size() + records * 12);
    for (std::size_t i = 0; i < records; ++i) value += "00 00 00 00 ";
    const auto peakBefore = gateway->StatusKb("VmHWM");
    const auto logBefore = gateway->OutputBytes();
    ASSERT_TRUE(peakBefore);
    ASSERT_TRUE(provider->Write("flood 10 SmartChargingTariff tariffDatas " + value + "\n"));
    ASSERT_TRUE(provider->WaitForLine("flooded SmartChargingTariff tariffDatas", 30s));
    const auto peak = gateway->StatusKb("VmHWM");
    const auto logGrowth = gateway->OutputBytes() - logBefore;
    long sent = 0;
    const std::string flooded = "flooded SmartChargingTariff tariffDatas ";
    for (const auto& line : provider->Lines()) {
        if (line.rfind(flooded, 0) == 0) sent = std::stol(line.substr(flooded.size()));
    }
    std::printf("flood: %ld values of %zu records in 10 s; VmHWM %ld kB before, %ld kB after; log grew %llu bytes\n",
                sent, records, *peakBefore, peak.value_or(0), static_cast<unsigned long long>(logGrowth));
    EXPECT_GE(sent, 1000) << "the flood itself fell short";
    ASSERT_TRUE(peak);
    constexpr long kBoundKb = 64 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow and allocator caches make the process several times its normal
    // size from the start: the bound holds for what the flood adds.
    EXPECT_LT(*peak - *peakBefore, kBoundKb) << "VmHWM " << *peak << " kB, " << *peakBefore << " kB before";
#else
    EXPECT_LT(*peak, kBoundKb) << "VmHWM " << *peak << " kB";
#endif
    EXPECT_LT(logGrowth, 64U * 1000U * 1000U) << "log bytes written during the flood";

    ASSERT_TRUE(provider->Write(std::string(kTariffAfterFlood) + "\n"));
    ASSERT_TRUE(provider->WaitForLine(std::string("applied ") + kTariffAfterFlood, 5s));
    EXPECT_TRUE(tx->Next(16, kPdu16TxAfterFlood, 10s)) << "the value after the flood";
}

TEST_F(SomeipClientSystem, AReceivedPduBecomesARemoteSetAndARejectedOneIsSetAgainAtTheTimeout) {
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu16).c_str()), 0);
    EXPECT_TRUE(provider->WaitForLine(kConfirmation, 10s));

    // A rejected Set is logged and set again at the PDU's next dispatch, its 5 s timeout.
    ASSERT_TRUE(provider->Write("reply 0x01\n"));
    ASSERT_TRUE(provider->WaitForLine("applied reply 0x01", 5s));
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu16Three).c_str()), 0);
    ASSERT_TRUE(provider->WaitForLine(std::string(kConfirmationThree) + " reply 0x01", 10s));
    const auto rejected = std::chrono::steady_clock::now();
    EXPECT_TRUE(gateway->WaitForLine("Set failed with error code", 5s));
    ASSERT_TRUE(provider->Write("reply ok\n"));
    ASSERT_TRUE(provider->WaitForLine("applied reply ok", 5s));
    EXPECT_TRUE(provider->WaitForLine(std::string(kConfirmationThree) + " reply 0x00", 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - rejected, 3s) << "not before the timeout";
}

TEST_F(SomeipClientSystem, ALostServiceSwitchesItsPdusOffAndTheSharedPduKeepsTheOtherClientsValues) {
    ASSERT_TRUE(tx->Next(1, kPdu1, 10s));
    ASSERT_TRUE(provider->Write("withdraw ChargingManagementExtendedSync\n"));
    ASSERT_TRUE(provider->WaitForLine("withdrawn ChargingManagementExtendedSync", 5s));
    // The defaults are written after the client's PDUs are switched off: later sends show the loss.
    const auto lost = tx->Next(1, kPdu1WithoutCmes, 10s);
    ASSERT_TRUE(lost) << "Tx I-PDU 1 with RouteBasedEnergyContents' values and the defaults";
    EXPECT_EQ(*lost, kPdu1WithoutCmes);
    const auto sent = tx->Sent(1s);
    for (const unsigned pdu : {8U, 12U, 13U, 14U, 15U}) EXPECT_EQ(sent.count(pdu), 0U) << "Tx I-PDU " << pdu;
    // The other services keep their offers: their PDUs go on, the shared one too.
    for (const unsigned pdu : {1U, 2U, 3U, 9U, 10U, 16U, 17U, 18U, 19U}) {
        EXPECT_EQ(sent.count(pdu), 1U) << "Tx I-PDU " << pdu;
    }
    const auto still = tx->Next(1, "", 5s);
    ASSERT_TRUE(still);
    EXPECT_EQ(*still, kPdu1WithoutCmes);

    ASSERT_TRUE(provider->Write("offer ChargingManagementExtendedSync\n"));
    ASSERT_TRUE(provider->WaitForLine("offered ChargingManagementExtendedSync", 5s));
    EXPECT_TRUE(tx->Next(1, kPdu1, 15s)) << "ChargingManagementExtendedSync found again";
    EXPECT_TRUE(tx->Next(13, kPdu13, 10s));
}

TEST_F(SomeipClientSystem, WithdrawnOffersSwitchTheirPdusOffAndOffersAgainBringTheValuesBack) {
    // Sent cyclically: a missing send below is the switch, not a quiet PDU.
    ASSERT_TRUE(tx->Next(13, kPdu13, 10s));
    ASSERT_TRUE(tx->Next(13, kPdu13, 10s));
    provider->Signal(SIGUSR1);
    ASSERT_TRUE(provider->WaitForLine("withdrawn", 5s));
    // Time for the StopOffer to reach the clients on a loaded machine; sends before it are dropped.
    tx->Skip(3s);
    const auto sent = tx->Sent(4s);
    EXPECT_EQ(sent.count(0), 1U) << "Tx I-PDU 0 belongs to no client and goes on";
    // One provider offered all five services: every client's PDU is off, the shared Tx I-PDU 1 too.
    for (const unsigned pdu : {1U, 2U, 3U, 8U, 9U, 10U, 12U, 13U, 14U, 15U, 16U, 17U, 18U, 19U}) {
        EXPECT_EQ(sent.count(pdu), 0U) << "Tx I-PDU " << pdu;
    }

    provider->Signal(SIGUSR2);
    EXPECT_TRUE(tx->Next(13, kPdu13, 15s)) << "ChargingManagementExtendedSync found again";
    EXPECT_TRUE(tx->Next(2, kPdu2, 10s)) << "RouteBasedEnergyContents found again";
}

// The provider killed (SIGKILL) and started again 0.3 s later from the same ports, within its
// offers' TTL of 3 s: the new life's first SD message (an answer to the gateway's FindService,
// session 1 with the reboot flag) ends the dead life's offers as a loss. Without a value its
// Tx I-PDU 3 goes off and stays off; started again with a value, the PDU carries that.
TEST_F(SomeipClientSystem, AProviderKilledAndStartedAgainWithinItsTtlLeavesNoValueOfItsEarlierLife) {
    const auto restart = [](std::vector<std::string> args) {
        provider->Signal(SIGKILL);
        ASSERT_TRUE(provider->WaitForExit(5s));
        std::this_thread::sleep_for(300ms);
        provider = std::make_unique<GatewayProcess>(TSRO_SOMEIP_PROVIDER_PATH, std::move(args), true);
        ASSERT_TRUE(provider->WaitForLine("offered", 10s));
    };
    ASSERT_TRUE(tx->Next(3, kPdu3, 10s)) << "the earlier life's value";
    restart({"--stdin"});
    // Off within the dead life's TTL and the FindService that finds the new one; then no send.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tx->Sent(1s).count(3) != 0 && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_EQ(tx->Sent(3s).count(3), 0U) << "Tx I-PDU 3 still sent: the dead life's value";

    restart({"--stdin", "--value", "RouteBasedEnergyContents", "rangeOnRouteValues", R"([{"0":1,"1":772}])"});
    EXPECT_TRUE(tx->Next(3, "04 03", 15s)) << "the new life's value";
}

TEST_F(SomeipClientSystem, SigtermEndsTheGatewayWithExitCodeZeroAndEndsEverySubscription) {
    const std::size_t before = gateway->Lines().size();
    gateway->Signal(SIGTERM);
    const auto status = gateway->WaitForExit(15s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const auto lines = gateway->Lines();
    for (const auto& e : kSubscribed) {
        SCOPED_TRACE(std::string(e.service) + " event " + std::to_string(e.event));
        EXPECT_EQ(CountIncident(lines, before, "Field_unsubscribe", e), 1U);
        EXPECT_EQ(CountIncident(lines, 0, "Field_unsubscribe", e), CountIncident(lines, 0, "Field_subscribe", e));
    }
    EXPECT_TRUE(gateway->SanitizerReports().empty());
    EXPECT_TRUE(provider->SanitizerReports().empty());
}

}  // namespace
