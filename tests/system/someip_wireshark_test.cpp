// Interoperability with an independent SOME/IP implementation: the loopback traffic of a full run
// against the real gateway (find, subscribe, notifications, Get, a Set answered with an error, the
// PDU time-out's empty value, StopOffer at SIGTERM) is captured and decoded by Wireshark's own
// SOME/IP and SOME/IP-SD dissectors, which must find every message well-formed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using rk::com::transport::Someip_client;
using system_test::GatewayProcess;

constexpr const char* kTshark = "/usr/bin/tshark";
constexpr std::uint16_t kAllWheelDrive = 0x4001;
const std::string kPdu = "0x00010015:00002A0000000000";
const rk::com::someip::Network_deployment& kNet = rk::com::someip::network();

// A child process with its stdout and stderr in files; killed when still running at the end.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& stdoutPath, const std::string& stderrPath) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (running()) {
            kill(m_Pid, SIGKILL);
            wait(5s);
        }
    }
    bool running() {
        if (m_Pid <= 0 || m_Status) return false;
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) m_Status = status;
        return !m_Status;
    }
    void signal(int sig) const {
        if (m_Pid > 0 && !m_Status) kill(m_Pid, sig);
    }
    bool wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        return !running();
    }

private:
    pid_t m_Pid{-1};
    std::optional<int> m_Status;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

// One captured frame as the dissectors saw it; multi-valued fields hold one value per message
// or entry.
struct Frame {
    std::string number;
    unsigned long src_port{0};
    unsigned long dst_port{0};
    std::vector<std::string> service, method, type, code, entry_type, entry_service, entry_ttl;
    std::string malformed, expert_severity, expert_message;
};

// clang-format off
const char* kFields[] = {"frame.number",        "udp.srcport",      "udp.dstport",           "someip.serviceid", "someip.methodid",
                         "someip.messagetype",  "someip.returncode", "someipsd.entry.type",  "someipsd.entry.serviceid",
                         "someipsd.entry.ttl",  "_ws.malformed",     "_ws.expert.severity",   "_ws.expert.message"};
// clang-format on

std::vector<Frame> Dissect(const std::string& pcap, const std::string& errPath) {
    // Wireshark 4.0 registers SOME/IP on no UDP port by default: both ports are declared. SD is
    // then found by its message id 0xFFFF8100.
    std::string command = std::string(kTshark) + " -n -r " + pcap + " -d udp.port==" + std::to_string(kNet.sd_port) +
                          ",someip -d udp.port==" + std::to_string(kNet.service_port) +
                          ",someip -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    for (const char* f : kFields) command += std::string(" -e ") + f;
    command += " 2>" + errPath;
    std::vector<Frame> frames;
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return frames;
    char line[65536];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const auto c = Split(text, '\t');
        if (c.size() < std::size(kFields)) continue;
        Frame f;
        f.number = c[0];
        f.src_port = Number(c[1]);
        f.dst_port = Number(c[2]);
        f.service = Split(c[3], ',');
        f.method = Split(c[4], ',');
        f.type = Split(c[5], ',');
        f.code = Split(c[6], ',');
        f.entry_type = Split(c[7], ',');
        f.entry_service = Split(c[8], ',');
        f.entry_ttl = Split(c[9], ',');
        f.malformed = c[10];
        f.expert_severity = c[11];
        f.expert_message = c[12];
        frames.push_back(std::move(f));
    }
    pclose(out);
    return frames;
}

// Waits for the next notification of a service's event (AllWheelDrive's by default) and returns
// its payload.
std::optional<std::vector<std::uint8_t>> NextPayload(Someip_client& client, std::chrono::milliseconds limit,
                                                     std::uint16_t service = kAllWheelDrive,
                                                     std::uint16_t event = 0x8001) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto n = client.next_notification(std::max(left, 1ms));
        if (n && n->service_id == service && n->event_id == event) return n->payload;
    }
    return std::nullopt;
}

