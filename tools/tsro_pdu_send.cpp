// tsro-pdu-send: sends PDUs to the gateway's tunnel port, once, at a rate, or from a replay file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/command_line.h"
#include "tools/pdu_tunnel.h"

namespace {

using tsro::tools::Bytes;
using Clock = std::chrono::steady_clock;

// The defaults named in this text (::1, 12346, one datagram, one pass) are written a second time
// as the initial values in main, so the two have to be changed together.
constexpr const char* kUsage =
    "Usage: tsro-pdu-send [options] HEADER:HEX [HEADER:HEX ...]\n"
    "       tsro-pdu-send [options] --file REPLAY\n"
    "Sends classic-bus PDUs to the gateway's UDP/IPv6 tunnel. The PDUs given on the command line\n"
    "form one datagram, each behind its 8-byte header (32-bit header id, 32-bit length, big-endian).\n"
    "HEADER is the header id, in decimal (a leading 0 changes nothing: 010 is ten) or in hex after\n"
    "0x or 0X; HEX the payload, two hex digits a byte (none: an empty PDU). A sign, a blank or\n"
    "another character before, in or after either is refused, naming it.\n"
    "\n"
    "Options:\n"
    "  -a, --address ADDR     gateway address (default ::1)\n"
    "  -p, --port PORT        gateway port, 1-65535 (default 12346)\n"
    "  -s, --source-port PORT local port to send from, 1-65535 (default: any; the gateway matches\n"
    "                         the peer by address only)\n"
    "  -c, --count N          datagrams to send, 0 or more (default 1; 0: no limit, with --duration\n"
    "                         until it ends)\n"
    "  -r, --rate N           datagrams per second, above 0 (default: as fast as possible)\n"
    "  -d, --duration S       send for S seconds, above 0 (default: no limit; with --rate: a load\n"
    "                         of rate x duration)\n"
    "  -f, --file REPLAY      replay file: one datagram per line, \"DELAY_MS HEADER:HEX ...\";\n"
    "                         the delay (0-2147483647) is waited before the line is sent; '#'\n"
    "                         starts a comment\n"
    "  -l, --loop N           replay the file N times, 0 or more (default 1)\n"
    "  -q, --quiet            no summary line\n"
    "  -h, --help             this text\n"
    "At the end it prints: sent <datagrams> datagrams <pdus> PDUs <bytes> bytes in <s> s (<rate>/s)\n"
    "Exit code 2 for a command line or replay file it cannot use, 1 when a datagram could not be sent.\n";

// One datagram, complete before anything is sent. The PDUs are counted while the text is parsed,
// because the sending loop sees only bytes and the summary still has to give their number.
struct Line {
    std::chrono::microseconds delay;
    Bytes datagram;
    unsigned pdus;
};

// Hands back the exit code of refuse, so that main can report and leave in one return statement.
int Fail(std::string const& message) { return tsro::tools::refuse("tsro-pdu-send", message); }

}  // namespace

