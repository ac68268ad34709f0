// Load driver of the loopback benchmarks: sends tunnelled PDUs at a rate, round robin over every
// receive I-PDU of a plan file, subscribes over SOME/IP and matches notifications to the PDUs
// that caused them. Against a running tsro-gateway, or against the bare relay (udp_relay), which
// it starts itself so that both are measured with the same sender and receiver.
//
// Matching: a few I-PDUs are "tracked": each is the only source of one SOME/IP field and carries
// one of its members in a whole byte (or nibble). Every send of a tracked I-PDU gives that byte
// the next value of a cycle, so it changes the field exactly once; the notification whose member
// holds that value is the one it caused. The member's offset in the notification payload is not
// hard-wired: a calibration step sends two known values and finds where they appear.
//
// Datagrams hold one PDU each, or --pdus-per-datagram N consecutive PDUs of the plan; the rate
// counts PDUs. A sender behind its schedule sends the datagrams that are due together, with one
// sendmmsg, so that the driver itself is not what limits the highest rates.
//
// Output: one line "RESULT key=value ..." for scripts; human-readable lines before it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "tools/pdu_tunnel.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tsro::tools::Bytes;

// The relay's notification ids: service 0x7E00 + the high half of the header id, event = the low
// half; the payload is the PDU's data.
constexpr std::uint16_t kRelayServiceBase = 0x7E00;

struct Tracked {
    std::uint32_t header;
    std::size_t byte;
    std::uint8_t mask;  // 0xFF whole byte, 0x0F low nibble
    std::uint16_t service;
    std::uint16_t eventgroup;
    std::uint16_t event;
};

// Fields fed by one I-PDU alone, each with a member that is a plain copy of one byte or nibble.
constexpr std::array<Tracked, 7> kTracked{{
    {0x00010015u, 2, 0xFF, 0x4001, 0x0001, 0x8001},   // I-PDU 36 -> AllWheelDrive.notifications
    {0x00010015u, 3, 0xFF, 0x4008, 0x0002, 0x8002},   // I-PDU 36 -> ElectricDrive.notifications
    {0x00000205u, 0, 0xFF, 0x4007, 0x0001, 0x8001},   // I-PDU 70 -> DrivingProfileSelection.drivingModes
    {0x00000205u, 1, 0xFF, 0x4007, 0x0002, 0x8002},   // I-PDU 70 -> DrivingProfileSelection.notifications
    {0x0000002Fu, 22, 0xFF, 0x4003, 0x0001, 0x8001},  // I-PDU 68 -> AuthenticTime.times (second)
    {0x00010029u, 3, 0xFF, 0x4009, 0x0001, 0x8001},   // I-PDU 2 -> EmergencyCall.notifications
    {0x00000211u, 0, 0x0F, 0x4005, 0x0001, 0x8001},   // I-PDU 78 -> ChassisDynamometerMode.notifications
}};

// Values of a tracked member: calibration uses two of its own above the cycle (so members that
// share an I-PDU are told apart), the run cycles below them, so the first value of a run always
// differs from what the gateway holds.
constexpr std::uint8_t CalA(std::size_t t) {
    return kTracked[t].mask == 0xFF ? static_cast<std::uint8_t>(0xE0 + 2 * t) : 0x0;
}
constexpr std::uint8_t CalB(std::size_t t) {
    return kTracked[t].mask == 0xFF ? static_cast<std::uint8_t>(0xE1 + 2 * t) : 0xF;
}
constexpr unsigned Cycle(std::uint8_t mask) { return mask == 0xFF ? 200u : 14u; }
constexpr std::uint8_t RunValue(std::uint8_t mask, std::uint64_t n) {
    return static_cast<std::uint8_t>(1u + n % Cycle(mask));
}

struct PlanPdu {
    std::uint32_t header;
    std::size_t length;
    std::vector<std::size_t> tracked;  // indexes into kTracked
    std::uint64_t sends{0};            // in the run
    std::uint64_t calibration{0};      // before it
};

struct Options {
    std::string plan;
    double rate = 2000.0;
    std::uint64_t count = 10000;
    double duration = 0.0;  // > 0: send for this long instead of `count` PDUs
    int targetPid = 0;
    std::string relay;
    std::uint16_t port = 12346;
    std::uint16_t relayPort = 12399;
    std::size_t pdusPerDatagram = 1;
};

