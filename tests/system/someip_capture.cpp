/*
 * Records SOME/IP traffic on the loopback interface with tshark while a test runs, then lets a
 * second tshark run decode the recording and checks the result frame by frame. Constructing the
 * capture either leaves tshark running and proven to see packets, or stores a reason to skip. The
 * test then produces its traffic and calls stop_and_dissect, which ends the recording and returns
 * the collected messages and service discovery entries. The steps share one temporary folder,
 * where the logs, the live summary and the capture file lie.
 */
#include "someip_capture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "tests/common/someip_sd.h"

// POSIX leaves it to the program to declare this; it is handed to posix_spawn so that tshark runs
// with the test's environment.
extern char** environ;

namespace system_test {

using namespace std::chrono_literals;

namespace {

constexpr const char* kTshark = "/usr/bin/tshark";

// A file that does not exist yet reads as an empty string, which lets the constructor poll for
// output that tshark has still to write.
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
    // getline drops an empty last part, so "a,b," would give two parts. Adding it back gives three
    // and keeps the column count right when a line ends in an empty field. An empty text still
    // gives no parts.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Base 0 accepts both notations in tshark's output: "0x8100" and "33024" give the same number. An
// empty text gives 0.
unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

// clang-format off
const char* kFields[] = {"frame.number",        "udp.srcport",      "udp.dstport",           "someip.serviceid", "someip.methodid",
                         "someip.messagetype",  "someip.returncode", "someipsd.entry.type",  "someipsd.entry.serviceid",
                         "someipsd.entry.ttl",  "_ws.malformed",     "_ws.expert.severity",   "_ws.expert.message"};
// clang-format on

// A well-formed FindService: sent until the capture shows a packet, it marks the start.
std::vector<std::uint8_t> Marker() {
    rk::com::someip::Sd_message find;
    find.flags = rk::com::someip::sd_flag_reboot | rk::com::someip::sd_flag_unicast;
    // The marker lands in the capture too. A find entry has type 0x00, so it shows up in frames,
    // messages and entry_types but does not touch offered or stop_offer.
    find.entries.push_back(rk::com::someip::find_service_entry(rk::com::someip::any_service));
    return test_common::SdDatagram(find);
}

}  // namespace

// The argument strings are taken by value because argv points into them, and they have to live
// until posix_spawn returns. The first one must be a full path, as PATH is not searched.
Child::Child(std::vector<std::string> args, const std::string& stdoutPath, const std::string& stderrPath) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With -1, running() reports false and signal() does nothing. The guard there matters, because
    // kill with pid -1 would reach every process the test may signal.
    if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

// Waiting after the SIGKILL collects the exit status, so no zombie is left behind.
Child::~Child() {
    if (running()) {
        kill(m_Pid, SIGKILL);
        wait(5s);
    }
}

// Also reaps the child: waitpid returns 0 while it lives and its pid once it has ended. The status
// is then stored and the pid is not used again, since the system may give it to another process.
bool Child::running() {
    if (m_Pid <= 0 || m_Status) return false;
    int status = 0;
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) m_Status = status;
    return !m_Status;
}

void Child::signal(int sig) const {
    if (m_Pid > 0 && !m_Status) kill(m_Pid, sig);
}

// Returns true as well for a child that never started.
bool Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return !running();
}

Someip_capture::Someip_capture(std::uint16_t sdPort, std::vector<std::uint16_t> servicePorts)
    : m_SdPort(sdPort), m_Ports(std::move(servicePorts)) {
    if (access(kTshark, X_OK) != 0) {
        m_Skip = "tshark is not installed";
        return;
    }
    try {
        m_Folder = std::make_unique<test_common::TempFolder>("tsro-wireshark");
    } catch (const std::runtime_error&) {
        m_Skip = "no temporary folder";
        return;
    }
    m_Dir = m_Folder->Path();
    // For the ports 30490 and 30501 this gives "udp port 30490 or udp port 30501".
    std::string filter = "udp port " + std::to_string(m_SdPort);
    for (const auto p : m_Ports) filter += " or udp port " + std::to_string(p);
    const std::string captureLog = m_Dir + "/capture.log";
    const std::string live = m_Dir + "/live.txt";
    // -P -l: a summary line per packet as it is captured, so the test knows when capturing runs.
    m_Capture.emplace(
        std::vector<std::string>{kTshark, "-i", "lo", "-f", filter, "-w", m_Dir + "/someip.pcapng", "-P", "-l"}, live,
        captureLog);
    const auto started = std::chrono::steady_clock::now();
    while (ReadFile(captureLog).find("Capturing on") == std::string::npos && m_Capture->running() &&
           std::chrono::steady_clock::now() - started < 15s) {
        std::this_thread::sleep_for(50ms);
    }
    // Both are checked again, because the loop also ends when tshark exits or the 15 s run out.
    if (!m_Capture->running() || ReadFile(captureLog).find("Capturing on") == std::string::npos) {
        m_Skip = "capturing on lo is not permitted here: " + ReadFile(captureLog);
        return;
    }
    // "Capturing on" can come before packets are seen.
    const auto marker = Marker();
    rk::com::transport::Someip_client sender("::1", m_SdPort);
    const auto to = rk::com::transport::make_address("::1", m_SdPort);
    // The 20 s count from the same start as the 15 s above, so at least about 5 s remain for the
    // markers.
    while (ReadFile(live).empty() && m_Capture->running() && std::chrono::steady_clock::now() - started < 20s) {
        sender.send_raw(marker, to);
        std::this_thread::sleep_for(100ms);
    }
    if (ReadFile(live).empty()) m_Skip = "the capture on lo sees no packets: " + ReadFile(captureLog);
}

