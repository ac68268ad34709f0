// tsro-pdu-listen: binds the tunnel peer port and prints every PDU the gateway sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/pdu_tunnel.h"

namespace {

constexpr const char* kTool = "tsro-pdu-listen";
// The defaults quoted here are set separately as the initial values in main, so a change to one
// needs the other.
constexpr const char* kUsage =
    "Usage: tsro-pdu-listen [options]\n"
    "Binds the tunnel peer port and prints each PDU the gateway sends, one line per PDU:\n"
    "  <time s.us> <sender> header 0x<id> tx <Com Tx I-PDU or -> len <n> <hex bytes>\n"
    "\n"
    "Options:\n"
    "  -a, --address ADDR   local address to bind (default ::1)\n"
    "  -p, --port PORT      local port, 1-65535 (default 12345)\n"
    "  -c, --count N        exit after N datagrams (with --header or --changes: N PDUs printed;\n"
    "                       default 0: run until interrupted)\n"
    "  -t, --timeout S      exit after S seconds, above 0, a fraction allowed (default: none)\n"
    "  -H, --header ID      print only the PDUs of this header id: decimal (010 is ten) or hex\n"
    "                       after 0x or 0X (repeatable)\n"
    "  -C, --changes        print a PDU only when its bytes differ from the last ones of its header id\n"
    "  -h, --help           this text\n"
    "Exit code 2 when the time-out ends the run before N came (one line says how many did), and\n"
    "for a command line it cannot use; 1 when the port cannot be bound (one line names the address,\n"
    "the port and the system's reason).\n";

// Transmit header ids of the gateway, indexed by Com Tx I-PDU.
constexpr std::uint32_t kTxHeaderIds[20] = {
    0x00000001u, 0x00000401u, 0x00000403u, 0x00000404u, 0x00000408u, 0x00000409u, 0x0000040Au,
    0x00000035u, 0x00000032u, 0x00000034u, 0x00000033u, 0x000001F6u, 0x00000402u, 0x00000405u,
    0x00000406u, 0x00000407u, 0x0000040Bu, 0x0000040Cu, 0x0000040Du, 0x0000040Eu,
};

// Reads four bytes, most significant first: 00 00 04 01 gives 0x401. The caller makes sure that
// four are there. Each shifted byte is widened first, since a byte of 0x80 or more shifted by 24
// would not fit a signed int.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Runs in three stages: read the options, bind the socket, then receive datagrams and split each
// into its PDUs until the count or the time-out is reached. Options are fully checked before a
// socket is opened.
int main(int argc, char** argv) {
    std::string address = "::1";
    std::uint16_t port = 12345;
    // 0 means no limit, both in the loop condition and in the exit code at the end.
    std::uint64_t count = 0;
    double timeout = 0.0;  // none
    // Empty means no filter: PDUs of every header id pass.
    std::set<std::uint32_t> headers;
    bool changesOnly = false;
    tsro::tools::Command_line line(argc, argv);
    try {
        while (!line.done()) {
            std::string const arg = line.next();
            if (arg == "-h" || arg == "--help") {
                // Ends the run at once, so words after the help option are not checked, while a
                // bad option before it has already been refused.
                std::cout << kUsage;
                return 0;
            } else if (arg == "-a" || arg == "--address") {
                address = line.value(arg);
            } else if (arg == "-p" || arg == "--port") {
                port = tsro::tools::port_value(arg, line.value(arg));
            } else if (arg == "-c" || arg == "--count") {
                count = tsro::tools::count_value(arg, line.value(arg));
            } else if (arg == "-t" || arg == "--timeout") {
                timeout = tsro::tools::positive_value(arg, line.value(arg), "a time-out in seconds");
            } else if (arg == "-H" || arg == "--header") {
                std::string const text = line.value(arg);
                auto const id = tsro::tools::parse_number(text);
                // Checked before the narrowing cast, or 0x100000401 would silently become the
                // filter 0x401. The final true lets the refusal accept hex digits after a prefix,
                // as parse_number does.
                if (!id || *id > 0xFFFFFFFFull)
                    tsro::tools::refuse_number(arg, text, "a header id (0x0-0xFFFFFFFF)", true);
                headers.insert(static_cast<std::uint32_t>(*id));
            } else if (arg == "-C" || arg == "--changes") {
                changesOnly = true;
            } else if (!arg.empty() && arg[0] == '-') {
                throw tsro::tools::Usage_error("unknown option " + arg);
            } else {
                throw tsro::tools::Usage_error("unexpected argument " + arg + " (it takes options only)");
            }
        }
    } catch (const tsro::tools::Usage_error& e) {
        return tsro::tools::refuse(kTool, e.what());
    }
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET6, address.c_str(), &local.sin6_addr) != 1) {
        return tsro::tools::refuse(kTool, "--address " + address + ": not an IPv6 address");
    }
    int const fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    // bind is skipped when socket fails, so errno belongs to whichever call failed, and both share
    // one message.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::fprintf(stderr, "%s: cannot bind [%s]:%u: %s\n", kTool, address.c_str(), static_cast<unsigned>(port),
                     std::strerror(errno));
        return 1;
    }
    // The time-out counts from here, after the bind, on a clock that changes to the system time do
    // not move.
    auto const start = std::chrono::steady_clock::now();
    // The 16-bit UDP length covers header and data, so a datagram it describes fits without being
    // cut.
    std::vector<std::uint8_t> buffer(65536);
    // With a filter the count is of the PDUs printed, since a datagram may print none.
    bool const countPdus = !headers.empty() || changesOnly;
    // Last data seen for each header id, filled only with the changes option and kept across
    // datagrams.
    std::map<std::uint32_t, std::vector<std::uint8_t>> lastBytes;
    std::uint64_t datagrams = 0;
    std::uint64_t printed = 0;
    // Tested between datagrams only. With a count of 2 and no filter, a datagram of three PDUs
    // counts as one and prints all three; with a filter the inner loop has to stop the printing
    // itself.
    while (count == 0 || (countPdus ? printed : datagrams) < count) {
        // A negative wait makes poll block until something arrives.
        int waitMs = -1;
        if (timeout > 0.0) {
            double const left =
                timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (left <= 0.0) {
                break;
            }
            // In pieces of at most an hour: a long time-out in ms does not fit poll's int.
            waitMs = static_cast<int>(std::min(left, 3600.0) * 1000.0) + 1;
        }
        pollfd p{fd, POLLIN, 0};
        // An elapsed piece or an interrupted poll goes back to the top, where the time left is
        // worked out anew; it does not by itself end the run.
        if (::poll(&p, 1, waitMs) <= 0) {
            continue;
        }
        sockaddr_in6 from{};
        socklen_t fromLength = sizeof from;
        ssize_t const n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            continue;
        }
        // Counts empty and malformed datagrams as well, since nothing has been looked at yet.
        ++datagrams;
        // Seconds of the steady clock, not the time of day: good for the distance between lines.
        // All PDUs of one datagram share the stamp.
        double const now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        char sender[INET6_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET6, &from.sin6_addr, sender, sizeof sender);
        std::size_t pos = 0;
        std::size_t const size = static_cast<std::size_t>(n);
        // pos stays at or below size, so the subtraction cannot wrap. In a 20-byte datagram a
        // first PDU with 4 data bytes moves pos to 12, and the 8 bytes left are still a whole
        // header with length 0.
        while (size - pos >= 8u) {
            std::uint32_t const headerId = Be32(&buffer[pos]);
            std::uint32_t const length = Be32(&buffer[pos + 4u]);
            // Compares against what is left instead of adding to pos, so a huge announced length
            // cannot wrap. The rest of the datagram is given up, as the next header cannot be
            // located without a valid length.
            if (length > size - pos - 8u) {
                std::printf("%.6f [%s]:%u malformed: header 0x%08X announces %u bytes, %zu left\n", now, sender,
                            ntohs(from.sin6_port), headerId, length, size - pos - 8u);
                break;
            }
            std::uint8_t const* const data = &buffer[pos + 8u];
            bool shown = headers.empty() || headers.count(headerId) != 0;
            if (shown && changesOnly) {
                // A copy, because the next datagram overwrites buffer. A different length counts
                // as a change, and the first PDU of an id is shown: data A, A, B, A prints the
                // first, third and fourth.
                std::vector<std::uint8_t> bytes(data, data + length);
                auto const last = lastBytes.find(headerId);
                shown = last == lastBytes.end() || last->second != bytes;
                lastBytes[headerId] = std::move(bytes);
            }
            // Once the count is reached, the remaining PDUs are still walked but not printed. pos
            // has to move on before the continue, or the same PDU would be read forever.
            if (!shown || (countPdus && count != 0 && printed >= count)) {
                pos += 8u + length;
                continue;
            }
            ++printed;
            std::string tx = "-";
            // The bound repeats the size of kTxHeaderIds and must change with it. Header id 0x402
            // gives 12; an id not in the table keeps the "-".
            for (unsigned i = 0; i < 20u; ++i) {
                if (kTxHeaderIds[i] == headerId) {
                    tx = std::to_string(i);
                }
            }
            std::printf("%.6f [%s]:%u header 0x%08X tx %s len %u", now, sender, ntohs(from.sin6_port), headerId,
                        tx.c_str(), length);
            for (std::uint32_t b = 0; b < length; ++b) {
                std::printf(" %02x", buffer[pos + 8u + b]);
            }
            std::printf("\n");
            pos += 8u + length;
        }
        // Reports 1 to 7 bytes too short for a header. After the break above at least 8 remain, so
        // one datagram does not get both messages.
        if (pos < size && size - pos < 8u) {
            std::printf("%.6f [%s]:%u malformed: %zu trailing bytes\n", now, sender, ntohs(from.sin6_port), size - pos);
        }
        // Output to a pipe or file is buffered in blocks; flushing per datagram shows the lines at
        // once and keeps them when the run is interrupted.
        std::fflush(stdout);
    }
    ::close(fd);
    // Must pick the same counter as the loop condition, or a run that reached its count could be
    // reported as timed out.
    std::uint64_t const came = countPdus ? printed : datagrams;
    // Only the time-out can leave the loop short of a count. Without a count, running out of time
    // is a normal end with exit code 0.
    if (count != 0 && came < count) {
        std::fprintf(stderr, "%s: time-out: %llu of %llu %s within %g s\n", kTool,
                     static_cast<unsigned long long>(came), static_cast<unsigned long long>(count),
                     countPdus ? "PDUs printed" : "datagrams", timeout);
        return 2;
    }
    return 0;
}