std::int64_t Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// utime + stime of a process in seconds; negative when it cannot be read.
double CpuSeconds(int pid) {
    if (pid <= 0) return -1.0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Receive-buffer drops of the UDP/IPv6 socket bound to `port` on this host (0 when none).
unsigned long long SocketDrops(std::uint16_t port) {
    std::ifstream in("/proc/net/udp6");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string slot, local, last;
        cols >> slot >> local;
        const auto colon = local.rfind(':');
        if (colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        for (std::string col; cols >> col;) last = col;
        return std::strtoull(last.c_str(), nullptr, 10);
    }
    return 0;
}

std::optional<std::vector<PlanPdu>> ReadPlan(const std::string& path) {
    std::vector<PlanPdu> plan;
    if (path.empty()) {
        plan.push_back({0x00010015u, 8, {}});  // without a plan: I-PDU 36 alone
    } else {
        std::ifstream in(path);
        if (!in) return std::nullopt;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string header;
            std::size_t length = 0;
            if (!(words >> header >> length)) continue;
            const auto id = tsro::tools::parse_number(header);
            if (!id || *id > 0xFFFFFFFFull || length == 0 || length > 0xFFFF) return std::nullopt;
            plan.push_back({static_cast<std::uint32_t>(*id), length, {}});
        }
    }
    for (std::size_t t = 0; t < kTracked.size(); ++t) {
        for (auto& p : plan) {
            if (p.header == kTracked[t].header && kTracked[t].byte < p.length) p.tracked.push_back(t);
        }
    }
    return plan;
}

class Sender {
public:
    static constexpr std::size_t kMaxBatch = 32;

    explicit Sender(std::uint16_t port) : m_Fd(::socket(AF_INET6, SOCK_DGRAM, 0)) {
        m_To.sin6_family = AF_INET6;
        m_To.sin6_addr = in6addr_loopback;
        m_To.sin6_port = htons(port);
    }
    ~Sender() {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    bool ok() const { return m_Fd >= 0; }
    bool Send(std::uint32_t header, const Bytes& data) {
        m_Datagram.clear();
        tsro::tools::AppendPdu(m_Datagram, header, data);
        return ::sendto(m_Fd, m_Datagram.data(), m_Datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_To),
                        sizeof m_To) == static_cast<ssize_t>(m_Datagram.size());
    }
    // The datagram being built, and the batch it joins; Flush sends the batch.
    Bytes& Next() {
        Bytes& d = m_Batch[m_Queued++];
        d.clear();
        return d;
    }
    std::size_t Queued() const { return m_Queued; }
    // Datagrams sent of those queued (the rest failed).
    std::size_t Flush() {
        std::array<mmsghdr, kMaxBatch> messages{};
        std::array<iovec, kMaxBatch> parts{};
        for (std::size_t i = 0; i < m_Queued; ++i) {
            parts[i] = {m_Batch[i].data(), m_Batch[i].size()};
            messages[i].msg_hdr.msg_name = &m_To;
            messages[i].msg_hdr.msg_namelen = sizeof m_To;
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t sent = 0;
        while (sent < m_Queued) {
            const int n = ::sendmmsg(m_Fd, messages.data() + sent, static_cast<unsigned>(m_Queued - sent), 0);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        m_Queued = 0;
        return sent;
    }

private:
    int m_Fd;
    sockaddr_in6 m_To{};
    Bytes m_Datagram;
    std::array<Bytes, kMaxBatch> m_Batch;
    std::size_t m_Queued = 0;
};

// The data of one send: tracked bytes get their value (or, in calibration step 0/1, their A/B
// value), every other byte follows the send count, so each PDU differs from the one before.
Bytes Content(const PlanPdu& p, std::uint64_t n, int calibrationStep = -1) {
    Bytes data(p.length);
    if (p.tracked.empty()) {
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(n + i);
        return data;
    }
    for (const std::size_t t : p.tracked) {
        const std::uint8_t mask = kTracked[t].mask;
        data[kTracked[t].byte] = calibrationStep == 0 ? CalA(t) : calibrationStep == 1 ? CalB(t) : RunValue(mask, n);
    }
    return data;
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};
Percentiles Summarise(std::vector<double> v) {
    Percentiles r;
    if (v.empty()) return r;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
    r.p50 = at(0.50);
    r.p99 = at(0.99);
    r.max = v.back();
    return r;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: latency_bench [--plan FILE] [--rate N] [--count N | --duration S] [--pid PID]\n"
                 "                     [--relay PATH [--relay-port P]] [--port P] [--pdus-per-datagram N]\n"
                 "  --plan FILE   receive I-PDUs, one \"HEADER LENGTH\" a line (default: I-PDU 36 only)\n"
                 "  --pid PID     the gateway's pid: its CPU time over the run is reported\n"
                 "  --relay PATH  start the bare UDP relay and measure it instead of a gateway\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--plan")
            o.plan = v;
        else if (a == "--rate")
            o.rate = std::atof(v.c_str());
        else if (a == "--count")
            o.count = std::strtoull(v.c_str(), nullptr, 10);
        else if (a == "--duration")
            o.duration = std::atof(v.c_str());
        else if (a == "--pid")
            o.targetPid = std::atoi(v.c_str());
        else if (a == "--relay")
            o.relay = v;
        else if (a == "--port")
            o.port = static_cast<std::uint16_t>(std::atoi(v.c_str()));
        else if (a == "--relay-port")
            o.relayPort = static_cast<std::uint16_t>(std::atoi(v.c_str()));
        else if (a == "--pdus-per-datagram")
            o.pdusPerDatagram = std::strtoull(v.c_str(), nullptr, 10);
        else
            return Usage();
    }
    if (o.rate <= 0.0 || o.pdusPerDatagram == 0 || o.pdusPerDatagram > 64) return Usage();
    auto plan = ReadPlan(o.plan);
    if (!plan || plan->empty()) {
        std::fprintf(stderr, "latency_bench: bad plan file %s\n", o.plan.c_str());
        return 2;
    }
    const bool relayMode = !o.relay.empty();

