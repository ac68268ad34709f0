// The slots of the HTTP core's connections: how many each client address and all of them hold,
// and, among those that hold no work of the gateway, the order in which they make room for a
// newcomer at a bound. No sockets and no clock: the caller passes the time, and a connection
// tells whether its next request is in (connection.cpp asks the kernel).
#ifndef TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H
#define TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H

#include <boost/intrusive/list.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace teka::detail {

// Where a held connection is in its request.
enum class SlotPhase : std::uint8_t {
    kWaiting,  // for the first byte of a request (new, or idle between kept-alive requests)
    kHead,     // its head arriving
    kBody,     // its head read, its body arriving
    kAnswer,   // its answer written, the reader not taking it
    kWork,     // the gateway's own: its handler queued or running, its answer being sent
    kStream,   // an event stream, with bounds of its own
};

class ConnectionSlots {
    struct Address;
    using Hook = boost::intrusive::list_member_hook<>;

public:
    using Clock = std::chrono::steady_clock;

    // One held connection's place; the connection derives from it.
    class Slot {
    public:
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        virtual ~Slot() = default;

        bool IsHeld() const noexcept { return m_Address != nullptr; }
        SlotPhase Phase() const noexcept { return m_Phase; }

    protected:
        // Whether the next request of a connection seen waiting for it has arrived already (a
        // kept-alive client that has just written, a newcomer whose request came with it): such
        // a connection is not waiting, and is passed over.
        virtual bool RequestArrived() const { return false; }

    private:
        friend class ConnectionSlots;
        Hook m_Hook;  // in its address's queue of waiting or of slow ones, or in the young ones
        Address* m_Address = nullptr;
        SlotPhase m_Phase = SlotPhase::kWaiting;
        bool m_Slow = false;  // waiting on its peer for longer than the patience
        Clock::time_point m_Since;
    };

    // `patience`: how long a connection may wait on its peer (a head, a body, a reader) before it
    // makes room like one that waits for its request.
    ConnectionSlots(std::size_t perAddress, std::size_t total, Clock::duration patience);
    ~ConnectionSlots();
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Whether a newcomer of `address` may be held. When it is at a bound, the slot that makes
    // room for it is taken out of the bounds and set in `room` (its connection is to be closed);
    // else `room` is null. At its address's bound the room is made by one of that address's
    // connections; at the total, by one of the address that holds the most connections and has
    // one to give (then of the next). Within an address: the one waiting longest for its request,
    // then the one waiting longest on its peer for more than the patience. Finding room or
    // finding none costs the same however many connections and addresses are held.
    bool MakeRoom(const std::string& address, Clock::time_point now, Slot*& room);
    // Holds `slot`, in `phase` from `now`.
    void Hold(Slot& slot, const std::string& address, SlotPhase phase, Clock::time_point now);
    // Moves a held slot on to `phase` from `now` (again into the same phase: waiting from now);
    // false when it is no longer held (it was taken to make room).
    bool Enter(Slot& slot, SlotPhase phase, Clock::time_point now);
    // Out of the bounds, if it is held.
    void Release(Slot& slot);
    // Lets go of every slot at once, as the core stops; no slot is used after it.
    void Clear();

    std::size_t Total() const noexcept { return m_Total; }
    std::size_t HeldBy(const std::string& address) const;

private:
    using SlotList = boost::intrusive::list<Slot, boost::intrusive::member_hook<Slot, Hook, &Slot::m_Hook>>;
    struct Address {
        std::string name;
        std::size_t count = 0;
        SlotList waiting;  // for their requests, in the order they began to wait
        SlotList slow;     // on their peers for longer than the patience, in the same order
        Hook hook;         // in the list of ready addresses of its count, when it is ready
        bool ready = false;
    };
    using AddressList = boost::intrusive::list<Address, boost::intrusive::member_hook<Address, Hook, &Address::hook>>;

    // Who has waited on its peer longer than the patience moves to its address's slow ones.
    void Age(Clock::time_point now);
    // A slot of `address` that may make room, taken out; null when none.
    Slot* TakeFrom(Address& address, std::size_t& looks);
    Slot* Take(Slot& slot);
    void Place(Slot& slot, SlotPhase phase, Clock::time_point now);
    void Unplace(Slot& slot);
    // Files an address among the ready ones of its count, or takes it out, as it now is.
    void Refile(Address& address);
    void Unfile(Address& address);
    // The highest count below `below` with a ready address; 0 when there is none.
    std::size_t TopReady(std::size_t below) const;

    const std::size_t m_PerAddress;
    const std::size_t m_MaxTotal;
    const Clock::duration m_Patience;
    std::size_t m_Total = 0;
    std::unordered_map<std::string, Address> m_Addresses;
    SlotList m_Young;  // every address's slots waiting on their peers, not yet past the patience
    // The addresses that have a slot to give, by their count: list i holds those of count i + 1,
    // and bit i of the bitmap says whether it has any (the highest set bit is found in two steps).
    std::vector<AddressList> m_Ready;
    std::vector<std::uint64_t> m_ReadyBits;
    std::uint64_t m_ReadyWords = 0;  // bit w: word w of m_ReadyBits is not 0
};

}  // namespace teka::detail

#endif  // TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H
