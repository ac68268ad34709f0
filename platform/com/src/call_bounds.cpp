/*
 * Counts the calls in progress and the payload bytes they hold, in all and per address, and the
 * calls alone per client (address and port). acquire() takes a place under the mutex and hands out
 * a Slot whose destructor gives the same place back through release(). A null result means that a
 * bound was reached and nothing was counted.
 */
#include "rk/com/transport/call_bounds.h"

#include <cstring>

namespace rk::com::transport {

Call_bounds::Slot::~Slot() { m_Owner->release(m_Address, m_Port, m_Bytes); }

std::shared_ptr<Call_bounds::Slot> Call_bounds::acquire(const sockaddr_in6& from, std::size_t payloadBytes) {
    Address address{};
    std::memcpy(address.data(), &from.sin6_addr, address.size());
    const std::uint16_t port = ntohs(from.sin6_port);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The bytes counted never exceed their limit, so the subtraction cannot wrap, whereas
        // adding a huge payload to the count could.
        if (m_Total.calls >= m_Limits.total || payloadBytes > m_Limits.bytes_total - m_Total.bytes) return nullptr;
        Usage& a = m_Addresses[address];
        std::size_t& c = m_Clients[{address, port}];
        if (a.calls >= m_Limits.per_address || payloadBytes > m_Limits.bytes_per_address - a.bytes ||
            c >= m_Limits.per_client) {
            // Entries made for this look-up alone go again.
            if (c == 0) m_Clients.erase({address, port});
            if (a.calls == 0) m_Addresses.erase(address);
            return nullptr;
        }
        ++c;
        ++a.calls;
        a.bytes += payloadBytes;
        ++m_Total.calls;
        m_Total.bytes += payloadBytes;
    }
    // The place is counted by now and no Slot exists yet to give it back, so a failed allocation
    // has to release it here.
    try {
        return std::make_shared<Slot>(shared_from_this(), address, port, payloadBytes);
    } catch (...) {
        release(address, port, payloadBytes);
        throw;
    }
}

void Call_bounds::release(const Address& address, std::uint16_t port, std::size_t bytes) noexcept {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto client = m_Clients.find({address, port});
    if (client != m_Clients.end() && --client->second == 0) m_Clients.erase(client);
    const auto a = m_Addresses.find(address);
    if (a != m_Addresses.end()) {
        a->second.bytes -= bytes;
        if (--a->second.calls == 0) m_Addresses.erase(a);
    }
    --m_Total.calls;
    m_Total.bytes -= bytes;
}

std::size_t Call_bounds::calls() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Total.calls;
}

std::size_t Call_bounds::bytes() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Total.bytes;
}

}  // namespace rk::com::transport