    rk::com::transport::Someip_client client("::1", 30490);
    if (!client.ok()) {
        std::fprintf(stderr, "latency_bench: no client socket\n");
        return 1;
    }
    // Where each tracked member's notifications come from.
    std::array<std::pair<std::uint16_t, std::uint16_t>, kTracked.size()> source{};
    pid_t relayPid = -1;
    std::map<std::uint16_t, rk::com::transport::Found_service> found;
    if (relayMode) {
        for (std::size_t t = 0; t < kTracked.size(); ++t) {
            source[t] = {static_cast<std::uint16_t>(kRelayServiceBase + (kTracked[t].header >> 16)),
                         static_cast<std::uint16_t>(kTracked[t].header & 0xFFFFu)};
        }
        const std::string listen = std::to_string(o.relayPort);
        const std::string to = std::to_string(client.local_port());
        // Like the gateway, which notifies only the fields subscribed here, the relay forwards
        // only the tracked I-PDUs.
        std::string forward;
        for (const auto& tr : kTracked) {
            char id[16];
            std::snprintf(id, sizeof id, "0x%08x", tr.header);
            if (forward.find(id) == std::string::npos) forward += (forward.empty() ? "" : ",") + std::string(id);
        }
        relayPid = ::fork();
        if (relayPid == 0) {
            ::execl(o.relay.c_str(), o.relay.c_str(), "--listen", listen.c_str(), "--to", to.c_str(), "--forward",
                    forward.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        o.port = o.relayPort;
        o.targetPid = relayPid;
        std::this_thread::sleep_for(300ms);
    } else {
        for (std::size_t t = 0; t < kTracked.size(); ++t) {
            const auto& tr = kTracked[t];
            source[t] = {tr.service, tr.event};
            if (!found.count(tr.service)) {
                const auto s = client.find(tr.service, rk::com::someip::any_instance, 5s);
                if (!s) {
                    std::fprintf(stderr, "latency_bench: service 0x%04x not offered (is tsro-gateway running?)\n",
                                 tr.service);
                    return 1;
                }
                found[tr.service] = *s;
            }
            if (!client.subscribe(found[tr.service], tr.eventgroup, 120, 5s)) {
                std::fprintf(stderr, "latency_bench: subscription 0x%04x/0x%04x refused\n", tr.service, tr.eventgroup);
                return 1;
            }
        }
    }
    while (client.next_notification(300ms)) {
    }  // initial values

    Sender sender(o.port);
    if (!sender.ok()) {
        std::perror("latency_bench: socket");
        return 1;
    }

    // Calibration: every tracked I-PDU with value A, then B; the member's offset is where the
    // notification payload went from A to B.
    std::array<std::optional<std::size_t>, kTracked.size()> offset{};
    std::array<std::optional<std::vector<std::uint8_t>>, kTracked.size()> before{};
    for (const int step : {0, 1}) {
        for (auto& p : *plan) {
            if (p.tracked.empty()) continue;
            if (sender.Send(p.header, Content(p, 0, step))) ++p.calibration;
        }
        const auto until = Clock::now() + 500ms;
        while (Clock::now() < until) {
            const auto n = client.next_notification(50ms);
            if (!n) continue;
            for (std::size_t t = 0; t < kTracked.size(); ++t) {
                if (source[t] != std::make_pair(n->service_id, n->event_id)) continue;
                if (step == 0) {
                    before[t] = n->payload;
                } else if (before[t] && !offset[t]) {
                    std::vector<std::size_t> hits;
                    for (std::size_t k = 0; k < std::min(before[t]->size(), n->payload.size()); ++k) {
                        if ((*before[t])[k] == CalA(t) && n->payload[k] == CalB(t)) hits.push_back(k);
                    }
                    if (hits.size() == 1) offset[t] = hits.front();
                }
            }
        }
    }
    std::size_t calibrated = 0;
    for (std::size_t t = 0; t < kTracked.size(); ++t) {
        const bool inPlan = std::any_of(plan->begin(), plan->end(), [&](const PlanPdu& p) {
            return std::find(p.tracked.begin(), p.tracked.end(), t) != p.tracked.end();
        });
        if (!inPlan) continue;
        if (offset[t]) {
            ++calibrated;
        } else {
            std::fprintf(
                stderr,
                "latency_bench: no notification identifies header 0x%08x byte %zu (service 0x%04x event 0x%04x)\n",
                kTracked[t].header, kTracked[t].byte, source[t].first, source[t].second);
        }
    }
    if (calibrated == 0) {
        std::fprintf(stderr, "latency_bench: nothing to match notifications on\n");
        if (relayPid > 0) ::kill(relayPid, SIGTERM);
        return 1;
    }

    // sentAt[t][value]: the last send of tracked member t with that value; written by the sender,
    // read by the receiver thread, which alone writes latencies/matched/others until it is joined.
    std::vector<std::array<std::atomic<std::int64_t>, 256>> sentAt(kTracked.size());
    std::array<std::uint64_t, kTracked.size()> expected{};
    std::atomic<bool> sending{true};
    std::vector<double> latencies;  // microseconds
    std::uint64_t matched = 0;
    std::uint64_t others = 0;
    std::thread receiver([&] {
        std::array<std::optional<std::uint8_t>, kTracked.size()> last{};
        for (std::size_t t = 0; t < kTracked.size(); ++t) last[t] = CalB(t);
        auto idleSince = Clock::now();
        while (sending.load() || Clock::now() - idleSince < 1s) {
            const auto n = client.next_notification(100ms);
            if (!n) continue;
            idleSince = Clock::now();
            bool any = false;
            for (std::size_t t = 0; t < kTracked.size(); ++t) {
                if (!offset[t] || source[t] != std::make_pair(n->service_id, n->event_id) ||
                    *offset[t] >= n->payload.size())
                    continue;
                const std::uint8_t v = n->payload[*offset[t]];
                if (last[t] && *last[t] == v) continue;  // caused by another member of the field
                any = true;
                last[t] = v;
                const std::int64_t t0 = sentAt[t][v].load();
                if (t0 != 0) {
                    latencies.push_back(static_cast<double>(Ns(n->arrival) - t0) / 1000.0);
                    ++matched;
                }
            }
            if (!any) ++others;
        }
    });

    const double cpu0 = CpuSeconds(o.targetPid);
    const unsigned long long drops0 = SocketDrops(o.port);
    const auto start = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(o.pdusPerDatagram) / o.rate));
    const auto end =
        o.duration > 0.0
            ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.duration))
            : Clock::time_point::max();
    auto next = start;
    std::uint64_t sent = 0;
    std::uint64_t sendErrors = 0;
    std::size_t cursor = 0;
    // The PDUs of the queued datagrams, counted once their datagram left.
    std::vector<PlanPdu*> queued;
    const auto flush = [&] {
        const std::size_t datagrams = sender.Queued();
        const std::size_t ok = sender.Flush();
        sendErrors += datagrams - ok;
        for (std::size_t i = 0; i < ok * o.pdusPerDatagram && i < queued.size(); ++i) {
            PlanPdu& p = *queued[i];
            for (const std::size_t t : p.tracked) {
                if (offset[t]) ++expected[t];
            }
            ++p.sends;
            ++sent;
        }
        queued.clear();
    };
    for (;;) {
        if (o.duration > 0.0 ? Clock::now() >= end : sent + queued.size() >= o.count) break;
        // An absolute schedule: late datagrams go at once (together), the rate holds on average.
        if (next > Clock::now()) {
            if (sender.Queued() > 0) flush();
            std::this_thread::sleep_until(next);
        }
        next += period;
        Bytes& datagram = sender.Next();
        const auto now = Ns(Clock::now());
        for (std::size_t k = 0; k < o.pdusPerDatagram; ++k) {
            PlanPdu& p = (*plan)[cursor];
            cursor = (cursor + 1) % plan->size();
            // A PDU queued twice in one batch gets its second value from the first's send.
            const std::uint64_t n = p.sends + static_cast<std::uint64_t>(std::count(queued.begin(), queued.end(), &p));
            const Bytes data = Content(p, n);
            for (const std::size_t t : p.tracked) {
                if (offset[t]) sentAt[t][data[kTracked[t].byte] & kTracked[t].mask].store(now);
            }
            tsro::tools::AppendPdu(datagram, p.header, data);
            queued.push_back(&p);
        }
        if (sender.Queued() == Sender::kMaxBatch) flush();
    }
    if (sender.Queued() > 0) flush();
    const auto sendEnd = Clock::now();
    std::this_thread::sleep_for(200ms);  // the last PDUs' processing belongs to the run
    const double cpu1 = CpuSeconds(o.targetPid);
    const unsigned long long drops = SocketDrops(o.port) - drops0;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    sending = false;
    receiver.join();
    // Ended here, so that the next run's gateway does not go on notifying a closed port.
    for (const auto& tr : kTracked) {
        if (found.count(tr.service)) client.unsubscribe(found[tr.service], tr.eventgroup);
    }
    if (relayPid > 0) {
        ::kill(relayPid, SIGTERM);
        ::waitpid(relayPid, nullptr, 0);
    }

    std::uint64_t expectedTotal = 0;
    for (const auto e : expected) expectedTotal += e;
    const std::uint64_t missed =
        expectedTotal > matched ? expectedTotal - matched : 0;  // notifications that never came
    const double seconds = std::chrono::duration<double>(sendEnd - start).count();
    const auto pct = Summarise(latencies);
    const double cpu = (cpu0 >= 0.0 && cpu1 >= 0.0) ? cpu1 - cpu0 : -1.0;
    std::printf("%s: sent %llu PDUs in %.2f s (%.0f/s), %llu send errors\n", relayMode ? "relay" : "gateway",
                static_cast<unsigned long long>(sent), seconds, static_cast<double>(sent) / seconds,
                static_cast<unsigned long long>(sendErrors));
    std::printf("tracked notifications: expected %llu, matched %llu, missed %llu; other notifications %llu\n",
                static_cast<unsigned long long>(expectedTotal), static_cast<unsigned long long>(matched),
                static_cast<unsigned long long>(missed), static_cast<unsigned long long>(others));
    std::printf("latency us: p50 %.1f  p99 %.1f  max %.1f\n", pct.p50, pct.p99, pct.max);
    if (cpu >= 0.0)
        std::printf("cpu %.3f s over %.2f s wall: %.2f us per PDU\n", cpu, wall,
                    sent ? cpu * 1e6 / static_cast<double>(sent) : 0.0);
    // Sent PDUs per header, calibration included: the scripts compare them with the gateway's
    // reception counters.
    std::printf(
        "RESULT mode=%s sent=%llu send_errors=%llu seconds=%.3f expected=%llu matched=%llu missed=%llu others=%llu "
        "p50_us=%.1f p99_us=%.1f max_us=%.1f cpu_s=%.3f wall_s=%.3f socket_drops=%llu\n",
        relayMode ? "relay" : "gateway", static_cast<unsigned long long>(sent),
        static_cast<unsigned long long>(sendErrors), seconds, static_cast<unsigned long long>(expectedTotal),
        static_cast<unsigned long long>(matched), static_cast<unsigned long long>(missed),
        static_cast<unsigned long long>(others), pct.p50, pct.p99, pct.max, cpu, wall, drops);
    std::printf("SENT");
    for (const auto& p : *plan)
        std::printf(" 0x%08x=%llu", p.header, static_cast<unsigned long long>(p.sends + p.calibration));
    std::printf("\n");
    return latencies.empty() ? 1 : 0;
}
