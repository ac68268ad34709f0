// The SOME/IP side of the real process, seen by a client on [::1]: discovery of every deployed
// service, a received PDU reaching a subscriber and a Get, the PDU time-out, and StopOffer on
// SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using rk::com::transport::Found_service;
using rk::com::transport::Someip_client;
using system_test::GatewayProcess;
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

// The next notification of `event` of `service`, skipping others; nothing on time-out.
std::optional<Bytes> NextPayload(Someip_client& client, std::uint16_t event, std::chrono::milliseconds limit,
                                 std::uint16_t service = kAllWheelDrive) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto n = client.next_notification(std::max(left, 1ms));
        if (n && n->service_id == service && n->event_id == event) return n->payload;
    }
    return std::nullopt;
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

    // ---- Vehicle status services ----
    {
        // energy on the wire: the PDU's value, then one empty value when PDU 17 stops (250 ms).
        Someip_client client("::1", kSdPort);
        ASSERT_TRUE(client.ok());
        const auto hvb = Find(client, kHighVoltageBattery);
        ASSERT_TRUE(hvb.has_value());
        ASSERT_TRUE(client.subscribe(*hvb, 0x0001, 30, 5s));
        const auto initial = NextPayload(client, 0x8001, 5s, kHighVoltageBattery);
        ASSERT_TRUE(initial.has_value());
        EXPECT_EQ(Hex(*initial), Hex(kEmpty));
        SendPdus(kBms05);
        const auto energy = NextPayload(client, 0x8001, 5s, kHighVoltageBattery);
        ASSERT_TRUE(energy.has_value());
        EXPECT_EQ(Hex(*energy), kEnergyHex);
        const auto gone = NextPayload(client, 0x8001, 5s, kHighVoltageBattery);
        ASSERT_TRUE(gone.has_value()) << "no empty value after PDU 17 stopped";
        EXPECT_EQ(Hex(*gone), Hex(kEmpty));
        EXPECT_FALSE(NextPayload(client, 0x8001, 700ms, kHighVoltageBattery).has_value()) << "one empty value";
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
    const auto initial = NextPayload(client, kEvent, 5s);
    ASSERT_TRUE(initial.has_value()) << "the current value follows the Ack";
    EXPECT_EQ(Hex(*initial), Hex(kEmpty));

    const std::string command = std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto received = NextPayload(client, kEvent, 5s);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(Hex(*received), Hex(kValue));

    const auto reply = client.request(*service, kGet, {}, 5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->message_type, static_cast<std::uint8_t>(rk::com::someip::Message_type::response));
    EXPECT_EQ(reply->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::ok));
    EXPECT_EQ(Hex(reply->payload), Hex(kValue));

    // The PDU is supervised with 2.5 s; nothing else is sent, so it times out.
    const auto empty = NextPayload(client, kEvent, 10s);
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

}  // namespace
