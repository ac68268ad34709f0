// The SOME/IP side of the real process, seen by a client on [::1]: discovery of every service of
// the deployment table, received PDUs reaching subscribers and Gets, PDU time-outs, and StopOffer
// on SIGTERM.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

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

// The next notification of `event`, skipping others; nothing on time-out.
std::optional<Bytes> NextPayload(Someip_client& client, std::uint16_t event, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto n = client.next_notification(std::max(left, 1ms));
        if (n && n->service_id == kAllWheelDrive && n->event_id == event) return n->payload;
    }
    return std::nullopt;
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

TEST_F(SomeipSystemTest, FindsEveryServiceOfTheDeploymentTable) {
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
