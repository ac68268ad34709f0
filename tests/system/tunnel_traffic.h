// Test-side tunnel peer: the received I-PDUs of this build (header id, Com id, length) and a
// sender that floods them at a fixed rate while one PDU carries a value set by the test.
#ifndef TSRO_TESTS_SYSTEM_TUNNEL_TRAFFIC_H
#define TSRO_TESTS_SYSTEM_TUNNEL_TRAFFIC_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "rk/com/transport/someip_transport.h"

namespace system_test {

struct RxPdu {
    std::uint32_t headerId{0};
    std::uint16_t comId{0};
    std::uint16_t length{0};
};

// Every routed receive header id, in header-id order, with the Com I-PDU it reaches.
const std::vector<RxPdu>& RxPdus();
const RxPdu& RxPduByComId(std::uint16_t comId);

// Datagrams the kernel dropped on the UDP/IPv6 socket bound to `port` (full receive buffer), from
// /proc/net/udp6; nothing when no such socket exists.
std::optional<unsigned long> UdpDrops(std::uint16_t port);
// The gateway's tunnel port.
std::uint16_t TunnelPort();

// A UDP socket on [::1] sending tunnel datagrams to the gateway's tunnel port.
class TunnelSender {
public:
    TunnelSender();

    bool Ok() const { return m_Socket.is_open(); }
    bool Send(const std::vector<std::uint8_t>& datagram) const;
    // One datagram carrying one PDU.
    bool SendPdu(std::uint32_t headerId, const std::vector<std::uint8_t>& data) const;

private:
    rk::com::transport::Udp_socket m_Socket;
    sockaddr_in6 m_To;
};

// Sends `rate` PDUs per second, one per datagram, cycling over all received I-PDUs. Each PDU
// carries a running counter, so consecutive sends of an I-PDU differ; `fill` can overwrite the
// data of an I-PDU (e.g. hold a test signal at the value the test chose).
class PduFlood {
public:
    using Fill = std::function<void(const RxPdu&, std::vector<std::uint8_t>&)>;

    PduFlood(unsigned rate, Fill fill);
    ~PduFlood();  // stops
    PduFlood(const PduFlood&) = delete;
    PduFlood& operator=(const PduFlood&) = delete;

    void Stop();
    std::uint64_t Sent() const { return m_Sent.load(); }
    // The rate achieved since the start, PDUs per second.
    double AchievedRate() const;

private:
    void Run();

    const unsigned m_Rate;
    const Fill m_Fill;
    TunnelSender m_Sender;
    std::atomic<bool> m_Running{true};
    std::atomic<std::uint64_t> m_Sent{0};
    std::atomic<std::int64_t> m_ElapsedNs{0};
    std::thread m_Thread;
};

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_TUNNEL_TRAFFIC_H
