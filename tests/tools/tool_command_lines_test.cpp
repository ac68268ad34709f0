// The four tools run as a user runs them, with no gateway: each command line's exit status and the
// line that says why. A wait that ends before what was asked came exits 2 and says what did not
// come within what time; a number, a name or an argument a tool cannot use is refused naming it
// (and the character at fault), exit 2; a port it cannot bind exits 1 naming the address, the port
// and why; what works today keeps exit 0. A SOME/IP server of the test's own offers AllWheelDrive
// for the probe's waits that need one: a Get nobody answers, a second notification that does not
// come. The cases of a table run side by side, each on a free port of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rk/com/someip/deployment.h"
#include "rk/com/transport/service_registry.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"

namespace {

using namespace std::chrono_literals;
namespace transport = rk::com::transport;

struct Case {
    std::string command;  // a shell line; {listen}, {send}, {probe}, {provider}, {port}, {sd} replaced
    int status;
    std::string line;  // a whole line of what it prints (stdout and stderr); "" for nothing at all
};

struct Result {
    int status;
    std::string output;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A UDP socket bound on ::1 to a port of the kernel's choice, and that port; -1 and 0 when none.
std::pair<int, std::uint16_t> BoundOnLoopback() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof local;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    if (bound) return {fd, ntohs(local.sin6_port)};
    if (fd >= 0) ::close(fd);
    return {-1, 0};
}

// A UDP port on ::1 that nothing holds now (the kernel's choice, released at once).
std::uint16_t FreePort() {
    const auto [fd, port] = BoundOnLoopback();
    if (fd >= 0) ::close(fd);
    return port;
}

// Runs the line in sh, killed after 20 s (status 124): a wait without end fails, it does not hang.
Result Run(const std::string& line) {
    const std::string command = "timeout -k 2 20 sh -c '" + Replaced(line, "'", "'\\''") + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

struct Tried {
    std::string command;
    std::string line;
    Result result;
};

// A free port can be taken by another test between its choice and the tool's bind: the case is run
// again on another port, since that bind says nothing of the tool (unless the case is that bind).
Tried RunOnAFreePort(const std::string& command, const std::string& line, std::uint16_t sdPort) {
    Tried tried;
    const std::string taken = "Address already in use";
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto port = std::to_string(FreePort());
        const auto sd = std::to_string(sdPort);
        tried = {Replaced(Replaced(command, "{port}", port), "{sd}", sd),
                 Replaced(Replaced(line, "{port}", port), "{sd}", sd),
                 {}};
        tried.result = Run(tried.command);
        if (line.find(taken) != std::string::npos || tried.result.output.find(taken) == std::string::npos) break;
    }
    return tried;
}

void ExpectAll(const std::vector<Case>& cases, std::uint16_t sdPort = 0) {
    std::vector<std::future<Tried>> runs;
    for (const auto& c : cases) {
        std::string command = c.command;
        for (const auto& [name, value] :
             {std::pair{"{listen}", TSRO_PDU_LISTEN_PATH}, std::pair{"{send}", TSRO_PDU_SEND_PATH},
              std::pair{"{probe}", TSRO_SOMEIP_PROBE_PATH}, std::pair{"{provider}", TSRO_SOMEIP_PROVIDER_PATH}}) {
            command = Replaced(command, name, value);
        }
        runs.push_back(std::async(std::launch::async, RunOnAFreePort, command, c.line, sdPort));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto tried = runs[i].get();
        const auto& r = tried.result;
        const auto& expected = cases[i];
        const auto& line = tried.line;
        const bool shown =
            line.empty() ? r.output.empty() : ("\n" + r.output).find("\n" + line + "\n") != std::string::npos;
        EXPECT_TRUE(r.status == expected.status && shown)
            << "$ " << tried.command << "\nexit " << r.status << ", wanted " << expected.status << "; printed\n"
            << r.output << "wanted the line\n"
            << (line.empty() ? "(nothing)" : line);
    }
}

TEST(ToolCommandLines, PduListenSaysWhenItsTimeOutEndsTheRunBeforeItsCount) {
    // A port this test holds, which the listener cannot bind.
    const auto [held, heldPort] = BoundOnLoopback();
    ASSERT_GE(held, 0);
    // A sender of the same bytes 20 times in 2 s, while the listener starts: --changes prints them once.
    const std::string sender =
        "(for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do {send} -q --port {port} 0x00000409:02; sleep "
        "0.1; done) & ";
    ExpectAll({
        {"{listen} --port {port} --count 1 --timeout 0.3", 2,
         "tsro-pdu-listen: time-out: 0 of 1 datagrams within 0.3 s"},
        {"{listen} --port {port} --header 0x00000408 --count 1 --timeout 0.3", 2,
         "tsro-pdu-listen: time-out: 0 of 1 PDUs printed within 0.3 s"},
        {sender + "{listen} --port {port} --changes --count 3 --timeout 3", 2,
         "tsro-pdu-listen: time-out: 1 of 3 PDUs printed within 3 s"},
        {sender + "out=$({listen} --port {port} --changes --count 1 --timeout 3); s=$?; echo \"$out\" | cut -d' ' "
                  "-f3-; exit $s",
         0, "header 0x00000409 tx 5 len 1 02"},
        // A time-out with no count is the run asked for.
        {"{listen} --port {port} --timeout 0.2", 0, ""},
        // A number's refusal names the character that is no digit, a blank by its name.
        {"{listen} --timeout -1 --count 1", 2,
         "tsro-pdu-listen: --timeout -1: not a time-out in seconds above 0: a sign before it"},
        {"{listen} --timeout 0", 2, "tsro-pdu-listen: --timeout 0: not a time-out in seconds above 0"},
        {"{listen} --timeout nan", 2,
         "tsro-pdu-listen: --timeout nan: not a time-out in seconds above 0: 'n' in it: not a decimal digit"},
        {"{listen} --port 0", 2, "tsro-pdu-listen: --port 0: not a port (1-65535)"},
        {"{listen} -p 99999", 2, "tsro-pdu-listen: -p 99999: not a port (1-65535)"},
        {"{listen} --port abc", 2, "tsro-pdu-listen: --port abc: not a port (1-65535): 'a' in it: not a decimal digit"},
        {"{listen} --port '12345 '", 2, "tsro-pdu-listen: --port 12345 : not a port (1-65535): a space after it"},
        {"{listen} --count -1", 2, "tsro-pdu-listen: --count -1: not a count (0 or more): a sign before it"},
        {"{listen} --count 2x", 2,
         "tsro-pdu-listen: --count 2x: not a count (0 or more): 'x' in it: not a decimal digit"},
        {"{listen} --header 0x100000000", 2, "tsro-pdu-listen: --header 0x100000000: not a header id (0x0-0xFFFFFFFF)"},
        {"{listen} --header +7", 2, "tsro-pdu-listen: --header +7: not a header id (0x0-0xFFFFFFFF): a sign before it"},
        {"{listen} --header ' 5'", 2,
         "tsro-pdu-listen: --header  5: not a header id (0x0-0xFFFFFFFF): a space before it"},
        {"{listen} --header 0x1g", 2,
         "tsro-pdu-listen: --header 0x1g: not a header id (0x0-0xFFFFFFFF): 'g' in it: not a hex digit"},
        {"{listen} --header 1f", 2,
         "tsro-pdu-listen: --header 1f: not a header id (0x0-0xFFFFFFFF): 'f' in it: not a decimal digit (hex only "
         "after 0x or 0X)"},
        // A leading zero is decimal at both ends, not octal: ten sent, ten printed.
        {"(for i in 1 2 3 4 5 6 7 8 9 10; do {send} -q --port {port} 010:02; sleep 0.2; done) & "
         "out=$({listen} --port {port} --header 010 --count 1 --timeout 3); s=$?; echo \"$out\" | cut -d' ' -f3-; "
         "exit $s",
         0, "header 0x0000000A tx - len 1 02"},
        {"{listen} --count", 2, "tsro-pdu-listen: --count wants a value"},
        {"out=$({listen} --header 0X 2>&1); s=$?; echo \"$out\"; echo \"lines $(echo \"$out\" | wc -l)\"; exit $s", 2,
         "lines 1"},
        {"{listen} 12345", 2, "tsro-pdu-listen: unexpected argument 12345 (it takes options only)"},
        {"{listen} --help", 0, "  -p, --port PORT      local port, 1-65535 (default 12345)"},
    });
    // A port it cannot bind: the address, the port and the system's reason, exit 1.
    ExpectAll(
        {{"{listen} --port {sd} --timeout 0.1", 1, "tsro-pdu-listen: cannot bind [::1]:{sd}: Address already in use"},
         {"{listen} --address ::2 --timeout 0.1", 1,
          "tsro-pdu-listen: cannot bind [::2]:12345: Cannot assign requested address"}},
        heldPort);
    ::close(held);
}

TEST(ToolCommandLines, PduSendRefusesTheNumbersItCannotUse) {
    ExpectAll({
        {"{send} --port 0 1:00", 2, "tsro-pdu-send: --port 0: not a port (1-65535)"},
        {"{send} --source-port 70000 1:00", 2, "tsro-pdu-send: --source-port 70000: not a port (1-65535)"},
        {"{send} -c abc 1:00", 2, "tsro-pdu-send: -c abc: not a count (0 or more): 'a' in it: not a decimal digit"},
        {"{send} -c ' 3' 1:00", 2, "tsro-pdu-send: -c  3: not a count (0 or more): a space before it"},
        {"{send} --rate 0 1:00", 2, "tsro-pdu-send: --rate 0: not a rate per second above 0"},
        {"{send} --rate 1e3 1:00", 2,
         "tsro-pdu-send: --rate 1e3: not a rate per second above 0: 'e' in it: not a decimal digit"},
        {"{send} -d -1 1:00", 2, "tsro-pdu-send: -d -1: not a duration in seconds above 0: a sign before it"},
        {"{send} --loop x --file f", 2,
         "tsro-pdu-send: --loop x: not a count (0 or more): 'x' in it: not a decimal digit"},
        // A replay file's delay past what the clock can wait.
        {"f=$(mktemp); printf '0 1:00\\n2147483648 1:00\\n' >$f; out=$({send} --port {port} --file $f 2>&1); s=$?; "
         "rm $f; echo \"$out\" | sed \"s|$f|REPLAY|\"; exit $s",
         2, "tsro-pdu-send: REPLAY:2: bad delay 2147483648 (0-2147483647 ms)"},
        {"f=$(mktemp); printf '+5 1:00\\n' >$f; out=$({send} --port {port} --file $f 2>&1); s=$?; "
         "rm $f; echo \"$out\" | sed \"s|$f|REPLAY|\"; exit $s",
         2, "tsro-pdu-send: REPLAY:1: bad delay +5 (0-2147483647 ms): a sign before it"},
        // A delay alone would send an empty datagram.
        {"f=$(mktemp); printf '0 1:00\\n5 # pause\\n' >$f; out=$({send} --port {port} --file $f 2>&1); s=$?; "
         "rm $f; echo \"$out\" | sed \"s|$f|REPLAY|\"; exit $s",
         2, "tsro-pdu-send: REPLAY:2: no PDU after the delay"},
        // A PDU is refused naming its fault: a sign, a space before, in or after the header id or the
        // payload, a character that is no digit, no digits, an odd count of them, a header id too large.
        {"{send} --port {port} +7:00", 2, "tsro-pdu-send: bad PDU +7:00: a sign before the header id"},
        {"{send} --port {port} ' 7:00'", 2, "tsro-pdu-send: bad PDU  7:00: a space before the header id"},
        {"{send} --port {port} '7 :00'", 2, "tsro-pdu-send: bad PDU 7 :00: a space after the header id"},
        {"{send} --port {port} 0x7:+1", 2, "tsro-pdu-send: bad PDU 0x7:+1: a sign before the payload"},
        {"{send} --port {port} '10:0 0'", 2, "tsro-pdu-send: bad PDU 10:0 0: a space in the payload"},
        {"{send} --port {port} '10:00 '", 2, "tsro-pdu-send: bad PDU 10:00 : a space after the payload"},
        {"{send} --port {port} '10: 00'", 2, "tsro-pdu-send: bad PDU 10: 00: a space before the payload"},
        {"{send} --port {port} 10:00_11", 2, "tsro-pdu-send: bad PDU 10:00_11: '_' in the payload: not a hex digit"},
        {"{send} --port {port} 10:0", 2,
         "tsro-pdu-send: bad PDU 10:0: an odd number of hex digits in the payload (1; two a byte)"},
        {"{send} --port {port} 0x:00", 2, "tsro-pdu-send: bad PDU 0x:00: no hex digits after 0x in the header id"},
        {"{send} --port {port} :00", 2, "tsro-pdu-send: bad PDU :00: no digits in the header id"},
        {"{send} --port {port} 1f:00", 2,
         "tsro-pdu-send: bad PDU 1f:00: 'f' in the header id: not a decimal digit (hex only after 0x or 0X)"},
        // A PDU whose header id has a sign is a PDU, not an option; a blank is named as what it is.
        {"{send} --port {port} -7:00", 2, "tsro-pdu-send: bad PDU -7:00: a sign before the header id"},
        {"{send} --port {port} \"$(printf '7\\t:00')\"", 2, "tsro-pdu-send: bad PDU 7\t:00: a tab after the header id"},
        {"{send} --port {port} 0X:00", 2, "tsro-pdu-send: bad PDU 0X:00: no hex digits after 0X in the header id"},
        {"{send} --port {port} 0x1g:00", 2, "tsro-pdu-send: bad PDU 0x1g:00: 'g' in the header id: not a hex digit"},
        {"{send} --port {port} 0x100000000:00", 2,
         "tsro-pdu-send: bad PDU 0x100000000:00: the header id above 0xFFFFFFFF"},
        {"{send} --port {port} 4294967296:00", 2,
         "tsro-pdu-send: bad PDU 4294967296:00: the header id above 4294967295"},
        {"{send} --port {port} 0x7", 2,
         "tsro-pdu-send: bad PDU 0x7: no ':' between header id and payload (HEADER:HEX)"},
        // In a replay file as on the command line.
        {"f=$(mktemp); printf '0 1:000\\n' >$f; out=$({send} --port {port} --file $f 2>&1); s=$?; "
         "rm $f; echo \"$out\" | sed \"s|$f|REPLAY|\"; exit $s",
         2, "tsro-pdu-send: REPLAY:1: bad PDU 1:000: an odd number of hex digits in the payload (3; two a byte)"},
        // The largest header id and an empty PDU are taken.
        {"out=$({send} --port {port} 0xFFFFFFFF:00 4294967295: 0:00ff); s=$?; echo \"$out\" | cut -d' ' -f1-7; exit $s",
         0, "sent 1 datagrams 3 PDUs 27 bytes"},
        {"out=$({send} --port {port} --count 2 0x1:00); s=$?; echo \"$out\" | cut -d' ' -f1-7; exit $s", 0,
         "sent 2 datagrams 2 PDUs 18 bytes"},
        // Hex after 0X as after 0x.
        {"out=$({send} --port {port} 0X7:00); s=$?; echo \"$out\" | cut -d' ' -f1-7; exit $s", 0,
         "sent 1 datagrams 1 PDUs 9 bytes"},
        // A refusal is one line, as the README says.
        {"out=$({send} --port 0 1:00 2>&1); s=$?; echo \"lines $(echo \"$out\" | wc -l)\"; exit $s", 2, "lines 1"},
        {"out=$({send} --bogus 2>&1); s=$?; echo \"$out\"; echo \"lines $(echo \"$out\" | wc -l)\"; exit $s", 2,
         "lines 1"},
        // Broadcast without SO_BROADCAST, or no IPv4 route: refused by the kernel either way; the
        // reason, which differs between the two, is left out.
        {"out=$({send} --address ::ffff:255.255.255.255 --port {port} --count 3 0x1:00 2>&1 >/dev/null); s=$?; "
         "echo \"$out\" | sed 's/^\\(tsro-pdu-send: cannot send to .*\\]:[0-9]*\\): ..*/\\1: WHY/'; exit $s",
         1, "tsro-pdu-send: cannot send to [::ffff:255.255.255.255]:{port}: WHY"},
        {"{send} --help", 0, "  -p, --port PORT        gateway port, 1-65535 (default 12346)"},
    });
}

// AllWheelDrive offered by SD on a port of its own: a Get is taken and never answered, a subscriber
// gets the value once.
class Silent_service final : public transport::Service_endpoint {
public:
    explicit Silent_service(const rk::com::someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}
    const rk::com::cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    rk::com::connector::Service_interface_description description() const noexcept override { return 0x00010001; }
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t eventId, transport::Event_sink sink) override {
        if (eventId != 0) return nullptr;
        sink(ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(4, 0)));
        return std::make_unique<transport::Subscription>();
    }
    bool call_method(std::uint16_t, std::uint16_t, ox::com::runtime::Serialized_payload,
                     rk::com::cpp_binding::Reply_callback) override {
        return true;  // taken, and the reply dropped
    }

