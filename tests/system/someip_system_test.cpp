// The SOME/IP side of the real process, seen by a client on [::1]: discovery of every deployed
// service, a received PDU reaching a subscriber and a Get, the PDU time-out, Sets reaching the
// transmit I-PDUs, and StopOffer on SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway_process.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/udp_socket.h"
#include "someip_notifications.h"
#include "tests/common/someip_sd.h"
#include "tx_listener.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using rk::com::transport::Found_service;
using rk::com::transport::Someip_client;
using rk::com::transport::Udp_socket;
using system_test::GatewayProcess;
using system_test::NextPayload;
using system_test::TxListener;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kAllWheelDrive = 0x4001;
constexpr std::uint16_t kGet = 0x0001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;

// AllWheelDrive.notifications: one record {type 1, value 42} after Rx I-PDU 36 (header id
// 0x00010015) carries 42 in byte 2; no records while the PDU is missing.
const std::string kPdu = "0x00010015:00002A0000000000";
const Bytes kEmpty = {0x00, 0x00, 0x00, 0x00};
// Array length 16, record length 12, then each member with its tag (type: tag 0, value: tag 1).
const Bytes kValue = {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
                      0x00, 0x00, 0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x2A};

std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

struct Probe_result {
    int exit_code{-1};
    std::string output;
};