int main(int argc, char** argv) {
    std::string address = "::1";
    std::uint16_t port = 12346;
    std::uint16_t sourcePort = 0;  // any
    std::uint64_t count = 1;
    // Tells a typed "-c 1" from the default 1. Only the default is lifted when --duration is
    // given; a typed count stays a limit beside the time.
    bool countGiven = false;
    double rate = 0.0;      // as fast as possible
    double duration = 0.0;  // no limit
    std::string file;
    std::uint64_t loops = 1;
    bool quiet = false;
    std::vector<std::string> specs;

    tsro::tools::Command_line args(argc, argv);
    try {
        while (!args.done()) {
            std::string const arg = args.next();
            if (arg == "-h" || arg == "--help") {
                std::cout << kUsage;
                return 0;
            } else if (arg == "-a" || arg == "--address") {
                address = args.value(arg);
            } else if (arg == "-p" || arg == "--port") {
                port = tsro::tools::port_value(arg, args.value(arg));
            } else if (arg == "-s" || arg == "--source-port") {
                sourcePort = tsro::tools::port_value(arg, args.value(arg));
            } else if (arg == "-c" || arg == "--count") {
                count = tsro::tools::count_value(arg, args.value(arg));
                countGiven = true;
            } else if (arg == "-r" || arg == "--rate") {
                rate = tsro::tools::positive_value(arg, args.value(arg), "a rate per second");
            } else if (arg == "-d" || arg == "--duration") {
                duration = tsro::tools::positive_value(arg, args.value(arg), "a duration in seconds");
            } else if (arg == "-f" || arg == "--file") {
                file = args.value(arg);
            } else if (arg == "-l" || arg == "--loop") {
                loops = tsro::tools::count_value(arg, args.value(arg));
            } else if (arg == "-q" || arg == "--quiet") {
                quiet = true;
            } else if (!arg.empty() && arg[0] == '-' && arg.find(':') == std::string::npos) {
                // With a ':' it is a PDU, whatever it begins with: its sign is named below.
                return Fail("unknown option " + arg);
            } else {
                specs.push_back(arg);
            }
        }
    } catch (const tsro::tools::Usage_error& e) {
        return Fail(e.what());
    }

    std::vector<Line> lines;
    if (!file.empty()) {
        if (!specs.empty()) {
            return Fail("give PDUs either on the command line or in a replay file");
        }
        std::ifstream in(file);
        if (!in) {
            return Fail("cannot read " + file);
        }
        std::string text;
        unsigned number = 0;
        while (std::getline(in, text)) {
            ++number;
            // Without a '#', find gives npos and substr keeps the whole line. A line that is only
            // a comment becomes empty, yields no delay below and is skipped, but it has been
            // counted, so fault messages name the line as an editor shows it.
            text = text.substr(0, text.find('#'));
            std::istringstream words(text);
            std::string delay;
            if (!(words >> delay)) {
                continue;
            }
            Line line{std::chrono::microseconds(0), {}, 0};
            // At most what a wait in ms can take (about 24 days): a larger one overflows the clock.
            auto const ms = tsro::tools::parse_decimal(delay);
            if (!ms || *ms > 2147483647u) {
                const std::string fault = tsro::tools::digit_fault(delay, false);
                return Fail(file + ":" + std::to_string(number) + ": bad delay " + delay + " (0-2147483647 ms)" +
                            (fault.empty() ? "" : ": " + fault));
            }
            line.delay = std::chrono::milliseconds(*ms);
            std::string spec;
            while (words >> spec) {
                // Every PDU of the line is appended to the same buffer, so "20 1:AA 2:BB" is one
                // datagram with two PDUs, sent after 20 ms.
                if (auto const fault = tsro::tools::AppendPduSpec(line.datagram, spec)) {
                    return Fail(file + ":" + std::to_string(number) + ": bad PDU " + spec + ": " + *fault);
                }
                ++line.pdus;
            }
            // A delay alone is refused, so each stored line has something to send; a pause is
            // written as the delay of the line after it.
            if (line.pdus == 0) {
                return Fail(file + ":" + std::to_string(number) + ": no PDU after the delay");
            }
            lines.push_back(std::move(line));
        }
        if (lines.empty()) {
            return Fail(file + " holds no datagram");
        }
    } else {
        if (specs.empty()) {
            return Fail("no PDU given");
        }
        // All PDUs of the command line share this one entry. Its delay stays 0 and is not used,
        // since the timing comes from --rate.
        Line line{std::chrono::microseconds(0), {}, 0};
        for (std::string const& spec : specs) {
            if (auto const fault = tsro::tools::AppendPduSpec(line.datagram, spec)) {
                return Fail("bad PDU " + spec + ": " + *fault);
            }
            ++line.pdus;
        }
        lines.push_back(std::move(line));
        // For "-r 100 -d 5" the count becomes 0 and the clock alone ends the run: sends are due at
        // 0, 10, ... 4990 ms, about 500 datagrams.
        if (duration > 0.0 && !countGiven) {
            count = 0;  // limited by time only
        }
    }
    for (Line const& line : lines) {
        // The length field of UDP has 16 bits and includes the 8-byte header: 65535 - 8 = 65527.
        // The check covers all lines before the socket is opened, so an oversized line late in a
        // replay file stops the run before its first datagram.
        if (line.datagram.size() > 65527u) {
            return Fail("a datagram exceeds 65527 bytes");
        }
    }

    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes numeric addresses only and returns 1 for success alone; a host name is
    // refused here, not looked up.
    if (::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr) != 1) {
        return Fail("--address " + address + ": not an IPv6 address");
    }
    int const fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("tsro-pdu-send: socket");
        return 1;
    }
    // Without a bind the system picks a free local port at the first send.
    if (sourcePort != 0) {
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        from.sin6_port = htons(static_cast<std::uint16_t>(sourcePort));
        from.sin6_addr = in6addr_any;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            std::perror("tsro-pdu-send: bind");
            return 1;
        }
    }

    unsigned long long datagrams = 0;
    unsigned long long pdus = 0;
    unsigned long long bytes = 0;
    unsigned long long errors = 0;
    // Seconds as the clock's ticks, at most 10^9 s (longer than any run), so that a long duration
    // or a slow rate does not overflow them.
    auto const ticks = [](double seconds) {
        // With a clock that ticks in nanoseconds, 10^9 s are 10^18 ticks, which still fit in 64
        // bits (about 9.2 * 10^18) when added to the start time.
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
    };
    auto const start = Clock::now();
    // The largest time point stands for "no end", so the loops can compare with it without asking
    // whether a duration was given.
    auto const end = duration > 0.0 ? start + ticks(duration) : Clock::time_point::max();
    auto next = start;
    // Counts what was sent and what failed. A failure does not end the run: the schedule goes on,
    // a failed datagram still uses up one of --count, and the exit code tells at the end.
    auto const send = [&](Line const& line) {
        if (::sendto(fd, line.datagram.data(), line.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) < 0) {
            // Once: a run at a rate would repeat the same reason for every datagram.
            if (errors++ == 0) {
                std::fprintf(stderr, "tsro-pdu-send: cannot send to [%s]:%u: %s\n", address.c_str(), unsigned{port},
                             std::strerror(errno));
            }
            return;
        }
        ++datagrams;
        pdus += line.pdus;
        bytes += line.datagram.size();
    };

    if (!file.empty()) {
        // The break below leaves only the current pass, so the end time is tested here as well.
        // Unlike --count, 0 is no special case: it means no pass, and nothing is sent.
        for (unsigned long long loop = 0; loop < loops && Clock::now() < end; ++loop) {
            for (Line const& line : lines) {
                // Due times add up from the start and are not taken from the clock again, so time
                // spent sending does not shift later lines. Delays of 10, 20 and 0 ms are due at
                // 10, 30 and 30 ms, and the next pass counts on from there.
                next += line.delay;
                std::this_thread::sleep_until(next);
                // Asked after the wait, since the end may have passed during it.
                if (Clock::now() >= end) {
                    break;
                }
                send(line);
            }
        }
    } else {
        // A rate of 50 gives 20 ms between two datagrams.
        auto const period = rate > 0.0 ? ticks(1.0 / rate) : Clock::duration::zero();
        for (unsigned long long n = 0; count == 0 || n < count; ++n) {
            if (rate > 0.0) {
                // An absolute schedule: a late datagram is sent at once, the rate holds on average.
                std::this_thread::sleep_until(next);
                next += period;
            }
            // The test follows the wait, so "-r 1 -d 3" sends at 0, 1 and 2 s, and the datagram
            // due at 3 s is left out.
            if (Clock::now() >= end) {
                break;
            }
            send(lines.front());
        }
    }
    // Includes the last wait, so three datagrams of "-r 1 -d 3" are shown as 3 s and 1/s.
    double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    // The text for the errors is a temporary string; it lives until the whole printf call is over,
    // so its c_str() may be passed here but not kept in a variable.
    if (!quiet) {
        std::printf("sent %llu datagrams %llu PDUs %llu bytes in %.3f s (%.0f/s)%s\n", datagrams, pdus, bytes, seconds,
                    seconds > 0.0 ? static_cast<double>(datagrams) / seconds : 0.0,
                    errors > 0 ? (" errors " + std::to_string(errors)).c_str() : "");
    }
    return errors > 0 ? 1 : 0;
}