private:
    rk::com::cpp_binding::Service_info m_Info;
};

TEST(ToolCommandLines, ProbeSaysWhatDidNotComeAndRefusesWhatItCannotUse) {
    const auto* awd = rk::com::someip::find_service_by_name("AllWheelDrive");
    ASSERT_NE(awd, nullptr);
    transport::Service_registry registry;
    transport::Someip_transport server(registry, rk::com::someip::Network_deployment{"::1", 0, 0, "", 0, 3, 1000});
    ASSERT_TRUE(server.start());
    registry.offer(std::make_shared<Silent_service>(*awd));
    transport::Someip_client client("::1", server.sd_port());
    ASSERT_TRUE(client.find(awd->service_id, rk::com::someip::any_instance, 10s).has_value()) << "the server offers";

    ExpectAll(
        {
            // The server answers a find: the waits below end for what does not come after it.
            {"{probe} --port {sd} --timeout 10000 find AllWheelDrive", 0,
             "0x4001 0x0001 v1.0 ttl 3 nkt::services::allwheeldrive::AllWheelDrive"},
            {"{probe} --port {sd} --timeout 2000 get AllWheelDrive notifications", 2,
             "time-out: no answer to the Get within 2000 ms"},
            {"{probe} --port {sd} --timeout 2000 --count 2 subscribe AllWheelDrive notifications", 2,
             "time-out: 1 of 2 notifications, the next not within 2000 ms"},
            {"{probe} --port {sd} --timeout 2000 --count 2 --quiet subscribe AllWheelDrive notifications", 2,
             "received 1 notifications"},
            // Until one does not come: the run asked for.
            {"{probe} --port {sd} --timeout 1000 --count 0 subscribe AllWheelDrive notifications", 0,
             "received 1 notifications"},
            // 016385 is 0x4001 in decimal, and no octal number.
            {"{probe} --port {sd} --timeout 10000 find 016385", 0,
             "0x4001 0x0001 v1.0 ttl 3 nkt::services::allwheeldrive::AllWheelDrive"},
            {"{probe} find +16385", 2, "tsro-someip-probe: unknown service +16385: a sign before it"},
            {"{probe} find 16385x", 2,
             "tsro-someip-probe: unknown service 16385x: 'x' in it: not a decimal digit (hex only after 0x or 0X)"},
            {"{probe} get ' 0x4001' notifications", 2, "tsro-someip-probe: unknown service  0x4001: a space before it"},
            {"{probe} get AllWheelDrive '0x0001 '", 2,
             "tsro-someip-probe: no field 0x0001  in AllWheelDrive: a space after the field"},
            {"{probe} --port {port} --timeout 300 get AllWheelDrive notifications", 2,
             "time-out: service 0x4001 not offered at [::1]:{port} within 300 ms"},
            {"{probe} --port {port} --timeout 300 find AllWheelDrive", 2,
             "time-out: nothing offered at [::1]:{port} within 300 ms"},
            // Names and arguments.
            {"{probe} find NoSuchService", 2, "tsro-someip-probe: unknown service NoSuchService"},
            {"{probe} get NoSuchService notifications", 2, "tsro-someip-probe: unknown service NoSuchService"},
            {"{probe} get AllWheelDrive noSuchField", 2, "tsro-someip-probe: no field noSuchField in AllWheelDrive"},
            {"{probe} find SmartChargingTariff", 2,
             "tsro-someip-probe: SmartChargingTariff: the gateway consumes this service and does not offer it"},
            {"{probe} get 0x4105 tariffDatas", 2,
             "tsro-someip-probe: 0x4105: the gateway consumes this service and does not offer it"},
            {"{probe} find AllWheelDrive ManeuverAssist", 2,
             "tsro-someip-probe: unexpected argument ManeuverAssist (find takes [SERVICE])"},
            {"{probe} set TimemasterSynch customerTimeOffset 000000100000000C 200000000001200100000007", 2,
             "tsro-someip-probe: unexpected argument 200000000001200100000007 (set takes SERVICE FIELD VALUE)"},
            {"{probe} get AllWheelDrive", 2, "tsro-someip-probe: get wants SERVICE FIELD"},
            {"{probe} frobnicate", 2, "tsro-someip-probe: unknown command frobnicate"},
            {"{probe} --timeout 500", 2, "tsro-someip-probe: no command (find, get, subscribe or set)"},
            {"{probe} --bogus find", 2, "tsro-someip-probe: unknown option --bogus"},
            {"{probe} set TimemasterSynch customerTimeOffset xyz", 2,
             "tsro-someip-probe: set customerTimeOffset xyz: value is neither JSON nor hex"},
            {R"({probe} set TimemasterSynch customerTimeOffset '[{"0":"1"}]')", 2,
             R"(tsro-someip-probe: set customerTimeOffset [{"0":"1"}]: member 0: not an integer)"},
            {R"({probe} set TimemasterSynch customerTimeOffset '[{"0":1e400}]')", 2,
             R"(tsro-someip-probe: set customerTimeOffset [{"0":1e400}]: not JSON: [json.exception.out_of_range.406] )"
             "number overflow parsing '1e400'"},
            // Numbers.
            {"{probe} --port abc find", 2,
             "tsro-someip-probe: --port abc: not a port (1-65535): 'a' in it: not a decimal digit"},
            {"{probe} --port ' 30490' find", 2,
             "tsro-someip-probe: --port  30490: not a port (1-65535): a space before it"},
            {"{probe} --port 99999 find", 2, "tsro-someip-probe: --port 99999: not a port (1-65535)"},
            {"{probe} --port 0 find", 2, "tsro-someip-probe: --port 0: not a port (1-65535)"},
            {"{probe} --timeout abc find", 2,
             "tsro-someip-probe: --timeout abc: not a time-out in ms (1-2147483647): 'a' in it: not a decimal digit"},
            {"{probe} --timeout 0 find", 2, "tsro-someip-probe: --timeout 0: not a time-out in ms (1-2147483647)"},
            {"{probe} --timeout -5 find", 2,
             "tsro-someip-probe: --timeout -5: not a time-out in ms (1-2147483647): a sign before it"},
            {"{probe} --count abc find", 2,
             "tsro-someip-probe: --count abc: not a count (0 or more): 'a' in it: not a decimal digit"},
            {"{probe} --count -1 find", 2, "tsro-someip-probe: --count -1: not a count (0 or more): a sign before it"},
            {"{probe} --address nowhere find", 2, "tsro-someip-probe: --address nowhere: not an IPv6 address"},
            // An address this host does not have: its socket cannot be opened.
            {"{probe} --address ::2 --timeout 300 find", 1, "cannot open a socket on ::2"},
            {"{probe} find --port", 2, "tsro-someip-probe: --port wants a value"},
            {"{probe} --help", 0,
             "  --timeout MS   each wait in ms, 1 or more (default 3000; find: for all its services together)"},
        },
        server.sd_port());
}