// A tool running in the background; its standard output is read line by line as it comes.
class Background {
public:
    explicit Background(const std::string& command) : m_Out(popen(command.c_str(), "r")) {}
    ~Background() { Finish(); }
    // The next line, without its newline; nothing once the tool has ended.
    std::optional<std::string> Line() {
        char buffer[4096];
        if (m_Out == nullptr || std::fgets(buffer, sizeof buffer, m_Out) == nullptr) return std::nullopt;
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    // Reads the rest and waits for the tool's end.
    Probe_result Finish() {
        Probe_result r;
        if (m_Out == nullptr) return r;
        while (const auto line = Line()) r.output += *line + "\n";
        const int status = pclose(m_Out);
        m_Out = nullptr;
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

private:
    FILE* m_Out;
};

// Runs tsro-someip-probe with `args` and collects its standard output.
Probe_result RunProbe(const std::string& args) {
    return Background(std::string(TSRO_SOMEIP_PROBE_PATH) + " " + args).Finish();
}

// The monotonic arrival time in seconds of a line of `tsro-someip-probe subscribe`.
double ArrivalOf(const std::string& line) {
    const auto from = line.find(' ') + 1;
    return std::stod(line.substr(from, line.find(' ', from) - from));
}

// ---- Vehicle status services (HighVoltageBattery, ObdInformation, OperationalSensorData) ----
// Rx PDUs by header id and supervision: 17 0x0001001B 250 ms, 19 0x0001001C 1 s, 20 0x0001001D
// 5 s, 40 0x00010023 500 ms, 41 0x00010024 5 s, 59 0x00010006 5 s, 64 0x0001002A 5 s.
constexpr std::uint16_t kHighVoltageBattery = 0x400C;
const std::string kBms05 = "0x0001001B:0000000000E88300";  // 126 = 1000, 127 = 1
const std::string kBms11 = "0x0001001C:000000648200C0A8";  // 130 = 100, 131 = 130, 132 = 0, 133 = 2700
// 134 = 3, 135 = 4, 144 = 7, 176-181 = 1, 2, 5, 6, 7, 8.
const std::string kBms28 =
    "0x0001001D:030400000007000000000000000000000000000000000000000000000000000000000102050607080000000000000000";
// 304, 305, 307-312 = 1; 318 = 3; 568 = 1, 569 = 1, 570 = 0; 594 = 1.
const std::string kMotor54 = "0x00010023:000000000000000000000003003F000000000000000000000000000000000000";
const std::string kMotorCode01 = "0x00010024:0000000300000000";
const std::string kBcm01 = "0x00010006:0300000000000000";
const std::string kWischer01 = "0x0001002A:0000000100000000";
// energy: {type 0, value 1000 x 10, hasOverflowed true}, {type 1, value 0, hasOverflowed false}.
const std::string kEnergyHex =
    "000000260000000f200000000000200100002710000201"
    "0000000f200000000001200100000000000200";

void SendPdus(const std::string& pdus) {
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q " + pdus).c_str()), 0) << pdus;
}

// tsro-pdu-send repeating PDUs 20 times a second until stopped, so that a short supervision does
// not expire while the test looks.
class RepeatedPdus {
public:
    explicit RepeatedPdus(std::vector<std::string> pdus) {
        std::vector<std::string> args{TSRO_PDU_SEND_PATH, "-q", "--rate", "20", "--duration", "60"};
        args.insert(args.end(), pdus.begin(), pdus.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_Pid = -1;
    }
    ~RepeatedPdus() { Stop(); }
    RepeatedPdus(const RepeatedPdus&) = delete;
    RepeatedPdus& operator=(const RepeatedPdus&) = delete;
    void Stop() {
        if (m_Pid <= 0) return;
        kill(m_Pid, SIGTERM);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

private:
    pid_t m_Pid{-1};
};

// Runs `tsro-someip-probe get <what>` until the reply is E_OK and decodes to `decoded`; the last
// output when it never does within `limit`.
std::string GetUntil(const std::string& what, const std::string& decoded, std::chrono::seconds limit = 8s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Probe_result r;
    do {
        r = RunProbe("--timeout 3000 get " + what);
        if (r.exit_code == 0 && r.output.find("return code 0x00 message type 0x80 payload ") != std::string::npos &&
            r.output.find(" decoded " + decoded + "\n") != std::string::npos) {
            return "ok";
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return r.output;
}

// ---- end of the vehicle status services' helpers ----

// ---- Side, rear and parking services (SideAssist 0x4018, RearRadarSystem 0x4015,
// RearCrossTrafficAlert 0x4014, ParkingCoordinator 0x4013, ParkAssist 0x4011) ----
// Rx PDUs by header id and supervision: 48 0x00010003 5 s, 53 0x00010013 250 ms, 54 0x0001003A
// 250 ms, 55 0x00010011 5 s, 84 0x00000217 20 s.
const std::string kKamera = "0x00010003:0000000000008062";  // 414 = 5, 415 = 2, 416 = 1
const std::string kHeckradar1 =
    "0x00010013:2200000000000000A0001F2A00000000";  // 434 = 2, 438 = 1, 455 = 5, 457 = 31, 458 = 42
// 459 = 462 = 1; object 1: measured, id 5, raw velocities 150 and 256, positions 400 and 136, class 3.
const std::string kHeckradar2 =
    "0x0001003A:19050000000000000000000000000000960000010390018800000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000";
const std::string kIpa02 = "0x00010011:0000000000FF0000";  // 515 = 255
// PDU 84 feeds ManeuverAssist (712) and ParkingCoordinator (713-721): one value serves both parts of
// the run, sent first by the ManeuverAssist part. 712 = 7, 715 = 42.
const std::string kPaCo = "0x00000217:0700002A000000000000";

// One subscription per field: its line of the PDU's value and the supervision after which the
// one empty value follows.
struct Side_field {
    const char* service;
    const char* field;
    double supervision_s;
    std::string value;  // a fragment of the value's line
    // The field's PDU came earlier in the run: the subscription's first line is already the value.
    bool heldAtStart = false;
};

// ---- end of the side, rear and parking services' helpers ----
// ---- Lane and front assistance services (LaneMarkings, TrafficSignAssist, ManeuverAssist,
// TirednessDetection): PDU 45 0x00010018 200 ms, PDU 50 0x00010027 1 s, PDU 84 0x00000217 20 s ----
// PDU 45 all zero but 337 = 1, then 371 = 4095, then 349 = 1, then 336 = 5.
const std::string kLinien337 =
    "0x00010018:"
    "20000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000";
const std::string kLinien371 =
    "0x00010018:2000000000000000000000000000000000000000000000000000000000000000FF0F0000000000000000000000000000000000"
    "000000000000000000";
const std::string kLinien349 =
    "0x00010018:2000000000000000000001000000000000000000000000000000000000000000FF0F0000000000000000000000000000000000"
    "000000000000000000";
const std::string kLinien336 =
    "0x00010018:2500000000000000000001000000000000000000000000000000000000000000FF0F0000000000000000000000000000000000"
    "000000000000000000";
const std::string kVze04 = "0x00010027:0B5A010002000000000000000000000000000000000000000000000000000000";

// The payload hex and the decoded records of a `tsro-someip-probe subscribe` line.
struct Notification {
    std::string hex;
    nlohmann::json records;
    double arrival{0};
};
std::optional<Notification> Parse(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    const auto at = line->find(" decoded ");
    if (at == std::string::npos) return std::nullopt;
    const auto hexAt = line->rfind(' ', at - 1) + 1;
    return Notification{line->substr(hexAt, at - hexAt), nlohmann::json::parse(line->substr(at + 9)), ArrivalOf(*line)};
}

// ---- end of the lane and front assistance services' helpers ----
// ---- SmartChargingStatisticSync ----
// Rx PDUs by header id (all supervised with 20 s but 38 with 100 ms): 38 0x0001000E (32 bytes,
// 264 in byte 19), 74 0x0000020A (15 bytes, 677 and 678 in bytes 12 and 13), 75 0x0000020C (1
// byte, 681), 92-96 0x00000602-0x00000606 (770, 768, 768, 768 and 965 bytes of tables).
constexpr std::uint16_t kSmartCharging = 0x4019;

// A PDU of `length` bytes of `fill`, with some bytes set, as tsro-pdu-send takes it.
std::string PduHex(const std::string& header, std::size_t length, std::uint8_t fill,
                   std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
    Bytes pdu(length, fill);
    for (const auto& [at, value] : bytes) pdu[at] = value;
    return header + ":" + Hex(pdu);
}

// The tag at each member's offset in a chargingExtendedInformations value with all 20 members.
// clang-format off
const std::pair<std::size_t, std::uint16_t> kExtendedLayout[] = {
    {8, 0x2000}, {14, 0x2001}, {20, 0x2002}, {26, 0x2003}, {32, 0x2004}, {38, 0x7005}, {812, 0x7006},
    {1586, 0x7007}, {2360, 0x7008}, {3134, 0x7009}, {3908, 0x700A}, {4682, 0x700B}, {5456, 0x700C},
    {6230, 0x000D}, {6233, 0x700E}, {7007, 0x700F}, {7781, 0x0010}, {7784, 0x0011}, {7787, 0x7012},
    {8561, 0x2013}};
// clang-format on

std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

// The next value of `event` of SmartChargingStatisticSync that satisfies `done`, skipping others.
std::optional<Bytes> NextChargingValue(Someip_client& client, std::uint16_t event, std::chrono::milliseconds limit,
                                       const std::function<bool(const Bytes&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto value = NextPayload(client, kSmartCharging, event, std::max(left, 1ms));
        if (value && done(*value)) return value;
    }
    return std::nullopt;
}
// ---- TimemasterSynch ----
// Rx I-PDU 67 (header id 0x00000202, 155 bytes): challenge (608, bytes 0-43) all '0', so left
// out; minimumTime (609, 44-63) empty; rtcTime (610, 64-83) "12"; seconds (613, 92) 300;
// vehicleOffTime (617, 116) raw 2.
std::string Pdu67() {
    Bytes b(155, 0);
    std::fill(b.begin(), b.begin() + 44, '0');
    b[64] = '1';
    b[65] = '2';
    b[92] = 0x2C;
    b[93] = 0x01;
    b[116] = 0x02;
    return "0x00000202:" + Hex(b);
}

constexpr std::uint16_t kRouteBasedConsumption = 0x4017;

// PDU 85 "UdTuPdu_RWB_1" (header id 0x00000218): 754 = 65519, 841 = status, every other byte 0.
std::string RbcPdu(std::uint8_t status) {
    Bytes pdu(273, 0);
    pdu[64] = 0xEF;
    pdu[65] = 0xFF;
    pdu[237] = status;
    return "0x00000218:" + Hex(pdu);
}

// Up to `count` notifications of the RouteBasedConsumption service within `limit`, in arrival order.
std::vector<std::pair<std::uint16_t, Bytes>> RbcNotifications(Someip_client& client, std::size_t count,
                                                              std::chrono::milliseconds limit) {
    std::vector<std::pair<std::uint16_t, Bytes>> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto n = client.next_notification(std::max(left, 1ms));
        if (n && n->service_id == kRouteBasedConsumption) out.emplace_back(n->event_id, n->payload);
    }
    return out;
}

class SomeipSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 15s)); }
    void TearDown() override {
        if (!stopped) {
            sut.Signal(SIGTERM);
            sut.WaitForExit(10s);
        }
    }
    std::optional<Found_service> Find(Someip_client& client, std::uint16_t service) {
        return client.find(service, rk::com::someip::any_instance, 10s);
    }

    GatewayProcess sut{TSRO_GATEWAY_PATH};
    bool stopped{false};
};

TEST_F(SomeipSystemTest, FindsEveryDeployedService) {
    Someip_client client("::1", kSdPort);
    ASSERT_TRUE(client.ok());
    for (const auto& s : rk::com::someip::services()) {
        const auto found = Find(client, s.service_id);
        ASSERT_TRUE(found.has_value()) << s.service_id_text;
        EXPECT_EQ(found->instance_id, s.instance_id);
        EXPECT_EQ(found->major_version, 1);
        EXPECT_EQ(found->minor_version, 0u);
        EXPECT_GT(found->ttl, 0u);
    }
    const auto listed = RunProbe("--timeout 5000 find");
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    for (const auto& s : rk::com::someip::services()) {
        EXPECT_NE(listed.output.find(std::string(s.service_id_text)), std::string::npos) << listed.output;
    }
}

TEST_F(SomeipSystemTest, ProbeDecodesGetRepliesAndNotificationsAndASetIsAnsweredUnknownMethod) {
    const std::string command = std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Record members by data id: type (0) = 1, value (1) = 42.
    const auto get = RunProbe("--timeout 5000 get AllWheelDrive notifications");
    EXPECT_EQ(get.exit_code, 0) << get.output;
    EXPECT_NE(
        get.output.find("return code 0x00 message type 0x80 payload " + Hex(kValue) + " decoded [{\"0\":1,\"1\":42}]"),
        std::string::npos)
        << get.output;

    // No field has a setter: the method is unknown to the server.
    const auto set = RunProbe("--timeout 5000 set AllWheelDrive notifications 00000000");
    EXPECT_EQ(set.exit_code, 3) << set.output;
    EXPECT_NE(set.output.find("return code 0x03 message type 0x81 payload -"), std::string::npos) << set.output;

    // ManeuverAssist: signal 712 = 7, then one empty value when PDU 84's 20 s pass; that wait
    // runs while the other services are looked at.
    const std::string probeCommand = std::string(TSRO_SOMEIP_PROBE_PATH) + " --timeout 30000 ";
    Background maneuver(std::string(TSRO_SOMEIP_PROBE_PATH) +
                        " --timeout 60000 --count 3 subscribe ManeuverAssist notifications");
    const auto maneuverInitial = Parse(maneuver.Line());
    ASSERT_TRUE(maneuverInitial.has_value());
    EXPECT_EQ(maneuverInitial->hex, "00000000");
    SendPdus(kPaCo);
    const auto maneuverValue = Parse(maneuver.Line());
    ASSERT_TRUE(maneuverValue.has_value());
    EXPECT_EQ(maneuverValue->hex, "000000100000000c200000000001200100000007");
    EXPECT_EQ(maneuverValue->records.dump(), R"([{"0":1,"1":7}])");
    // ---- SmartChargingStatisticSync; its 20 s supervisions run out while the others are checked ----
    Someip_client coreClient("::1", kSdPort);
    Someip_client extClient("::1", kSdPort);
    ASSERT_TRUE(coreClient.ok() && extClient.ok());
    const auto charging = Find(coreClient, kSmartCharging);
    ASSERT_TRUE(charging.has_value());
    ASSERT_TRUE(coreClient.subscribe(*charging, 0x0001, 0xFFFFFF, 5s));
    ASSERT_TRUE(extClient.subscribe(*charging, 0x0002, 0xFFFFFF, 5s));
    const auto coreInitial = NextPayload(coreClient, kSmartCharging, 0x8001, 5s);
    const auto extInitial = NextPayload(extClient, kSmartCharging, 0x8002, 5s);
    ASSERT_TRUE(coreInitial.has_value() && extInitial.has_value());
    EXPECT_EQ(Hex(*coreInitial), Hex(kEmpty));
    EXPECT_EQ(Hex(*extInitial), Hex(kEmpty));
    SendPdus("0x0000020C:02");
    const auto core = NextPayload(coreClient, kSmartCharging, 0x8001, 5s);
    ASSERT_TRUE(core.has_value());
    EXPECT_EQ(Hex(*core), "000000100000000c200000000001200100000002");
    const auto coreGet = RunProbe("--timeout 5000 get SmartChargingStatisticSync chargingCoreInformations");
    EXPECT_NE(coreGet.output.find("return code 0x00 message type 0x80 payload 000000100000000c200000000001200100000002 "
                                  "decoded [{\"0\":1,\"1\":2}]"),
              std::string::npos)
        << coreGet.output;
    // 96 alone: its seven members and elementId; table elements 0x0101 = 257, 908's bytes 1 -> -2.
    SendPdus(PduHex("0x00000606", 965, 0x01));
    const auto only96 = NextPayload(extClient, kSmartCharging, 0x8002, 5s);
    ASSERT_TRUE(only96.has_value());
    EXPECT_EQ(only96->size(), 2354u);
    // Then 74, 92-95 and 38 in one datagram, 38 last: the value with all twenty members.
    const auto sentAt = std::chrono::steady_clock::now();
    SendPdus(PduHex("0x0000020A", 15, 0, {{12, 4}, {13, 5}}) + " " + PduHex("0x00000602", 770, 0x02) + " " +
             PduHex("0x00000603", 768, 0x03) + " " + PduHex("0x00000604", 768, 0x00) + " " +
             PduHex("0x00000605", 768, 0x05) + " " + PduHex("0x0001000E", 32, 0, {{19, 171}}));
    const auto full = NextChargingValue(extClient, 0x8002, 5s, [](const Bytes& v) { return v.size() == 8567u; });
    ASSERT_TRUE(full.has_value()) << "no value with all twenty members";
    EXPECT_EQ(Be32(*full, 0), 8563u);
    EXPECT_EQ(Be32(*full, 4), 8559u);
    for (const auto& [at, tag] : kExtendedLayout) {
        EXPECT_EQ((std::uint32_t{(*full)[at]} << 8) | (*full)[at + 1], tag) << "offset " << at;
        if ((tag >> 12) == 7) {
            EXPECT_EQ(Be32(*full, at + 2), 768u) << "length field at " << at + 2;
        }
    }
    EXPECT_EQ(Be32(*full, 8563), 85u) << "actualSoc of raw 171";
    EXPECT_EQ(Be32(*full, 7013), static_cast<std::uint32_t>(0x0202 * 100 - 50000)) << "cpPower element 0";
    // 100 ms after the last 38: once more, without actualSoc.
    const auto noSoc = NextPayload(extClient, kSmartCharging, 0x8002, 5s);
    ASSERT_TRUE(noSoc.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - sentAt, 80ms) << "PDU 38's supervision is 100 ms from its reception";
    Bytes expectedNoSoc(full->begin(), full->end() - 6);
    expectedNoSoc[2] = 0x21;
    expectedNoSoc[3] = 0x6D;  // 8557
    expectedNoSoc[6] = 0x21;
    expectedNoSoc[7] = 0x69;  // 8553
    EXPECT_EQ(Hex(*noSoc), Hex(expectedNoSoc));
    const auto chargingSent = std::chrono::steady_clock::now();

    // ---- Vehicle status services ----
    {
        // energy on the wire: the PDU's value, then one empty value when PDU 17 stops (250 ms).
        Someip_client client("::1", kSdPort);
        ASSERT_TRUE(client.ok());
        const auto hvb = Find(client, kHighVoltageBattery);
        ASSERT_TRUE(hvb.has_value());
        ASSERT_TRUE(client.subscribe(*hvb, 0x0001, 30, 5s));
        const auto initial = NextPayload(client, kHighVoltageBattery, 0x8001, 5s);
        ASSERT_TRUE(initial.has_value());
        EXPECT_EQ(Hex(*initial), Hex(kEmpty));
        SendPdus(kBms05);
        const auto energy = NextPayload(client, kHighVoltageBattery, 0x8001, 5s);
        ASSERT_TRUE(energy.has_value());
        EXPECT_EQ(Hex(*energy), kEnergyHex);
        const auto gone = NextPayload(client, kHighVoltageBattery, 0x8001, 5s);
        ASSERT_TRUE(gone.has_value()) << "no empty value after PDU 17 stopped";
        EXPECT_EQ(Hex(*gone), Hex(kEmpty));
        EXPECT_FALSE(NextPayload(client, kHighVoltageBattery, 0x8001, 700ms).has_value()) << "one empty value";
        // A Get with a payload is answered as one without; the reserved Set id is unknown.
        const auto getEnergy = client.request(*hvb, 0x0001, {0xDE, 0xAD}, 5s);
        ASSERT_TRUE(getEnergy.has_value());
        EXPECT_EQ(getEnergy->return_code, 0x00);
        EXPECT_EQ(Hex(getEnergy->payload), Hex(kEmpty));
        const auto setEnergy = client.request(*hvb, 0x0101, {0x00, 0x00, 0x00, 0x00}, 5s);
        ASSERT_TRUE(setEnergy.has_value());
        EXPECT_EQ(setEnergy->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
    }
    {
        RepeatedPdus energy({kBms05});
        EXPECT_EQ(GetUntil("HighVoltageBattery energy", R"([{"0":0,"1":10000,"2":true},{"0":1,"1":0,"2":false}])"),
                  "ok");
    }
    {
        // Both measurement PDUs, then PDU 20 alone: after PDU 19's 1 s only the type and the
        // module, sensor and cell numbers remain.
        RepeatedPdus both({kBms11, kBms28});
        EXPECT_EQ(GetUntil("HighVoltageBattery temperatureMeasurements",
                           R"([{"0":0,"1":25.0,"2":1,"3":3,"4":4},{"0":1,"1":10.0,"2":2,"3":4,"4":4}])"),
                  "ok");
        EXPECT_EQ(GetUntil("HighVoltageBattery voltageMeasurements",
                           R"([{"0":0,"1":3700,"2":5,"3":7,"4":4,"5":2700},{"0":1,"1":1000,"2":6,"3":8,"4":4,"5":0}])"),
                  "ok");
        both.Stop();
        RepeatedPdus idsOnly({kBms28});
        EXPECT_EQ(GetUntil("HighVoltageBattery voltageMeasurements", R"([{"0":0,"2":5,"3":7},{"0":1,"2":6,"3":8}])"),
                  "ok");
        EXPECT_EQ(
            GetUntil("HighVoltageBattery temperatureMeasurements", R"([{"0":0,"2":1,"3":3},{"0":1,"2":2,"3":4}])"),
            "ok");
    }
    {
        // settings: the OBD type first, then the flags of PDU 40 join it, and go when it stops.
        SendPdus(kMotorCode01);
        EXPECT_EQ(GetUntil("ObdInformation settings", R"([{"0":1,"9":3}])"), "ok");
        RepeatedPdus flags({kMotor54});
        EXPECT_EQ(GetUntil("ObdInformation settings", R"([{"0":1,"1":true,"2":true,"3":true,"4":true,"5":true,)"
                                                      R"("6":true,"7":true,"8":true,"9":3}])"),
                  "ok");
        flags.Stop();
        EXPECT_EQ(GetUntil("ObdInformation settings", R"([{"0":1,"9":3}])"), "ok");
    }
    {
        SendPdus(kBcm01 + " " + kWischer01);
        EXPECT_EQ(GetUntil("OperationalSensorData notifications", R"([{"0":0,"1":1}])"), "ok");
        const auto sensors = RunProbe("--timeout 5000 --count 1 subscribe OperationalSensorData sensorData");
        EXPECT_EQ(sensors.exit_code, 0) << sensors.output;
        EXPECT_NE(sensors.output.find(R"( decoded [{"0":1,"1":false,"2":true,"3":true}])"), std::string::npos)
            << sensors.output;
    }
    {
        // ---- Side, rear and parking services ----
        const std::string slot = R"("0":%d,"1":false,"10":-16.0,"11":0,"2":0,"3":-37.5,"5":-7.9375,"8":-102.5)";
        std::string objects = R"([{"0":1,"1":true,"10":1.0,"11":3,"2":5,"3":0.0,"5":0.0625,"8":-2.5})";
        for (int e = 2; e <= 6; ++e) {
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, slot.c_str(), e);
            objects += std::string(",{") + buffer + "}";
        }
        objects += "]";
        const std::vector<Side_field> fields{
            {"SideAssist", "cameraStatus", 5.0,
             "0000002500000021000001200100000002000228000305200400000004200500000000200600000001 decoded "
             R"([{"0":1,"1":2,"2":40,"3":5,"4":4,"5":0,"6":1}])"},
            {"SideAssist", "relevantCameraObjects", 5.0,
             R"( decoded [{"0":1,"1":-240.0,"2":0.0,"3":0.0},{"0":2,"1":-240.0,"2":0.0,"3":0.0},)"
             R"({"0":3,"1":-240.0,"2":0.0,"3":0.0}])"},
            {"SideAssist", "rearRadarStatus", 0.25,
             R"(000000100000000c000001200100000002000205 decoded [{"0":1,"1":2,"2":5}])"},
            {"SideAssist", "rearRadarNotifications", 0.25,
             "000000200000000c2000000000010001010002000000000c200000000002000100000201 decoded "
             R"([{"0":1,"1":true,"2":false},{"0":2,"1":false,"2":true}])"},
            {"SideAssist", "relevantRearRadarObjects", 0.25,
             "000001140000002a2000000000010001010002052003000000002005"
             "3d8000002008c0200000200a3f800000200b00000003"},
            {"RearRadarSystem", "accusticWarnings", 0.25,
             R"( decoded [{"0":1,"1":false},{"0":2,"1":true},{"0":3,"1":false},{"0":4,"1":false}])"},
            {"RearRadarSystem", "notifications", 0.25,
             R"( decoded [{"0":1,"1":0},{"0":2,"1":31},{"0":3,"1":0},{"0":4,"1":0}])"},
            {"RearCrossTrafficAlert", "notifications", 0.25,
             R"(000000100000000c20000000000120010000002a decoded [{"0":1,"1":42}])"},
            {"ParkingCoordinator", "notifications", 20.0, R"({"0":2,"1":0},{"0":3,"1":42},{"0":4,"1":0})", true},
            {"ParkAssist", "notifications", 5.0, R"(000000ff decoded [{"0":2,"1":255}])"},
        };
        std::vector<std::unique_ptr<Background>> subscriptions;
        for (const auto& f : fields) {
            subscriptions.push_back(
                std::make_unique<Background>(std::string(TSRO_SOMEIP_PROBE_PATH) + " --timeout 60000 --count " +
                                             (f.heldAtStart ? "2" : "3") + " subscribe " + f.service + " " + f.field));
            const auto initial = subscriptions.back()->Line();
            ASSERT_TRUE(initial.has_value()) << f.field;
            EXPECT_NE(initial->find(f.heldAtStart ? f.value : std::string(" 00000000 decoded []")), std::string::npos)
                << f.field << ": " << *initial;
        }
        RepeatedPdus pdus({kKamera, kHeckradar1, kHeckradar2, kIpa02, kPaCo});
        EXPECT_EQ(GetUntil("SideAssist relevantRearRadarObjects", objects), "ok");
        EXPECT_EQ(GetUntil("ParkingCoordinator notifications",
                           R"([{"0":1,"1":0},{"0":2,"1":0},{"0":3,"1":42},{"0":4,"1":0},{"0":5,"1":0},)"
                           R"({"0":6,"1":0},{"0":7,"1":0},{"0":8,"1":0},{"0":9,"1":0}])"),
                  "ok");
        EXPECT_EQ(GetUntil("ParkAssist notifications", R"([{"0":2,"1":255}])"), "ok");
        EXPECT_EQ(GetUntil("RearCrossTrafficAlert notifications", R"([{"0":1,"1":42}])"), "ok");
        {
            // A Get with a payload is answered as one without; the reserved Set id is unknown.
            Someip_client client("::1", kSdPort);
            ASSERT_TRUE(client.ok());
            const auto side = Find(client, 0x4018);
            ASSERT_TRUE(side.has_value());
            const auto plain = client.request(*side, 0x0001, {}, 5s);
            const auto padded = client.request(*side, 0x0001, {0x01, 0x02}, 5s);
            ASSERT_TRUE(plain.has_value() && padded.has_value());
            EXPECT_EQ(padded->return_code, 0x00);
            EXPECT_EQ(Hex(padded->payload), Hex(plain->payload));
            const auto refusedSet = client.request(*side, 0x0105, {0x00, 0x00, 0x00, 0x00}, 5s);
            ASSERT_TRUE(refusedSet.has_value());
            EXPECT_EQ(refusedSet->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
        }
        // One last round, so that every supervision starts after a known time; the repetitions
        // stop only after it, since starting the tool may take longer than a supervision.
        const double stopTime =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        SendPdus(kKamera + " " + kHeckradar1 + " " + kHeckradar2 + " " + kIpa02 + " " + kPaCo);
        pdus.Stop();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& f = fields[i];
            const auto value = f.heldAtStart ? std::optional<std::string>(f.value) : subscriptions[i]->Line();
            const auto empty = subscriptions[i]->Line();
            ASSERT_TRUE(value.has_value() && empty.has_value()) << f.field;
            EXPECT_NE(value->find(f.value), std::string::npos) << f.service << " " << f.field << ": " << *value;
            EXPECT_NE(empty->find(" 00000000 decoded []"), std::string::npos) << f.field << ": " << *empty;
            EXPECT_GE(ArrivalOf(*empty) - stopTime, f.supervision_s - 0.05) << f.service << " " << f.field;
            EXPECT_LT(ArrivalOf(*empty) - stopTime, f.supervision_s + 3.0) << f.service << " " << f.field;
            EXPECT_EQ(subscriptions[i]->Finish().exit_code, 0) << f.field;
        }
    }
    // BasicNotification: PDU 23 "Airbag_01" carries signals 3 (byte 0), 4 (byte 1) and 2 (bit 53),
    // PDU 66 signal 598 (bytes 0-1), PDU 46 signal 399 (byte 0), PDU 47 signal 403 (byte 3).
    const std::string airbag = "0x00010005:2211000000002000";
    const std::string ea1 = "0x00010042:3300000000000000";
    const std::string ea2 = "0x00010043:0000004400000000";
    const std::string probe = std::string(TSRO_SOMEIP_PROBE_PATH) + " --timeout 5000 ";
    const std::string send = std::string(TSRO_PDU_SEND_PATH) + " -q ";

    Background subscription(probe + "--count 3 subscribe BasicNotification airbagNotifications");
    const auto initial = subscription.Line();
    ASSERT_TRUE(initial.has_value());
    EXPECT_NE(initial->find("0x400b 0x8002 00000000 decoded []"), std::string::npos) << *initial;
    ASSERT_EQ(std::system((send + airbag + " 0x00000201:2C01000000000000 " + ea1 + " " + ea2).c_str()), 0);
    // Records type 4, 5, 6 with signals 4, 3, 2; one empty value when the PDU's 200 ms pass.
    const auto value = subscription.Line();
    const auto empty = subscription.Line();
    ASSERT_TRUE(value.has_value() && empty.has_value());
    EXPECT_NE(value->find("00000027000000092000000000040001110000000920000000000500012200000009200000000006000101 "
                          "decoded [{\"0\":4,\"1\":17},{\"0\":5,\"1\":34},{\"0\":6,\"1\":1}]"),
              std::string::npos)
        << *value;
    EXPECT_NE(empty->find(" 00000000 decoded []"), std::string::npos) << *empty;
    EXPECT_GE(ArrivalOf(*empty) - ArrivalOf(*value), 0.15);
    EXPECT_EQ(subscription.Finish().exit_code, 0);

    // PDUs 23 and 47 keep coming while 46 stops: its record leaves after 2.5 s, 47's stays.
    const auto sent = std::chrono::steady_clock::now();
    Background sender(send + "-r 20 -d 6 " + airbag + " " + ea2);
    std::this_thread::sleep_until(sent + 3500ms);
    const auto records = RunProbe("--timeout 5000 get BasicNotification airbagNotifications");
    EXPECT_EQ(records.exit_code, 0) << records.output;
    EXPECT_NE(records.output.find("return code 0x00 message type 0x80 payload 00000027"), std::string::npos)
        << records.output;
    EXPECT_NE(records.output.find("decoded [{\"0\":4,\"1\":17},{\"0\":5,\"1\":34},{\"0\":6,\"1\":1}]"),
              std::string::npos)
        << records.output;
    const auto assist = RunProbe("--timeout 5000 get BasicNotification emergencyAssistNotifications");
    EXPECT_NE(assist.output.find("return code 0x00 message type 0x80 payload 0000000d000000092000000000020001"
                                 "44 decoded [{\"0\":2,\"1\":68}]"),
              std::string::npos)
        << assist.output;
    const auto refused = RunProbe("--timeout 5000 set BasicNotification airbagNotifications 00000000");
    EXPECT_EQ(refused.exit_code, 3) << refused.output;
    EXPECT_NE(refused.output.find("return code 0x03 message type 0x81 payload -"), std::string::npos) << refused.output;
    const auto parameters = RunProbe("--timeout 5000 get BasicNotification notificationParameters");
    EXPECT_NE(parameters.output.find("payload 0000000b000000070000001001012c decoded [{\"0\":0,\"1\":300}]"),
              std::string::npos)
        << parameters.output;
    for (const char* field :
         {"onePedalDrivingNotifications", "realTimeMonitoringNotifications", "reverseGearNotifications",
          "reversingAssistNotifications", "seatMemoryFondSeatLockingNotifications",
          "sideAndLeavingCarViewNotifications", "wiperNotifications"}) {
        const auto r = RunProbe(std::string("--timeout 5000 get BasicNotification ") + field);
        EXPECT_NE(r.output.find("return code 0x00 message type 0x80 payload 00000000 decoded []"), std::string::npos)
            << field << ": " << r.output;
    }
    EXPECT_EQ(sender.Finish().exit_code, 0);

    // ---- Lane and front assistance services ----
    {
        // Each field notified for its own changes only; one empty value each when PDU 45's 200 ms
        // pass, then nothing (the probe waits 1.5 s for one more).
        const std::string quiet = std::string(TSRO_SOMEIP_PROBE_PATH) + " --timeout 1500 ";
        Background lines(quiet + "--count 6 subscribe LaneMarkings lines");
        Background scenes(quiet + "--count 5 subscribe LaneMarkings scenarios");
        const auto linesInitial = Parse(lines.Line());
        const auto scenesInitial = Parse(scenes.Line());
        ASSERT_TRUE(linesInitial.has_value() && scenesInitial.has_value());
        EXPECT_EQ(linesInitial->hex, "00000000");
        EXPECT_EQ(scenesInitial->hex, "00000000");
        // Before the send: the gateway receives the PDUs, and starts their 200 ms, only after it.
        const double linesSentAt =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        SendPdus(kLinien337 + " " + kLinien371 + " " + kLinien349 + " " + kLinien336);
        std::vector<Notification> l;
        std::vector<Notification> sc;
        while (const auto n = Parse(lines.Line())) l.push_back(*n);
        while (const auto n = Parse(scenes.Line())) sc.push_back(*n);
        EXPECT_EQ(lines.Finish().exit_code, 2);
        EXPECT_EQ(scenes.Finish().exit_code, 2);
        ASSERT_EQ(l.size(), 4u) << "337, 371, 349, then empty; 336 alone changes only the scene";
        ASSERT_EQ(sc.size(), 3u) << "337, 336, then empty";
        const auto& first = l[0].records;
        ASSERT_EQ(first.size(), 6u) << l[0].hex;
        const int lineNos[] = {1, 2, 3, 4, 7, 8};
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(first[i]["0"], lineNos[i]);
            EXPECT_EQ(first[i].size(), i < 4 ? 20u : 13u) << first[i].dump();
        }
        for (const char* absent : {"1", "2", "5", "6", "11", "18", "19"}) {
            EXPECT_FALSE(first[4].contains(absent) || first[5].contains(absent)) << absent;
        }
        EXPECT_EQ(first[0]["1"], -8.0);
        EXPECT_EQ(first[0]["2"], 4);
        EXPECT_EQ(l[1].records[0]["1"], 4095.0) << "the all-ones code unscaled";
        EXPECT_EQ(l[1].records[0]["2"], 1);
        EXPECT_EQ(l[2].records[4]["14"], -0.0312347412109375) << "line 7's curvature, a double";
        EXPECT_EQ(l[3].hex, "00000000");
        // Not from the last value's arrival: a loaded probe stamps that one late.
        EXPECT_GE(l[3].arrival - linesSentAt, 0.15);
        EXPECT_EQ(sc[0].hex, "000000220000001e200000000001000101000200000300000400000500000600200700000000");
        EXPECT_EQ(sc[1].records[0]["7"], 5);
        EXPECT_EQ(sc[2].hex, "00000000");

        // TrafficSignAssist: the documented record, then one empty value when PDU 50's 1 s passes.
        Background signs(probeCommand + "--count 3 subscribe TrafficSignAssist trafficSignNotifications");
        ASSERT_EQ(Parse(signs.Line()).value_or(Notification{}).hex, "00000000");
        SendPdus(kVze04);
        const auto sign = Parse(signs.Line());
        const auto signGone = Parse(signs.Line());
        ASSERT_TRUE(sign.has_value() && signGone.has_value());
        EXPECT_EQ(sign->hex, "000000220000001e20000000000000010120020000005a000300200400000003000501000602");
        EXPECT_EQ(sign->records.dump(), R"([{"0":0,"1":true,"2":90,"3":false,"4":3,"5":true,"6":2}])");
        EXPECT_EQ(signGone->hex, "00000000");
        EXPECT_GE(signGone->arrival - sign->arrival, 0.8);
        EXPECT_EQ(signs.Finish().exit_code, 0);

        // TirednessDetection: Get answers the empty value; a subscriber gets it once.
        const auto tired = RunProbe("--timeout 5000 get TirednessDetection notifications");
        EXPECT_NE(tired.output.find("return code 0x00 message type 0x80 payload 00000000 decoded []"),
                  std::string::npos)
            << tired.output;
        const auto tiredEvents = RunProbe("--timeout 1500 --count 2 subscribe TirednessDetection notifications");
        EXPECT_EQ(tiredEvents.exit_code, 2) << tiredEvents.output;
        EXPECT_NE(tiredEvents.output.find(" 00000000 decoded []\nreceived 1 notifications"), std::string::npos)
            << tiredEvents.output;

        // ManeuverAssist, sent at the start: its empty value after 20 s.
        const auto maneuverGone = Parse(maneuver.Line());
        ASSERT_TRUE(maneuverGone.has_value());
        EXPECT_EQ(maneuverGone->hex, "00000000");
        EXPECT_GE(maneuverGone->arrival - maneuverValue->arrival, 19.0);
        EXPECT_EQ(maneuver.Finish().exit_code, 0);

        // Every field of the four: a Get with a payload is answered as one without; the reserved
        // Set id is unknown.
        Someip_client client("::1", kSdPort);
        ASSERT_TRUE(client.ok());
        for (const char* name : {"LaneMarkings", "ManeuverAssist", "TirednessDetection", "TrafficSignAssist"}) {
            const auto* deployment = rk::com::someip::find_service_by_name(name);
            ASSERT_NE(deployment, nullptr) << name;
            const auto found = Find(client, deployment->service_id);
            ASSERT_TRUE(found.has_value()) << name;
            for (const auto& f : deployment->fields) {
                const auto withPayload = client.request(*found, f.getter_id, {0xDE, 0xAD, 0xBE, 0xEF}, 5s);
                ASSERT_TRUE(withPayload.has_value()) << name << " " << f.name;
                EXPECT_EQ(withPayload->return_code, 0x00) << name << " " << f.name;
                EXPECT_EQ(Hex(withPayload->payload), Hex(kEmpty)) << name << " " << f.name;
                const auto reserved = client.request(*found, f.setter_id, {0, 0, 0, 0}, 5s);
                ASSERT_TRUE(reserved.has_value()) << name << " " << f.name;
                EXPECT_EQ(reserved->return_code,
                          static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
            }
        }
    }
    // SmartChargingStatisticSync after the 20 s supervisions: the core value empties with 75's
    // timeout, the extended one after 96's and then the others'.
    const auto coreGone = NextPayload(coreClient, kSmartCharging, 0x8001, 25s);
    ASSERT_TRUE(coreGone.has_value()) << "no empty core value after PDU 75's timeout";
    EXPECT_EQ(Hex(*coreGone), Hex(kEmpty));
    const auto extGone = NextChargingValue(extClient, 0x8002, 25s, [](const Bytes& v) { return v.size() == 4u; });
    ASSERT_TRUE(extGone.has_value()) << "no empty extended value after its PDUs' timeouts";
    EXPECT_EQ(Hex(*extGone), Hex(kEmpty));
    EXPECT_GE(std::chrono::steady_clock::now() - chargingSent, 19s);
    // ---- TimemasterSynch ----
    TxListener tx(TSRO_PDU_LISTEN_PATH, 120s);
    const std::string initialDst = "ff 0f 0f 00 1f 3f 3f 00";  // the Com configuration's bytes 8-15
    EXPECT_TRUE(tx.Next(4, "00 00 00 00 00 00 00 00 " + initialDst)) << "Tx I-PDU 4 before any Set";
    SendPdus(Pdu67());
    EXPECT_EQ(GetUntil("TimemasterSynch standbytime", R"([{"0":1,"1":300,"2":8}])"), "ok");
    const auto atRequest = RunProbe("--timeout 5000 get TimemasterSynch atRequest");
    EXPECT_NE(atRequest.output.find("payload 00000018000000142000000000017002000000023132700300000000 "
                                    R"(decoded [{"0":1,"2":"12","3":""}])"),
              std::string::npos)
        << atRequest.output;
    const auto times = RunProbe("--timeout 5000 --count 1 subscribe TimemasterSynch time");
    EXPECT_NE(times.output.find(R"( decoded [{"0":1,"1":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0},)"
                                R"({"0":2,"10":0,"2":0,"3":0,"4":0,"5":0,"6":0,"7":0,"8":0,"9":0}])"),
              std::string::npos)
        << times.output;

    const std::string offset = "000000100000000C200000000001200100000007";
    const auto setOffset = RunProbe("--timeout 5000 set TimemasterSynch customerTimeOffset " + offset);
    EXPECT_NE(
        setOffset.output.find("return code 0x00 message type 0x80 payload 000000100000000c200000000001200100000007 "
                              R"(decoded [{"0":1,"1":7}])"),
        std::string::npos)
        << setOffset.output;
    EXPECT_TRUE(tx.Next(4, "07 00 00 00 00 00 00 00 " + initialDst)) << "sequenceNr 7, bySeconds 0";
    const auto setDst = RunProbe("--timeout 5000 set TimemasterSynch nextDstChange 0000000A00000006200000000001");
    EXPECT_EQ(setDst.exit_code, 0) << setDst.output;
    const std::string written = "07 00 00 00 00 00 00 00 ff 0f 0f 00 1f 3f 3f 7f";
    EXPECT_TRUE(tx.Next(4, written)) << "the initial values of nextDstChange";
    // challenge "0123456789", authenticTime "2026".
    const auto setResponse = RunProbe(
        "--timeout 5000 set TimemasterSynch atResponse "
        "000000240000002020000000000170010000000a3031323334353637383970020000000432303236");
    EXPECT_EQ(setResponse.exit_code, 0) << setResponse.output;
    std::string pdu11 = "30 31 32 33 34 35 36 37 38 39";
    for (int i = 10; i < 44; ++i) pdu11 += " 00";
    EXPECT_TRUE(tx.Next(11, pdu11 + " 32 30 32 36 00")) << "Tx I-PDU 11";

    // A record length past its array: E_MALFORMED_MESSAGE, and Tx I-PDU 4 keeps its bytes.
    const auto malformed = RunProbe("--timeout 5000 set TimemasterSynch nextDstChange 0000000A000000FF200000000001");
    EXPECT_EQ(malformed.exit_code, 3) << malformed.output;
    EXPECT_NE(malformed.output.find("return code 0x09 message type 0x81 payload -"), std::string::npos)
        << malformed.output;
    const auto after = tx.Sends(4, 5);
    EXPECT_EQ(after, std::vector<std::string>(5, written));
    const auto reserved = RunProbe("--timeout 5000 set TimemasterSynch atRequest 00000000");
    EXPECT_NE(reserved.output.find("return code 0x03 message type 0x81 payload -"), std::string::npos)
        << reserved.output;
    // ---- Parking, trailer and rolling-ability services ----
    // Rx PDUs by header id and supervision: 51 0x00010019 and 52 0x0001001A 500 ms, 56 0x00010012
    // 500 ms, 57 0x00010010 2.5 s, 58 0x0001003F 5 s, 86 0x00000219 20 s.
    {
        Someip_client client("::1", kSdPort);
        ASSERT_TRUE(client.ok());
        const auto topview = Find(client, 0x401C);
        ASSERT_TRUE(topview.has_value());
        // A Get with a payload is answered as one without; a Get id on a Set-only field and a Set
        // id on a Get field are unknown methods.
        const auto getStream = client.request(*topview, 0x0004, {0xDE, 0xAD}, 5s);
        ASSERT_TRUE(getStream.has_value());
        EXPECT_EQ(getStream->return_code, 0x00);
        EXPECT_EQ(Hex(getStream->payload), Hex(kEmpty));
        for (const std::uint16_t method : {0x0001, 0x0003, 0x0102, 0x0104}) {
            const auto r = client.request(*topview, method, {0x00, 0x00, 0x00, 0x00}, 5s);
            ASSERT_TRUE(r.has_value()) << method;
            EXPECT_EQ(r->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method))
                << method;
        }
    }
    // PDU 58: every calibration raw 18000 (-4.0233135e-06, B6 87 00 00), orientations raw 0 (-5000,
    // FF FF EC 78), stream status 2; both fields empty again 5 s after it.
    Background cameras(probe + "--timeout 12000 --count 3 subscribe TopviewSetup cameraProperties");
    const auto noCameras = cameras.Line();
    ASSERT_TRUE(noCameras.has_value());
    EXPECT_NE(noCameras->find(" 00000000 decoded []"), std::string::npos) << *noCameras;
    SendPdus(
        "0x0001003F:020050465046504650465046504650465046504650465046504600000000000000000000000000000000000000000000");
    std::string cameraHex = "000000d0";
    for (int e = 0; e < 4; ++e) {
        cameraHex += "0000003020000000000" + std::to_string(e) + "200100000000";
        cameraHex += "2002b68700002003b68700002004b68700002005ffffec782006ffffec782007ffffec78";
    }
    const auto cameraValue = cameras.Line();
    ASSERT_TRUE(cameraValue.has_value());
    EXPECT_NE(cameraValue->find(" " + cameraHex + " decoded [{"), std::string::npos) << *cameraValue;
    EXPECT_EQ(GetUntil("TopviewSetup streamProperties", R"([{"0":0,"1":2}])"), "ok");