// Besides AllWheelDrive's run: one field (name, field index) per service, subscribed and read.
const std::pair<const char*, std::size_t> kMoreFields[] = {
    {"HighVoltageBattery", 3},          // temperatureMeasurements
    {"ObdInformation", 1},              // settings
    {"OperationalSensorData", 1},       // sensorData
    {"LaneMarkings", 0},                // lines
    {"ManeuverAssist", 0},              // notifications
    {"TirednessDetection", 0},          // notifications
    {"TrafficSignAssist", 0},           // trafficSignNotifications
    {"ParkAssist", 0},                  // notifications
    {"ParkingCoordinator", 0},          // notifications
    {"RearCrossTrafficAlert", 0},       // notifications
    {"RearRadarSystem", 0},             // accusticWarnings
    {"SideAssist", 4},                  // relevantRearRadarObjects
    {"SmartChargingStatisticSync", 1},  // chargingExtendedInformations
    {"TimemasterSynch", 5},             // time
    {"ParkDistanceControl", 0},         // accusticWarnings
    {"RollingAbility", 1},              // switchControls
    {"TopviewSetup", 1},                // cameraProperties
    {"TrailerAssist", 0},               // notifications
    {"TrailerHitchAssist", 0},          // notifications
    {"RouteBasedConsumption", 1},       // consumptionValues
};