TEST(ToolCommandLines, ProviderRefusesWhatItCannotUseBeforeItOffers) {
    ExpectAll({
        {"{provider} --sd-port 0", 2, "tsro-someip-provider: --sd-port 0: not a port (1-65535)"},
        {"{provider} --service-port 70000", 2, "tsro-someip-provider: --service-port 70000: not a port (1-65535)"},
        {"{provider} --ttl 0", 2, "tsro-someip-provider: --ttl 0: not a TTL (1-16777214 s)"},
        {"{provider} --ttl 16777215", 2, "tsro-someip-provider: --ttl 16777215: not a TTL (1-16777214 s)"},
        {"{provider} --ttl 3s", 2,
         "tsro-someip-provider: --ttl 3s: not a TTL (1-16777214 s): 's' in it: not a decimal digit"},
        {"{provider} --sd-port +1", 2, "tsro-someip-provider: --sd-port +1: not a port (1-65535): a sign before it"},
        {"{provider} --reply 0x80", 2, "tsro-someip-provider: --reply 0x80: not ok, none or a code 0x01-0xFF but 0x80"},
        {"{provider} --reply +1", 2,
         "tsro-someip-provider: --reply +1: not ok, none or a code 0x01-0xFF but 0x80: a sign before it"},
        {"{provider} --reply 0x8G", 2,
         "tsro-someip-provider: --reply 0x8G: not ok, none or a code 0x01-0xFF but 0x80: 'G' in it: not a hex digit"},
        {"{provider} --reply 0", 2, "tsro-someip-provider: --reply 0: not ok, none or a code 0x01-0xFF but 0x80"},
        {"{provider} --reply 0x00", 2, "tsro-someip-provider: --reply 0x00: not ok, none or a code 0x01-0xFF but 0x80"},
        {"{provider} --address 1.2.3.4", 2, "tsro-someip-provider: --address 1.2.3.4: not an IPv6 address"},
        {"{provider} --address ''", 2, "tsro-someip-provider: --address : not an IPv6 address"},
        {"{provider} --values /nonexistent/values", 1, "tsro-someip-provider: cannot read /nonexistent/values"},
        // 016645 is 0x4105 in decimal: the service is found, and its value refused.
        {R"({provider} --value 016645 tariffDatas '[{"99":1}]')", 2,
         "tsro-someip-provider: --value: tariffDatas: member 99: no such data id in the record"},
        {"{provider} --service NoSuchService", 2, "tsro-someip-provider: not a consumed service: NoSuchService"},
        {"{provider} --service ' 0x4105'", 2,
         "tsro-someip-provider: not a consumed service:  0x4105: a space before it"},
        // A float member takes what a float holds; JSON has no NaN or infinity, hex gives them.
        {R"({provider} --value RouteBasedEnergyContents routeBasedResidualEnergyValues '[{"0":1,"1":1e39}]')", 2,
         "tsro-someip-provider: --value: routeBasedResidualEnergyValues: member 1: out of range"},
        {R"({provider} --value RouteBasedEnergyContents routeBasedResidualEnergyValues '[{"0":1,"1":NaN}]')", 2,
         "tsro-someip-provider: --value: routeBasedResidualEnergyValues: not JSON: NaN and infinity have no JSON "
         "form: give the value in hex"},
        {"{provider} --value NoSuchService field 00", 2,
         "tsro-someip-provider: --value: not an offered service: NoSuchService"},
        {R"({provider} --value SmartChargingTariff tariffDatas '[{"99":1}]')", 2,
         "tsro-someip-provider: --value: tariffDatas: member 99: no such data id in the record"},
        {"{provider} --value SmartChargingTariff tariffDatas", 2,
         "tsro-someip-provider: --value wants SERVICE FIELD VALUE"},
        {"{provider} 30491", 2, "tsro-someip-provider: unexpected argument 30491 (it takes options only)"},
        {"{provider} --bogus", 2, "tsro-someip-provider: unknown option --bogus"},
        {"{provider} --help", 0, "  --sd-port P                SD port, 1-65535 (default 30491)"},
    });
}