    // A camera Set is echoed and lands in Tx I-PDU 7 (camera 2: signal 35, bit 13).
    const auto cameraSet =
        RunProbe("--timeout 5000 set TopviewSetup cameraConfigurations 0000000D00000009200000000002000101");
    EXPECT_EQ(cameraSet.exit_code, 0) << cameraSet.output;
    EXPECT_NE(
        cameraSet.output.find("return code 0x00 message type 0x80 payload 0000000d00000009200000000002000101 decoded "
                              "[{\"0\":2,\"1\":true}]"),
        std::string::npos)
        << cameraSet.output;
    // The run's one listener (a second one could not take the tunnel's peer port).
    EXPECT_TRUE(tx.Next(7, "00 20 00 00 00 00 00 00")) << "Tx I-PDU 7 with camera 2 enabled";
    const auto badSet = RunProbe("--timeout 5000 set TopviewSetup streamConfigurations 0000000D00000005000000000100");
    EXPECT_NE(badSet.output.find("return code 0x09"), std::string::npos) << badSet.output;

    // PDU 57: tone 3, 4, 0x64, 2 and notifications 2 = 5, 3 = 6; PDU 56 adds 1 = 9; 56 stops.
    const std::string parkhilfe04 = "0x00010010:400D006480680000";
    const std::string parkhilfe01 = "0x00010012:0000000900000000";
    {
        RepeatedPdus both({parkhilfe04, parkhilfe01});
        EXPECT_EQ(GetUntil("ParkDistanceControl accusticWarnings", R"([{"0":1,"1":3,"2":4,"3":100,"4":2}])"), "ok");
        EXPECT_EQ(GetUntil("ParkDistanceControl notifications", R"([{"0":1,"1":9},{"0":2,"1":5},{"0":3,"1":6}])"),
                  "ok");
        both.Stop();
        RepeatedPdus tone({parkhilfe04});
        EXPECT_EQ(GetUntil("ParkDistanceControl notifications", R"([{"0":2,"1":5},{"0":3,"1":6}])"), "ok");
    }
    // The trailer pair: one record of the PDU's byte, gone 500 ms later.
    for (const auto& [field, pdu] : {std::pair{"TrailerAssist notifications", "0x0001001A:2A00000000000000"},
                                     std::pair{"TrailerHitchAssist notifications", "0x00010019:00002A0000000000"}}) {
        Background trailer(probe + "--count 3 subscribe " + field);
        ASSERT_TRUE(trailer.Line().has_value());
        SendPdus(pdu);
        const auto one = trailer.Line();
        const auto none = trailer.Line();
        ASSERT_TRUE(one.has_value() && none.has_value()) << field;
        EXPECT_NE(one->find(" 000000100000000c20000000000120010000002a decoded [{\"0\":1,\"1\":42}]"),
                  std::string::npos)
            << *one;
        EXPECT_NE(none->find(" 00000000 decoded []"), std::string::npos) << *none;
        EXPECT_GE(ArrivalOf(*none) - ArrivalOf(*one), 0.4);
    }
    // PDU 86: 878 = 4, 879 = 7, 880 = 2, 881 = 200, 883 = 1 (bit 33).
    SendPdus("0x00000219:040702C802");
    EXPECT_EQ(GetUntil("RollingAbility notifications", R"([{"0":1,"1":200},{"0":2,"1":7}])"), "ok");
    EXPECT_EQ(GetUntil("RollingAbility views", R"([{"0":0,"1":4}])"), "ok");
    EXPECT_EQ(
        GetUntil("RollingAbility switchControls", R"([{"0":0,"2":[0,1,2],"3":2,"4":1},{"0":1,"2":[0,1,2],"3":0}])"),
        "ok");