Someip_capture::~Someip_capture() {
    // Ends tshark before the folder it writes to can go away.
    m_Capture.reset();
    // The capture stays for a look in Wireshark when the test fails.
    if (m_Folder && ::testing::Test::HasFailure()) {
        m_Folder->Keep();
        std::printf("capture kept in %s\n", m_Dir.c_str());
    }
}

Dissected Someip_capture::stop_and_dissect() {
    Dissected d;
    if (!m_Capture) return d;
    // Let the last datagrams reach the file before the capture stops.
    std::this_thread::sleep_for(500ms);
    // tshark finishes its capture file on SIGINT; the SIGKILL of the destructor would give it no
    // chance to.
    m_Capture->signal(SIGINT);
    EXPECT_TRUE(m_Capture->wait(10s)) << ReadFile(m_Dir + "/capture.log");
    // Wireshark 4.0 registers SOME/IP on no UDP port by default: every port is declared. SD is
    // then found by its message id 0xFFFF8100.
    std::string command = std::string(kTshark) + " -n -r " + m_Dir +
                          "/someip.pcapng -d udp.port==" + std::to_string(m_SdPort) + ",someip";
    for (const auto p : m_Ports) command += " -d udp.port==" + std::to_string(p) + ",someip";
    // One datagram can carry several messages or entries, so a field lists all its occurrences, as
    // in "1,2", and is split at the commas below.
    command += " -T fields -E separator=/t -E occurrence=a -E aggregator=,";
    // The order of kFields fixes the columns: c[3] is the service id and c[12] the expert message.
    // A field added in the middle shifts the indexes below.
    for (const char* f : kFields) command += std::string(" -e ") + f;
    command += " 2>" + m_Dir + "/dissect.log";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return d;
    char line[65536];
    while (std::fgets(line, sizeof line, out) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const auto c = Split(text, '\t');
        if (c.size() < std::size(kFields)) continue;
        ++d.frames;
        SCOPED_TRACE("frame " + c[0]);
        const auto service = Split(c[3], ','), method = Split(c[4], ','), type = Split(c[5], ','),
                   code = Split(c[6], ','), entryType = Split(c[7], ','), entryService = Split(c[8], ','),
                   entryTtl = Split(c[9], ',');
        EXPECT_TRUE(c[10].empty()) << "malformed: " << c[12];
        for (const auto& severity : Split(c[11], ',')) {
            // 0x00800000 is the error level; notes and chats are allowed.
            EXPECT_LT(Number(severity), 0x00800000UL) << "expert: " << c[12];
        }
        if (service.empty()) {
            ADD_FAILURE() << "not decoded as SOME/IP";
            continue;
        }
        // The four lists are read with one index below, so they must be equally long.
        if (service.size() != method.size() || service.size() != type.size() || service.size() != code.size()) {
            ADD_FAILURE() << "a message's header fields are not all decoded";
            continue;
        }
        for (std::size_t i = 0; i < service.size(); ++i) {
            d.messages.emplace(Number(service[i]), Number(method[i]), Number(type[i]), Number(code[i]));
        }
        if (Number(c[1]) == m_SdPort || Number(c[2]) == m_SdPort) {
            EXPECT_EQ(Number(service[0]), 0xFFFFUL);
            EXPECT_EQ(Number(method[0]), 0x8100UL);
            EXPECT_FALSE(entryType.empty()) << "SD entries not decoded";
            EXPECT_EQ(entryType.size(), entryTtl.size());
            EXPECT_EQ(entryType.size(), entryService.size());
        }
        for (std::size_t i = 0; i < entryType.size() && i < entryTtl.size() && i < entryService.size(); ++i) {
            const auto t = Number(entryType[i]);
            d.entry_types.insert(t);
            // An offer with a TTL of 0 withdraws the service. Types "1,1" with TTLs "3,0" put the
            // first service into offered and set stop_offer for the second. A service offered
            // earlier stays in offered after its withdrawal.
            if (t == 0x01 && Number(entryTtl[i]) > 0) d.offered.insert(Number(entryService[i]));
            if (t == 0x01 && Number(entryTtl[i]) == 0) d.stop_offer = true;
        }
    }
    pclose(out);
    // Read after pclose, which waits for the command to end, so the log is complete.
    d.log = ReadFile(m_Dir + "/dissect.log");
    return d;
}

}  // namespace system_test