TEST(SomeipWireshark, EveryMessageOfARunDecodesCleanlyInWiresharksDissectors) {
    if (access(kTshark, X_OK) != 0) GTEST_SKIP() << "tshark is not installed";
    char dir[] = "/tmp/tsro-wireshark-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The capture stays for a look in Wireshark when the test fails.
    struct Cleanup {
        std::string path;
        ~Cleanup() {
            if (::testing::Test::HasFailure()) {
                std::printf("capture kept in %s\n", path.c_str());
            } else {
                std::filesystem::remove_all(path);
            }
        }
    } cleanup{dir};
    const std::string pcap = std::string(dir) + "/someip.pcapng";
    const std::string captureLog = std::string(dir) + "/capture.log";
    const std::string filter =
        "udp port " + std::to_string(kNet.sd_port) + " or udp port " + std::to_string(kNet.service_port);
    const std::string live = std::string(dir) + "/live.txt";
    // -P -l: a summary line per packet as it is captured, so the test knows when capturing runs.
    Child capture({kTshark, "-i", "lo", "-f", filter, "-w", pcap, "-P", "-l"}, live, captureLog);
    const auto started = std::chrono::steady_clock::now();
    while (ReadFile(captureLog).find("Capturing on") == std::string::npos && capture.running() &&
           std::chrono::steady_clock::now() - started < 15s) {
        std::this_thread::sleep_for(50ms);
    }
    if (!capture.running() || ReadFile(captureLog).find("Capturing on") == std::string::npos) {
        GTEST_SKIP() << "capturing on lo is not permitted here: " << ReadFile(captureLog);
    }
    // The message can come before packets are seen: a well-formed FindService, sent until the
    // capture shows it, marks the start.
    {
        rk::com::someip::Sd_message find;
        rk::com::someip::Sd_entry e;
        e.type = static_cast<std::uint8_t>(rk::com::someip::Entry_type::find_service);
        e.service_id = kAllWheelDrive;
        e.instance_id = rk::com::someip::any_instance;
        e.major_version = rk::com::someip::any_major;
        e.minor_version = rk::com::someip::any_minor;
        e.ttl = 3;
        find.flags = rk::com::someip::sd_flag_reboot | rk::com::someip::sd_flag_unicast;
        find.entries.push_back(e);
        rk::com::someip::Header h;
        h.service_id = rk::com::someip::sd_service_id;
        h.method_id = rk::com::someip::sd_method_id;
        h.session_id = 1;
        h.interface_version = 1;
        h.message_type = static_cast<std::uint8_t>(rk::com::someip::Message_type::notification);
        const auto marker = rk::com::someip::encode_message(h, rk::com::someip::encode_sd_payload(find));
        Someip_client sender("::1", kNet.sd_port);
        const auto to = rk::com::transport::make_address("::1", kNet.sd_port);
        while (ReadFile(live).empty() && capture.running() && std::chrono::steady_clock::now() - started < 20s) {
            sender.send_raw(marker, to);
            std::this_thread::sleep_for(100ms);
        }
        if (ReadFile(live).empty()) GTEST_SKIP() << "the capture on lo sees no packets: " << ReadFile(captureLog);
    }

    const auto* awd = rk::com::someip::find_service_by_name("AllWheelDrive");
    ASSERT_NE(awd, nullptr);
    const auto& field = awd->fields[0];
    // (service, method, message type, return code) of the messages the run sends.
    std::set<std::tuple<unsigned long, unsigned long, unsigned long, unsigned long>> expected{
        {0xFFFF, 0x8100, 0x02, 0x00},                   // SD
        {kAllWheelDrive, field.event_id, 0x02, 0x00},   // notification
        {kAllWheelDrive, field.getter_id, 0x00, 0x00},  // Get REQUEST
        {kAllWheelDrive, field.getter_id, 0x80, 0x00},  // its RESPONSE, E_OK
        {kAllWheelDrive, field.setter_id, 0x00, 0x00},  // Set REQUEST
        {kAllWheelDrive, field.setter_id, 0x81, 0x03},  // ERROR, E_UNKNOWN_METHOD
    };
    const auto* bn = rk::com::someip::find_service_by_name("BasicNotification");
    ASSERT_NE(bn, nullptr);
    const auto* airbag = bn->field_by_name("airbagNotifications");
    ASSERT_NE(airbag, nullptr);
    {
        GatewayProcess sut{TSRO_GATEWAY_PATH};
        ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 15s));
        Someip_client client("::1", kNet.sd_port);
        ASSERT_TRUE(client.ok());
        for (const auto& s : rk::com::someip::services()) {
            ASSERT_TRUE(client.find(s.service_id, rk::com::someip::any_instance, 10s)) << s.service_id_text;
        }
        const auto service = client.find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(service);
        ASSERT_TRUE(client.subscribe(*service, field.eventgroup_id, 30, 5s));
        ASSERT_TRUE(NextPayload(client, 5s)) << "initial value";
        // BasicNotification's airbag records: PDU 23 "Airbag_01" goes in the same datagram.
        const auto notes = client.find(bn->service_id, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(notes);
        ASSERT_TRUE(client.subscribe(*notes, airbag->eventgroup_id, 30, 5s));
        ASSERT_EQ(
            std::system((std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu + " 0x00010005:2211000000002000").c_str()), 0);
        ASSERT_TRUE(NextPayload(client, 5s)) << "value of the PDU";
        const auto records = client.request(*notes, airbag->getter_id, {}, 5s);
        ASSERT_TRUE(records);
        EXPECT_EQ(records->return_code, 0x00);
        const auto get = client.request(*service, field.getter_id, {}, 5s);
        ASSERT_TRUE(get);
        EXPECT_EQ(get->return_code, 0x00);
        const auto set = client.request(*service, field.setter_id, {0x00, 0x00, 0x00, 0x00}, 5s);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
        ASSERT_TRUE(NextPayload(client, 10s)) << "empty value after the PDU time-out";
        // One field of each of these services, subscribed and read.
        for (const auto& [name, index] : kMoreFields) {
            const auto* other = rk::com::someip::find_service_by_name(name);
            ASSERT_NE(other, nullptr) << name;
            const auto& f = other->fields[index];
            const auto found = client.find(other->service_id, rk::com::someip::any_instance, 10s);
            ASSERT_TRUE(found) << name;
            ASSERT_TRUE(client.subscribe(*found, f.eventgroup_id, 30, 5s)) << name;
            ASSERT_TRUE(NextPayload(client, 5s, other->service_id, f.event_id)) << name << ": initial value";
            const auto reply = client.request(*found, f.getter_id, {}, 5s);
            ASSERT_TRUE(reply) << name;
            EXPECT_EQ(reply->return_code, 0x00) << name;
            expected.insert({other->service_id, f.event_id, 0x02, 0x00});
            expected.insert({other->service_id, f.getter_id, 0x00, 0x00});
            expected.insert({other->service_id, f.getter_id, 0x80, 0x00});
        }
        // Sets on a Set-only field: one answered with the value, one malformed.
        const auto* tms = rk::com::someip::find_service_by_name("TimemasterSynch");
        ASSERT_NE(tms, nullptr);
        const auto* offset = tms->field_by_name("customerTimeOffset");
        ASSERT_NE(offset, nullptr);
        const auto timemaster = client.find(tms->service_id, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(timemaster);
        const std::vector<std::uint8_t> sequenceNr7 = {0, 0, 0, 0x10, 0,    0,    0, 0x0C, 0x20, 0x00,
                                                       0, 0, 0, 0x01, 0x20, 0x01, 0, 0,    0,    0x07};
        const auto accepted = client.request(*timemaster, offset->setter_id, sequenceNr7, 5s);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->return_code, 0x00);
        const auto refused = client.request(*timemaster, offset->setter_id, {0, 0, 0, 0x10, 0, 0, 0}, 5s);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::malformed_message));
        expected.insert({tms->service_id, offset->setter_id, 0x00, 0x00});
        expected.insert({tms->service_id, offset->setter_id, 0x80, 0x00});
        expected.insert({tms->service_id, offset->setter_id, 0x81, 0x09});
        {
            // A Set on a Set-only field (TopviewSetup cameraConfigurations: camera 2 on).
            const auto* topview = rk::com::someip::find_service_by_name("TopviewSetup");
            ASSERT_NE(topview, nullptr);
            const auto found = client.find(topview->service_id, rk::com::someip::any_instance, 10s);
            ASSERT_TRUE(found);
            const std::vector<std::uint8_t> camera{0, 0, 0, 0x0D, 0, 0, 0, 9, 0x20, 0, 0, 0, 0, 2, 0, 1, 1};
            const auto reply = client.request(*found, topview->fields[0].setter_id, camera, 5s);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->return_code, 0x00);
            EXPECT_EQ(reply->payload, camera);
            expected.insert({topview->service_id, topview->fields[0].setter_id, 0x00, 0x00});
            expected.insert({topview->service_id, topview->fields[0].setter_id, 0x80, 0x00});
        }
        sut.Signal(SIGTERM);
        bool stopOffer = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!stopOffer && std::chrono::steady_clock::now() < deadline) {
            const auto e = client.next_sd_entry(rk::com::someip::Entry_type::offer_service, 500ms);
            stopOffer = e && e->ttl == 0;
        }
        ASSERT_TRUE(stopOffer);
        ASSERT_TRUE(sut.WaitForExit(10s));
    }
    // Let the last datagrams reach the file before the capture stops.
    std::this_thread::sleep_for(500ms);
    capture.signal(SIGINT);
    ASSERT_TRUE(capture.wait(10s)) << ReadFile(captureLog);

    const auto frames = Dissect(pcap, std::string(dir) + "/dissect.log");
    ASSERT_GT(frames.size(), 10U) << ReadFile(std::string(dir) + "/dissect.log");

    // (service, method, message type, return code) of every message; SD entry types and TTLs.
    std::set<std::tuple<unsigned long, unsigned long, unsigned long, unsigned long>> messages;
    std::set<unsigned long> entryTypes, offered;
    bool stopOfferSeen = false;
    for (const auto& f : frames) {
        SCOPED_TRACE("frame " + f.number);
        EXPECT_TRUE(f.malformed.empty()) << "malformed: " << f.expert_message;
        for (const auto& severity : Split(f.expert_severity, ',')) {
            // 0x00800000 is the error level; notes and chats are allowed.
            EXPECT_LT(Number(severity), 0x00800000UL) << "expert: " << f.expert_message;
        }
        ASSERT_FALSE(f.service.empty()) << "not decoded as SOME/IP";
        ASSERT_EQ(f.service.size(), f.method.size());
        ASSERT_EQ(f.service.size(), f.type.size());
        ASSERT_EQ(f.service.size(), f.code.size());
        for (std::size_t i = 0; i < f.service.size(); ++i) {
            messages.emplace(Number(f.service[i]), Number(f.method[i]), Number(f.type[i]), Number(f.code[i]));
        }
        if (f.src_port == kNet.sd_port || f.dst_port == kNet.sd_port) {
            EXPECT_EQ(Number(f.service[0]), 0xFFFFUL);
            EXPECT_EQ(Number(f.method[0]), 0x8100UL);
            ASSERT_FALSE(f.entry_type.empty()) << "SD entries not decoded";
            ASSERT_EQ(f.entry_type.size(), f.entry_ttl.size());
            ASSERT_EQ(f.entry_type.size(), f.entry_service.size());
        }
        for (std::size_t i = 0; i < f.entry_type.size() && i < f.entry_ttl.size() && i < f.entry_service.size(); ++i) {
            const auto type = Number(f.entry_type[i]);
            entryTypes.insert(type);
            if (type == 0x01 && Number(f.entry_ttl[i]) > 0) offered.insert(Number(f.entry_service[i]));
            if (type == 0x01 && Number(f.entry_ttl[i]) == 0) stopOfferSeen = true;
        }
    }
    for (const auto& s : rk::com::someip::services()) {
        EXPECT_TRUE(offered.count(s.service_id)) << "no OfferService decoded for " << s.service_id_text;
    }
    EXPECT_EQ(entryTypes, (std::set<unsigned long>{0x00, 0x01, 0x06, 0x07})) << "Find, Offer, Subscribe, Ack";
    EXPECT_TRUE(stopOfferSeen);
    expected.insert({bn->service_id, airbag->event_id, 0x02, 0x00});
    expected.insert({bn->service_id, airbag->getter_id, 0x00, 0x00});
    expected.insert({bn->service_id, airbag->getter_id, 0x80, 0x00});
    EXPECT_EQ(messages, expected);
}

}  // namespace