    const auto camerasGone = cameras.Line();
    ASSERT_TRUE(camerasGone.has_value());
    EXPECT_NE(camerasGone->find(" 00000000 decoded []"), std::string::npos) << *camerasGone;
    EXPECT_GE(ArrivalOf(*camerasGone) - ArrivalOf(*cameraValue), 4.5);
    EXPECT_EQ(GetUntil("TopviewSetup streamProperties", "[]"), "ok");
    EXPECT_EQ(cameras.Finish().exit_code, 0);
    // RouteBasedConsumption: every field from PDU 85 (273 bytes, supervised with 20 s).
    {
        Someip_client client("::1", kSdPort);
        ASSERT_TRUE(client.ok());
        const auto rbc = Find(client, kRouteBasedConsumption);
        ASSERT_TRUE(rbc.has_value());
        for (std::uint16_t group = 1; group <= 11; ++group) ASSERT_TRUE(client.subscribe(*rbc, group, 30, 5s));
        auto rbcInitial = RbcNotifications(client, 11, 5s);
        std::sort(rbcInitial.begin(), rbcInitial.end());
        ASSERT_EQ(rbcInitial.size(), 11u);
        for (std::uint16_t i = 0; i < 11; ++i) {
            EXPECT_EQ(rbcInitial[i].first, 0x8001 + i);
            EXPECT_EQ(Hex(rbcInitial[i].second), Hex(kEmpty));
        }
        // 754 = 65519 (bytes 64-65), 841 = 1 (byte 237): one notification per field, in field order.
        SendPdus(RbcPdu(1));
        const auto all = RbcNotifications(client, 11, 5s);
        ASSERT_EQ(all.size(), 11u);
        const std::size_t rbcRecords[] = {4, 40, 1, 2, 1, 7, 4, 4, 10, 2, 1};
        const std::size_t bytes[] = {30, 30, 12, 24, 30, 30, 30, 24, 24, 24, 9};
        for (std::uint16_t i = 0; i < 11; ++i) {
            EXPECT_EQ(all[i].first, 0x8001 + i) << "field order";
            EXPECT_EQ(all[i].second.size(), 4 + rbcRecords[i] * (4 + bytes[i])) << "records of field " << i;
        }
        EXPECT_EQ(all[1].second.size(), 1364u) << "consumptionValues fits one datagram";
        // elementId 1, treshHold 1, mode 1, psdConsumption 65.519 (0x428309BB)
        EXPECT_EQ(Hex(Bytes(all[1].second.begin() + 4, all[1].second.begin() + 32)),
                  "0000001e2000000000012001000000012002000000012003428309bb");
        EXPECT_EQ(Hex(all[10].second), "0000000d00000009200000000001000101");
        const auto rbcGet = client.request(*rbc, 0x0002, {0xDE, 0xAD}, 5s);
        ASSERT_TRUE(rbcGet.has_value());
        EXPECT_EQ(rbcGet->return_code, 0x00);
        EXPECT_EQ(Hex(rbcGet->payload), Hex(all[1].second)) << "a Get with a payload answers as one without";
        const auto rbcSet = client.request(*rbc, 0x0102, {0x00, 0x00, 0x00, 0x00}, 5s);
        ASSERT_TRUE(rbcSet.has_value());
        EXPECT_EQ(rbcSet->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
        EXPECT_EQ(GetUntil("RouteBasedConsumption status", R"([{"0":1,"1":true}])"), "ok");

        SendPdus(RbcPdu(1));
        EXPECT_TRUE(RbcNotifications(client, 1, 1s).empty()) << "the same PDU again publishes nothing";
        SendPdus(RbcPdu(2));
        const auto status = RbcNotifications(client, 11, 2s);
        ASSERT_EQ(status.size(), 1u) << "only 841 changed";
        EXPECT_EQ(status[0].first, 0x800B);

        // The PDU stops: after its 20 s every field is published once empty; the next one brings all.
        const auto gone = RbcNotifications(client, 11, 30s);
        ASSERT_EQ(gone.size(), 11u);
        for (const auto& [event, payload] : gone) EXPECT_EQ(Hex(payload), Hex(kEmpty)) << event;
        SendPdus(RbcPdu(2));
        EXPECT_EQ(RbcNotifications(client, 11, 5s).size(), 11u);
    }
}

TEST_F(SomeipSystemTest, APduReachesSubscriberAndGetThenItsTimeOutEmptiesTheValueAndSigtermStopsTheOffer) {
    Someip_client client("::1", kSdPort);
    ASSERT_TRUE(client.ok());
    const auto service = Find(client, kAllWheelDrive);
    ASSERT_TRUE(service.has_value());
    ASSERT_TRUE(client.subscribe(*service, kEventgroup, 30, 5s));
    const auto initial = NextPayload(client, kAllWheelDrive, kEvent, 5s);
    ASSERT_TRUE(initial.has_value()) << "the current value follows the Ack";
    EXPECT_EQ(Hex(*initial), Hex(kEmpty));

    const std::string command = std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto received = NextPayload(client, kAllWheelDrive, kEvent, 5s);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(Hex(*received), Hex(kValue));

    const auto reply = client.request(*service, kGet, {}, 5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->message_type, static_cast<std::uint8_t>(rk::com::someip::Message_type::response));
    EXPECT_EQ(reply->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::ok));
    EXPECT_EQ(Hex(reply->payload), Hex(kValue));

