// A start that cannot serve fails and says why: its command line, ports that others hold,
// settings files that cannot be used; and a start that can serve warns of nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gateway_process.h"
#include "network_namespace.h"
#include "tests/common/http_client.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

// A failed start ends soon: well within this, also under AddressSanitizer on a loaded machine.
constexpr auto kFailedStartLimit = 15s;

// The exit code of a process that ended within `limit`; nothing when it did not end or was killed.
std::optional<int> ExitCode(GatewayProcess& process, std::chrono::milliseconds limit) {
    const auto status = process.WaitForExit(limit);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
}

// The gateway's own log lines (the usage and the sanitizers' reports are not).
std::vector<std::string> LogLines(GatewayProcess& process) {
    std::vector<std::string> lines;
    for (const auto& line : process.Lines()) {
        if (line.find(" Tsro ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

bool WarnsOrFails(const std::string& line) {
    return line.find(" warn ") != std::string::npos || line.find(" error ") != std::string::npos;
}

// A failed start's log: its cause, then main's error line, and between them no warning or error,
// so that what went wrong is what a reader finds last (what the teardown has to say is info).
void ExpectTheCauseThenMainsLine(GatewayProcess& process, const std::string& cause, const std::string& ending) {
    const auto lines = LogLines(process);
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find(cause) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << "no line: " << cause;
    for (++at; at < lines.size() && lines[at].find(ending) == std::string::npos; ++at) {
        EXPECT_FALSE(WarnsOrFails(lines[at])) << lines[at];
    }
    ASSERT_LT(at, lines.size()) << "no line after it: " << ending;
}

struct CommandLineCase {
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // a line of what it prints
};

// Nothing starts for an argument: no line of the log, so no port was bound.
TEST(StartUpTest, TheCommandLineIsAnsweredWithoutStartingAnything) {
    const CommandLineCase cases[] = {
        {{"--help"}, 0, "Usage: tsro-gateway [-h | --help | --version]"},
        {{"-h"}, 0, "Exit codes: 0 stopped in order; 1 the start failed"},
        {{"--version"}, 0, "Tessaroline 5.17.0"},
        {{"--bogus-flag"}, 2, "tsro-gateway: unknown argument: --bogus-flag"},
        {{"--help", "extra"}, 2, "tsro-gateway: unknown argument: extra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
        GatewayProcess sut(TSRO_GATEWAY_PATH, c.args);
        EXPECT_EQ(ExitCode(sut, 5s), c.exitCode);
        EXPECT_GE(sut.Find(c.output), 0);
        if (c.exitCode == 2) {
            EXPECT_GE(sut.Find("Usage: tsro-gateway"), 0) << "the usage follows";
        }
        EXPECT_TRUE(LogLines(sut).empty()) << LogLines(sut).front();
    }
}

// One gateway starts without a warning or an error; a second beside it cannot bind the SD port
// and ends at once with exit code 1, naming the port and the system's reason, while the first
// goes on serving.
TEST(StartUpTest, AStartWarnsOfNothingAndASecondGatewayBesideItFailsNamingThePortAndWhy) {
    GatewayProcess first(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(first.WaitForLine("All TeKa services are provided", 30s));
    ASSERT_TRUE(first.WaitForLine("TcpIp_MainFunction thread started", 10s)) << "the tunnel is bound";
    for (const auto& line : first.Lines()) {
        EXPECT_EQ(line.find(" warn "), std::string::npos) << line;
        EXPECT_EQ(line.find(" error "), std::string::npos) << line;
    }

    GatewayProcess second(TSRO_GATEWAY_PATH);
    EXPECT_EQ(ExitCode(second, kFailedStartLimit), 1);
    EXPECT_GE(second.Find("RCOM error SOME/IP: cannot bind ::1 30490 Address already in use"), 0);
    EXPECT_GE(
        second.Find("MAIN error System Error in Tessaroline: SOME/IP transport not started: Address already in use"),
        0);
    EXPECT_LT(second.Find("All SOME/IP services offered"), 0) << "nothing is offered";
    EXPECT_TRUE(second.SanitizerReports().empty());

    EXPECT_NE(test_common::HttpGet(8780, "/AuthenticTime").find("\"versions\":[\"0.1.0\"]"), std::string::npos)
        << "the first still serves";
    first.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(first, 10s), 0);
    // An orderly stop keeps its lines at their levels (only a failed start's teardown is quiet).
    EXPECT_GE(first.Find("TCP warn TcpIp_DeInit socket already closed"), 0);
    EXPECT_GE(first.Find(": server was not found or subscribed to or already destroyed!"), 0);
    EXPECT_LT(first.Find("FMon info Client"), 0);
}

// A socket of [::1]:port that another process holds: UDP bound, or TCP listening.
class HeldPort {
public:
    HeldPort(int type, std::uint16_t port) : m_Fd(::socket(AF_INET6, type | SOCK_CLOEXEC, 0)) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        // A TCP port may still be in TIME_WAIT from the gateway before; a listener is what holds it.
        const int on = 1;
        m_Held = m_Fd >= 0 &&
                 (type != SOCK_STREAM || ::setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
                 ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 (type != SOCK_STREAM || ::listen(m_Fd, 1) == 0);
    }
    ~HeldPort() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool Held() const { return m_Held; }

private:
    int m_Fd;
    bool m_Held = false;
};

// Any process on the service port or the REST port fails the start the same way, in one line for
// the port however many services share it.
TEST(StartUpTest, APortThatAnotherProcessHoldsFailsTheStartNamingThePortAndWhy) {
    const struct {
        const char* name;
        int type;
        std::uint16_t port;
        const char* line;
        const char* ending;
    } cases[] = {
        {"SOME/IP service port", SOCK_DGRAM, 30501, "RCOM error SOME/IP: cannot bind ::1 30501 Address already in use",
         "System Error in Tessaroline: SOME/IP transport not started: Address already in use"},
        {"REST port", SOCK_STREAM, 8780, "TEKA error REST listener cannot bind to ::1 8780 Address already in use",
         "System Error in Tessaroline: REST server cruise_control not started: Address already in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeldPort held(c.type, c.port);
        ASSERT_TRUE(held.Held());
        GatewayProcess sut(TSRO_GATEWAY_PATH);
        EXPECT_EQ(ExitCode(sut, kFailedStartLimit), 1);
        ExpectTheCauseThenMainsLine(sut, c.line, std::string("MAIN error ") + c.ending);
        std::size_t naming = 0;
        for (const auto& line : LogLines(sut)) {
            naming += WarnsOrFails(line) && line.find(std::to_string(c.port)) != std::string::npos ? 1U : 0U;
        }
        EXPECT_EQ(naming, 1U) << "one line for the port";
        EXPECT_LT(sut.Find("All TeKa services are provided"), 0);
        EXPECT_TRUE(sut.SanitizerReports().empty());
    }
}

// A settings file of the test's own settings folder, removed at the end; with `linkTo`, a
// symbolic link to that path in place of the content.
class SettingsFile {
public:
    SettingsFile(const std::string& name, const std::string& content, const char* linkTo = nullptr)
        : m_Path(std::string(system_test::kSettingsFolder) + "/" + name) {
        if (linkTo != nullptr) {
            EXPECT_EQ(::symlink(linkTo, m_Path.c_str()), 0) << m_Path;
        } else {
            std::ofstream(m_Path, std::ios::binary) << content;
        }
    }
    ~SettingsFile() { std::remove(m_Path.c_str()); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// A settings file that is there is used or the start fails: exit code 1, a line that names the
// file and what is wrong, and the service it belongs to not started.
TEST(StartUpTest, ASettingsFileThatCannotBeUsedFailsTheStartNamingTheFileAndWhy) {
    if (!system_test::OwnSettingsFolder()) {
        GTEST_SKIP() << "needs a mount namespace beside the test's own network namespace";
    }
    const struct {
        const char* name;
        const char* content;
        const char* problem;
        const char* linkTo = nullptr;
    } cases[] = {
        {"not JSON", "{\"address\": \"::1\",\n \"port\" 8781}",
         "is not JSON: parse error at line 2, column 12: syntax error while parsing object separator"},
        {"no address", R"({"address": "gateway.local"})", R"(address "gateway.local" is not a numeric IP address)"},
        {"port out of range", R"({"port": 99999})", "port 99999 is not a whole number from 1 to 65535"},
        {"port not a number", R"({"port": "abc"})", R"(port "abc" is not a whole number from 1 to 65535)"},
        {"a link to no file", "", R"(cannot be read: No such file or directory, a symbolic link to "/nowhere.json")",
         "/nowhere.json"},
        {"multicast", R"({"address": "224.0.0.1"})",
         R"(address "224.0.0.1" is a multicast address, which no client can connect to)"},
        {"broadcast", R"({"address": "255.255.255.255"})",
         R"(address "255.255.255.255" is a broadcast address, which no client can connect to)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsFile file("cruise_control_conf.json", c.content, c.linkTo);
        GatewayProcess sut(TSRO_GATEWAY_PATH);
        EXPECT_EQ(ExitCode(sut, kFailedStartLimit), 1);
        ExpectTheCauseThenMainsLine(sut,
                                    "TEKA error REST configuration file unusable: " + file.Path() + " " + c.problem,
                                    "MAIN error Exception in Tessaroline: REST server cruise_control not started: its "
                                    "configuration file is unusable");
        EXPECT_LT(sut.Find("REST server cruise_control serving"), 0);
        EXPECT_TRUE(sut.SanitizerReports().empty());
    }
}

// The listeners are one per address, however it is written: 0:0:0:0:0:0:0:1 is ::1, which the
// other services listen on by default. A wildcard address beside them on their port is refused in
// one line that names both services' settings files and the port, whichever of them starts first.
TEST(StartUpTest, OneAddressWrittenTwoWaysIsOneListenerAndAWildcardBesideItFailsNamingBothFiles) {
    if (!system_test::OwnSettingsFolder()) {
        GTEST_SKIP() << "needs a mount namespace beside the test's own network namespace";
    }
    const std::string folder = std::string(system_test::kSettingsFolder) + "/";
    {
        const SettingsFile file("cruise_control_conf.json", R"({"address": "0:0:0:0:0:0:0:1"})");
        GatewayProcess sut(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 30s));
        for (const auto& line : LogLines(sut)) EXPECT_FALSE(WarnsOrFails(line)) << line;
        EXPECT_NE(test_common::HttpGet(8780, "/CruiseControl").find("\"versions\""), std::string::npos);
        sut.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(sut, 10s), 0);
    }
    const struct {
        const char* wildcardIn;
        const char* line;
        const char* ending;
    } cases[] = {
        // cruise_control starts first: driving_range, on the defaults, is the one refused.
        {"cruise_control",
         "TEKA error REST listener cannot bind to ::1 8780 for {folder}driving_range_conf.json: the listener on :: "
         "8780 for {folder}cruise_control_conf.json takes that port on every address",
         "REST server driving_range not started: Address already in use"},
        {"awv",
         "TEKA error REST listener cannot bind to :: 8780 for {folder}awv_conf.json: it would take that port on "
         "every address, and the listener on ::1 8780 for {folder}cruise_control_conf.json holds it",
         "REST server awv not started: Address already in use"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wildcardIn);
        const SettingsFile file(std::string(c.wildcardIn) + "_conf.json", R"({"address": "::"})");
        GatewayProcess sut(TSRO_GATEWAY_PATH);
        EXPECT_EQ(ExitCode(sut, kFailedStartLimit), 1);
        std::string line = c.line;
        for (auto at = line.find("{folder}"); at != std::string::npos; at = line.find("{folder}")) {
            line.replace(at, 8, folder);
        }
        ExpectTheCauseThenMainsLine(sut, line, std::string("MAIN error System Error in Tessaroline: ") + c.ending);
        EXPECT_TRUE(sut.SanitizerReports().empty());
    }
}

}  // namespace
