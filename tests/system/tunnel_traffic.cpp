/*
 * Feeds the gateway's tunnel port on ::1 with PDUs over UDP, one at a time or as a paced flood,
 * and reads the kernel's count of datagrams dropped at a port. The list of PDUs is joined once
 * from the linked configuration and the communication matrix, then shared by the lookup and the
 * flood. A PduFlood owns its sender and a thread; the thread publishes its progress through
 * atomics, from which the achieved rate is computed, and is joined by Stop or at the latest by the
 * destructor.
 */
#include "tunnel_traffic.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "classic_stack/PduR.h"
#include "classic_stack/SoAd.h"
#include "tools/pdu_tunnel.h"

namespace system_test {
namespace {

constexpr std::uint16_t kTunnelPort = 12346;  // where the gateway's socket adaptor listens on ::1

std::vector<RxPdu> LoadRxPdus() {
    // Header ids and the PduR hop come from the linked configuration; the I-PDU lengths from the
    // communication matrix the Com image is generated from.
    std::ifstream file(TSRO_COM_MATRIX_PATH);
    const auto matrix = nlohmann::json::parse(file);
    std::vector<std::uint16_t> lengths;
    for (const auto& ipdu : matrix.at("rx_ipdus")) {
        const auto id = ipdu.at("id").get<std::size_t>();
        // Ids may come in any order and with gaps: if the first id is 3, four entries are made,
        // and the first three stay 0 until their own id is read.
        if (lengths.size() <= id) lengths.resize(id + 1, 0);
        lengths[id] = ipdu.at("length").get<std::uint16_t>();
    }
    // The routes' UpperRxId is an index into this table, so entry 0 has to remain the socket
    // adaptor's.
    const PduR_LoIfTableType& soad = PduR_ConfigLayout.LoIfTables[0];
    std::vector<RxPdu> pdus;
    for (std::uint16_t i = 0; i < SoAd_Configuration.SocketRouteCount; ++i) {
        const SoAd_SocketRouteCfgType& route = SoAd_Configuration.SocketRoutes[i];
        if (route.UpperRxId >= soad.RxRouteCount) throw std::runtime_error("socket route without PduR route");
        const PduIdType comId = soad.RxRoutes[route.UpperRxId].TargetPduId;
        if (comId >= lengths.size()) throw std::runtime_error("Com I-PDU missing from the matrix");
        pdus.push_back(RxPdu{route.HeaderId, static_cast<std::uint16_t>(comId), lengths[comId]});
    }
    return pdus;
}

}  // namespace

const std::vector<RxPdu>& RxPdus() {
    // Loaded at the first call and kept until the program ends, so references to entries stay
    // valid. If loading throws, the next call tries again.
    static const std::vector<RxPdu> pdus = LoadRxPdus();
    return pdus;
}

const RxPdu& RxPduByComId(std::uint16_t comId) {
    const auto& pdus = RxPdus();
    const auto it = std::find_if(pdus.begin(), pdus.end(), [comId](const RxPdu& p) { return p.comId == comId; });
    if (it == pdus.end()) throw std::runtime_error("no header id reaches Com I-PDU " + std::to_string(comId));
    return *it;
}

std::optional<unsigned long> UdpDrops(std::uint16_t port) {
    std::ifstream table("/proc/net/udp6");
    std::string line;
    std::getline(table, line);  // header
    char wanted[8];
    // Port 12346 gives ":303A ". The closing blank is part of the comparison and ends the port's
    // column.
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line)) {
        // "sl local_address:port remote_address:port ... drops": the port follows the first colon-
        // separated address, the drops are the last column.
        const auto local = line.find(':', line.find(':') + 1);
        if (local == std::string::npos || line.compare(local, 6, wanted) != 0) continue;
        const auto last = line.find_last_of(' ');
        return std::strtoul(line.c_str() + last + 1, nullptr, 10);
    }
    return std::nullopt;
}

std::uint16_t TunnelPort() { return kTunnelPort; }

TunnelSender::TunnelSender() : m_To(rk::com::transport::make_address("::1", kTunnelPort)) { m_Socket.open("::1", 0); }

bool TunnelSender::Send(const std::vector<std::uint8_t>& datagram) const { return m_Socket.send_to(datagram, m_To); }

bool TunnelSender::SendPdu(std::uint32_t headerId, const std::vector<std::uint8_t>& data) const {
    std::vector<std::uint8_t> datagram;
    tsro::tools::AppendPdu(datagram, headerId, data);
    return Send(datagram);
}

PduFlood::PduFlood(unsigned rate, Fill fill) : m_Rate(rate), m_Fill(std::move(fill)) {
    if (!m_Sender.Ok()) throw std::runtime_error("no tunnel socket");
    m_Thread = std::thread([this] { Run(); });
}

PduFlood::~PduFlood() { Stop(); }

// May be called more than once, since a joined thread is no longer joinable. It must not be called
// from the fill function, which runs on the thread being joined.
void PduFlood::Stop() {
    m_Running = false;
    if (m_Thread.joinable()) m_Thread.join();
}

double PduFlood::AchievedRate() const {
    const auto ns = m_ElapsedNs.load();
    return ns > 0 ? static_cast<double>(m_Sent.load()) * 1e9 / static_cast<double>(ns) : 0.0;
}

void PduFlood::Run() {
    using Clock = std::chrono::steady_clock;
    const auto& pdus = RxPdus();
    const auto start = Clock::now();
    std::uint64_t scheduled = 0;  // PDUs the rate asked for so far, sent or skipped
    std::uint64_t sent = 0;
    std::size_t next = 0;
    std::vector<std::uint8_t> data;
    // A sender that fell behind (descheduled) catches up by at most 10 ms worth, not in one burst.
    const std::uint64_t burstCap = std::max<std::uint64_t>(1, m_Rate / 100);
    while (m_Running.load()) {
        const auto elapsed = Clock::now() - start;
        const auto due = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * m_Rate / 1000000);
        // At a rate of 1000 the cap is 10. If 100 PDUs are scheduled and a stall makes 150 due,
        // scheduled jumps to 140: ten are sent and forty skipped. Skipped PDUs do not count as
        // sent, so AchievedRate shows the shortfall.
        if (due > scheduled + burstCap) scheduled = due - burstCap;
        for (; scheduled < due; ++scheduled, ++sent) {
            const RxPdu& pdu = pdus[next];
            next = (next + 1) % pdus.size();
            data.assign(pdu.length, 0);
            for (std::size_t b = 0; b < data.size(); ++b) {
                // The low four bytes of the running number, repeated, plus the position. For
                // number 258 the data begins 2, 2, 2, 3, 6, so successive PDUs carry changing
                // values.
                data[b] = static_cast<std::uint8_t>((sent >> (8 * (b % 4))) + b);
            }
            if (m_Fill) m_Fill(pdu, data);
            m_Sender.SendPdu(pdu.headerId, data);
        }
        m_Sent.store(sent);
        m_ElapsedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace system_test