    // The PDU is supervised with 2.5 s; nothing else is sent, so it times out.
    const auto empty = NextPayload(client, kAllWheelDrive, kEvent, 10s);
    ASSERT_TRUE(empty.has_value()) << "no notification after the PDU time-out";
    EXPECT_EQ(Hex(*empty), Hex(kEmpty));

    sut.Signal(SIGTERM);
    bool stopOffer = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!stopOffer && std::chrono::steady_clock::now() < deadline) {
        const auto e = client.next_sd_entry(rk::com::someip::Entry_type::offer_service, 500ms);
        stopOffer = e && e->service_id == kAllWheelDrive && e->ttl == 0;
    }
    EXPECT_TRUE(stopOffer) << "no StopOffer (TTL 0) after SIGTERM";
    const auto status = sut.WaitForExit(10s);
    stopped = true;
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// ---- subscribers that restart or are gone ----

// Whether `take` takes one of the SOME/IP messages that reach `socket` within `limit`.
template <typename Take>
bool Awaited(Udp_socket& socket, std::chrono::milliseconds limit, Take take) {
    Bytes buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in6 from{};
        const std::size_t n = socket.receive(buffer, from, 20ms);
        const auto messages = rk::com::someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
        if (n == 0 || !messages) continue;
        for (const auto& m : *messages) {
            if (take(m, from)) return true;
        }
    }
    return false;
}

