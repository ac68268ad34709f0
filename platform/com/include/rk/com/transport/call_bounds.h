// The method calls that a transport has handed to the services and that are not answered yet
// (waiting for a worker of the method pool, or running), bounded per client endpoint (address and
// port), per client address and in all, and their request payloads in bytes per address and in
// all. Each call holds a slot; the slot ends when it is destroyed, with the reply callback that
// holds it, so a call dropped unanswered (by a stopped dispatcher) frees its place as well.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_CALL_BOUNDS_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_CALL_BOUNDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <netinet/in.h>

namespace rk::com::transport {

class Call_bounds : public std::enable_shared_from_this<Call_bounds> {
public:
    struct Limits {
        std::size_t per_client;         // calls of one address and port
        std::size_t per_address;        // calls of one address, all its ports
        std::size_t total;              // calls of every client
        std::size_t bytes_per_address;  // request payload bytes held for one address
        std::size_t bytes_total;        // request payload bytes held for every client
    };

    // One call's place; given back when destroyed (on any thread).
    class Slot {
    public:
        Slot(std::shared_ptr<Call_bounds> owner, std::array<std::uint8_t, 16> address, std::uint16_t port,
             std::size_t bytes) noexcept
            : m_Owner(std::move(owner)), m_Address(address), m_Port(port), m_Bytes(bytes) {}
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        std::shared_ptr<Call_bounds> m_Owner;
        std::array<std::uint8_t, 16> m_Address;
        std::uint16_t m_Port;
        std::size_t m_Bytes;
    };

    // Made with std::make_shared only: a slot keeps its owner alive.
    explicit Call_bounds(Limits limits) noexcept : m_Limits(limits) {}

    // A slot for a call from `from` carrying `payloadBytes`; null when it would pass a bound.
    std::shared_ptr<Slot> acquire(const sockaddr_in6& from, std::size_t payloadBytes);

    const Limits& limits() const noexcept { return m_Limits; }
    std::size_t calls() const;
    std::size_t bytes() const;

private:
    using Address = std::array<std::uint8_t, 16>;
    struct Usage {
        std::size_t calls{0};
        std::size_t bytes{0};
    };
    void release(const Address& address, std::uint16_t port, std::size_t bytes) noexcept;

    const Limits m_Limits;
    mutable std::mutex m_Mutex;
    // Entries only while they hold a call, so neither map holds more than `total` entries.
    std::map<Address, Usage> m_Addresses;                                // guarded by m_Mutex
    std::map<std::pair<Address, std::uint16_t>, std::size_t> m_Clients;  // guarded by m_Mutex
    Usage m_Total;                                                       // guarded by m_Mutex
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_CALL_BOUNDS_H