// docs/pdus.md's line for a float member at NaN, in hex, is one the provider takes as it stands
// (on stdin, answered "applied LINE"; the end of stdin leaves it running, SIGTERM ends it with 0).
TEST(ToolCommandLines, TheDocumentsNanLineInHexIsOneTheProviderTakes) {
    std::ifstream doc(TSRO_SOURCE_DIR "/docs/pdus.md");
    const std::string text((std::istreambuf_iterator<char>(doc)), std::istreambuf_iterator<char>());
    const auto said = text.find("given in hex, e.g.");
    ASSERT_NE(said, std::string::npos) << "the words on NaN in hex";
    const auto open = text.find('`', said);
    const auto close = text.find('`', open + 1);
    ASSERT_NE(close, std::string::npos);
    const std::string line = text.substr(open + 1, close - open - 1);
    ASSERT_EQ(line.find('\''), std::string::npos) << line;
    ExpectAll({{"f=$(mktemp); echo '" + line +
                    "' | {provider} --stdin --sd-port {sd} "
                    "--service-port {port} > $f 2>&1 & p=$!; for i in $(seq 100); do grep -q -e '^applied ' -e '^stdin "
                    "line' $f && break; "
                    "sleep 0.1; done; kill -TERM $p; wait $p; s=$?; cat $f; rm -f $f; exit $s",
                0, "applied " + line}},
              FreePort());
}

}  // namespace