// The first SD entry of `type` (an Ack, a Subscribe) that reaches `socket` within `limit`, and its sender.
std::optional<rk::com::someip::Sd_entry> SdEntryAt(Udp_socket& socket, rk::com::someip::Entry_type type,
                                                   std::chrono::milliseconds limit, sockaddr_in6* sender = nullptr) {
    std::optional<rk::com::someip::Sd_entry> entry;
    Awaited(socket, limit, [&](const rk::com::someip::Message_view& m, const sockaddr_in6& from) {
        const auto sd = rk::com::someip::parse_sd_payload(m.payload);
        if (m.header.service_id != rk::com::someip::sd_service_id || !sd) return false;
        for (const auto& e : sd->entries) {
            if (e.type != static_cast<std::uint8_t>(type)) continue;
            if (sender != nullptr) *sender = from;
            entry = e;
            return true;
        }
        return false;
    });
    return entry;
}

// Whether a notification of AllWheelDrive reaches `socket` within `limit`.
bool NotifiedAt(Udp_socket& socket, std::chrono::milliseconds limit) {
    return Awaited(socket, limit, [](const rk::com::someip::Message_view& m, const sockaddr_in6&) {
        return m.header.service_id == kAllWheelDrive && m.header.method_id == kEvent;
    });
}

// One life of a subscriber on ::1 that ends without a word: from its SD port (0: a new one) a
// Subscribe of AllWheelDrive's event group with TTL 0xFFFFFF in its first message (session 1, the
// reboot flag), for a new event port. Whether it was Acked and served; the event port.
struct Life {
    bool acked{false};
    bool served{false};
    std::uint16_t event_port{0};
};
Life SubscriberLife(std::uint16_t sdPort) {
    Udp_socket sd;
    Udp_socket events;
    if (!sd.open("::1", sdPort) || !events.open("::1", 0)) return {};
    const auto message = test_common::SdMessage(
        {{test_common::SubscribeEntry(kAllWheelDrive, kEventgroup, rk::com::someip::ttl_infinite),
          test_common::EndpointOption("::1", events.local_port())}});
    if (!sd.send_to(test_common::SdDatagram(message, 1), rk::com::transport::make_address("::1", kSdPort))) return {};
    Life life;
    life.event_port = events.local_port();
    const auto ack = SdEntryAt(sd, rk::com::someip::Entry_type::subscribe_eventgroup_ack, 3s);
    life.acked = ack && ack->ttl > 0;
    life.served = life.acked && NotifiedAt(events, 3s);
    return life;
}

// A subscriber killed without a word and started again, six times, from the same SD port and from
// a new one each life; the probe stopped six times with SIGTERM and six times with SIGKILL: each
// life is Acked and served, and so is another local client at 59 of 60 tries, 15 after each. A
// restart of the SD port ends its earlier life's subscription; a Subscribe at the bound of ::1
// (four a group) tries the places held, and those whose endpoint is gone bounce and end, as do
// those a new value bounces at: after it, nothing goes to the event ports of the lives.
TEST_F(SomeipSystemTest, SubscribersThatRestartOrAreGoneHoldNoPlace) {
    Someip_client client("::1", kSdPort);
    ASSERT_TRUE(client.ok());
    const auto service = Find(client, kAllWheelDrive);
    ASSERT_TRUE(service.has_value());
    int tries = 0;
    int served = 0;
    const auto others = [&] {
        for (int i = 0; i < 15; ++i, ++tries) {
            Someip_client other("::1", kSdPort);
            if (other.subscribe(*service, kEventgroup, 30, 3s) && NextPayload(other, kAllWheelDrive, kEvent, 3s)) {
                ++served;
            }
            other.unsubscribe(*service, kEventgroup);
        }
    };
    std::uint16_t sdPort = 0;
    {
        Udp_socket free;
        ASSERT_TRUE(free.open("::1", 0));
        sdPort = free.local_port();
    }
    std::vector<std::uint16_t> gone;  // the event ports of the lives
    for (const std::uint16_t port : {sdPort, std::uint16_t{0}}) {
        SCOPED_TRACE(port == 0 ? "a new SD port each life" : "the same SD port each life");
        for (int life = 1; life <= 6; ++life) {
            const auto lived = SubscriberLife(port);
            EXPECT_TRUE(lived.acked) << "life " << life;
            EXPECT_TRUE(lived.served) << "life " << life;
            gone.push_back(lived.event_port);
        }
        others();
    }
    // A new value: those lives still held bounce it. Their ports, open again, hear nothing of the
    // next one; the live client hears both.
    ASSERT_TRUE(client.subscribe(*service, kEventgroup, 30, 3s));
    ASSERT_TRUE(NextPayload(client, kAllWheelDrive, kEvent, 3s));
    SendPdus(kPdu);
    EXPECT_TRUE(NextPayload(client, kAllWheelDrive, kEvent, 5s)) << "the live subscriber's value";
    std::this_thread::sleep_for(200ms);  // the value sent to every subscriber by now
    std::vector<std::unique_ptr<Udp_socket>> reopened;
    for (const auto port : gone) {
        reopened.push_back(std::make_unique<Udp_socket>());
        EXPECT_TRUE(reopened.back()->open("::1", port)) << "port " << port;
    }
    SendPdus("0x00010015:00002B0000000000");
    EXPECT_TRUE(NextPayload(client, kAllWheelDrive, kEvent, 5s)) << "the live subscriber's next value";
    for (std::size_t i = 0; i < reopened.size(); ++i) {
        EXPECT_FALSE(NotifiedAt(*reopened[i], i == 0 ? 300ms : 1ms)) << "port " << gone[i];
    }
    client.unsubscribe(*service, kEventgroup);

    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "the probe stopped by SIGTERM" : "the probe killed");
        for (int life = 1; life <= 6; ++life) {
            GatewayProcess probe(TSRO_SOMEIP_PROBE_PATH,
                                 {"--count", "0", "--timeout", "60000", "subscribe", "AllWheelDrive", "notifications"});
            EXPECT_TRUE(probe.WaitForLine(" 0x4001 0x8001 ", 10s)) << "life " << life << " not served";
            probe.Signal(signal);
            const auto status = probe.WaitForExit(5s);
            ASSERT_TRUE(status);
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
        }
        others();
    }
    std::printf("another local client: %d of %d tries Acked and served\n", served, tries);
    EXPECT_GE(served, tries - 1) << "tries of another local client Acked and served";
}

// The probe asks a TTL of 3 s that it renews every second, and ends its subscription when it is
// stopped by SIGINT or SIGTERM (then ends as the signal ends it): against an SD server of the test.
TEST(SomeipProbe, AsksATtlItRenewsAndEndsItsSubscriptionWhenStopped) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        Udp_socket server;
        ASSERT_TRUE(server.open("::1", 0));
        GatewayProcess probe(TSRO_SOMEIP_PROBE_PATH,
                             {"--port", std::to_string(server.local_port()), "--count", "0", "--timeout", "60000",
                              "subscribe", "AllWheelDrive", "notifications"});
        sockaddr_in6 from{};
        ASSERT_TRUE(SdEntryAt(server, rk::com::someip::Entry_type::find_service, 10s, &from));
        auto offer = test_common::OfferEntry(kAllWheelDrive, 3);
        ASSERT_TRUE(server.send_to(
            test_common::SdDatagram(test_common::SdMessage({{offer, test_common::EndpointOption("::1", 40999)}}), 1),
            from));
        std::uint16_t session = 1;
        const auto subscribed = [&] {
            const auto e = SdEntryAt(server, rk::com::someip::Entry_type::subscribe_eventgroup, 3s);
            if (!e) return std::optional<std::uint32_t>();
            if (e->ttl > 0) {
                auto ack = *e;
                ack.type = static_cast<std::uint8_t>(rk::com::someip::Entry_type::subscribe_eventgroup_ack);
                ack.index_first = ack.count_first = 0;
                rk::com::someip::Sd_message m;
                m.flags = rk::com::someip::sd_flag_reboot | rk::com::someip::sd_flag_unicast;
                m.entries.push_back(ack);
                server.send_to(test_common::SdDatagram(m, ++session), from);
            }
            return std::optional<std::uint32_t>(e->ttl);
        };
        EXPECT_EQ(subscribed(), std::optional<std::uint32_t>(3)) << "its Subscribe";
        if (signal == SIGTERM) {
            EXPECT_EQ(subscribed(), std::optional<std::uint32_t>(3)) << "its renewal";
        }
        probe.Signal(signal);
        EXPECT_EQ(subscribed(), std::optional<std::uint32_t>(0)) << "its StopSubscribe";
        const auto status = probe.WaitForExit(5s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "wait status " << *status;
    }
}

}  // namespace
