// The slots of the HTTP core's connections: how many each client address and all of them hold,
// and, among those that wait on their peers, the order in which they make room for a newcomer at
// a bound. No sockets: the caller passes the time, and a connection tells whether its next request
// is in and how much of its answer its reader has taken (connection.cpp asks the kernel).
//
// Only the gateway's own work keeps a slot: a handler running, an answer its reader takes at pace,
// an event stream (its bounds are its own). Every other connection waits and may make room,
// however young: the one that has waited longest goes first, whatever it waits for. It waits for
// its request from the end of its last answer (or its accept); on its head and then its body from
// the first byte of the request; for a worker from the moment its request was queued (on behalf
// of its own peer's flood, as often as not); on its reader from the moment the reader fell below
// the pace. So a newcomer has waited least, and no connection grows young again by moving on
// within a request. One that has its next request in hand already (its first byte, for one
// waiting for it; the whole request come, in its buffer or its socket, for one on a head or a
// body) does not wait on its peer, and is passed over until it moves on; one whose poller is
// reading it as it is looked at is passed over for that newcomer alone.
//
// At an address's bound its own connections make room. At the total, an address that holds more
// waiting connections than its share (the total divided by the addresses that hold one) gives
// first, the one with the most first; else the longest wait over every address goes. A client
// with a stream and one request is never above a share.
//
// The pace: since the reader was last found at pace (or since its answer began), it has taken at
// least `pace` bytes for every second that has passed. It is looked at whenever the socket takes
// more of the answer, and before an answer that has fallen below is taken for room; found at
// pace, the answer is the gateway's work for a second from then.
//
// The shared budget of requests is a bound of the same kind: a connection tells what it holds of
// it (its charge), and one that needs budget when it is spent has it from a connection that waits
// on its peer while it holds some, in the same order: of an address whose waiting connections hold
// more than its share (the budget divided by the addresses that hold any), the one with the most
// first; else the longest wait over every address. Each is looked at as for room. A request read
// whole (queued, or worked on) is the gateway's, and gives none. Where none that waits holds some,
// it has it from one whose request is in hand but not yet read whole, the most charged first, if
// that holds more than a fair share (the budget divided by the connections that hold any, the one
// that needs it counted): so a request of a few kilobytes is not the one taken for a flood of
// larger ones, from its own address either, and one over its share is refused where every other
// is within theirs. The one taken leaves the bounds to be closed.
#ifndef TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H
#define TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H

#include <boost/intrusive/list.hpp>
#include <boost/intrusive/set.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace teka::detail {

// What a look at a connection waiting on its peer finds of its next request.
enum class Arrival : std::uint8_t {
    kWaits,   // not come whole: it waits on its peer
    kInHand,  // come whole (or, waiting for it, its first byte)
    kBusy,    // its poller is reading it as it looks: passed over this once, looked at again by the next
};

// Where a held connection is in its request.
enum class SlotPhase : std::uint8_t {
    kWaiting,  // for the first byte of a request (new, or idle between kept-alive requests)
    kHead,     // its head arriving
    kBody,     // its head read, its body arriving
    kQueued,   // its whole request waiting for a worker
    kAnswer,   // the rest of its answer being written: the gateway's while its reader keeps the pace
    kWork,     // the gateway's own: its request being parsed, its handler running, its answer sent
    kStream,   // an event stream, with bounds of its own
};

class ConnectionSlots {
    struct Address;
    using Hook = boost::intrusive::list_member_hook<>;
    using SetHook = boost::intrusive::set_member_hook<>;

public:
    using Clock = std::chrono::steady_clock;
    // The span within which an answer's reader takes the pace.
    static constexpr Clock::duration kPaceSpan = std::chrono::seconds(1);

    // One held connection's place; the connection derives from it.
    class Slot {
    public:
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        virtual ~Slot() = default;

        bool IsHeld() const noexcept { return m_Address != nullptr; }
        SlotPhase Phase() const noexcept { return m_Phase; }
        std::size_t Charge() const noexcept { return m_Charge; }

    protected:
        // Whether a connection seen waiting on its peer has its next request in hand already: in
        // kWaiting, its first byte (a kept-alive client that has just written, a newcomer whose
        // request came with it); in kHead or kBody, the whole request come, in its buffer or its
        // socket, however far its poller has got with it. Such a connection is passed over until
        // it moves on (what it holds it cannot lose). One whose poller is reading it as it is
        // looked at is passed over for that newcomer only. Never waits for its poller.
        virtual Arrival RequestArrived() const { return Arrival::kWaits; }
        // Of a connection writing an answer: how many bytes of all written to it its reader has
        // taken so far (those its TCP peer has acknowledged).
        virtual std::uint64_t ReaderTook() const { return 0; }

    private:
        friend class ConnectionSlots;
        Hook m_Hook;     // in one of its address's lists of those that wait, or among the answers at pace
        Hook m_AllHook;  // in the same list of every address's
        // While it waits and holds some of the budget: among its address's holders that wait, and
        // among every address's, by the time it began to wait; set aside with its request in hand,
        // among those by their charge.
        SetHook m_ChargeHook;
        SetHook m_ChargeAllHook;
        SetHook m_InHandHook;
        std::size_t m_Charge = 0;  // of the budget, as its connection last told
        Address* m_Address = nullptr;
        SlotPhase m_Phase = SlotPhase::kWaiting;
        bool m_Paced = false;       // an answer whose reader keeps the pace
        bool m_InHand = false;      // found with its request in hand: out of its lists
        Clock::time_point m_Since;  // when it began to wait; for an answer at pace, when its pace ends
        Clock::time_point m_Span;   // an answer's: when its reader was last found at pace (or it began)
        std::uint64_t m_Base = 0;   // what its reader had taken then
    };

    // `pace`: the bytes an answer's reader takes a second for the answer to be the gateway's work;
    // `budget`: the shared budget of requests being read, whose share each address has.
    ConnectionSlots(std::size_t perAddress, std::size_t total, std::size_t pace, std::size_t budget);
    ~ConnectionSlots();
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Whether a newcomer of `address` may be held. When it is at a bound, the slot that makes
    // room for it is taken out of the bounds and set in `room` (its connection is to be closed;
    // its Phase() says what it was doing); else `room` is null. The one that has waited longest
    // of the address at its bound; at the total, of the address most above its share, then of
    // the next (a few are tried), then of all. One waiting for its request is first asked whether
    // it has come, one on a head or body whether it holds its request whole, an answer whether
    // its reader has kept the pace after all; each passed over is not asked again until it moves
    // on (an answer: for a second); one found busy is passed over for this newcomer only (a few
    // at most: each poller reads one connection at a time). Finding room or finding none costs
    // the same however many connections and addresses are held, but for those looks.
    bool MakeRoom(const std::string& address, Clock::time_point now, Slot*& room);
    // Holds `slot`, in `phase` from `now`.
    void Hold(Slot& slot, const std::string& address, SlotPhase phase, Clock::time_point now);
    // Moves a held slot on to `phase` at `now`: it waits from now, but a body goes on with its
    // head's wait, and an answer waits on its reader from now until it is found at pace (again
    // into an answer changes nothing). False when it is no longer held (taken to make room).
    bool Enter(Slot& slot, SlotPhase phase, Clock::time_point now);
    // The socket has taken more of a held answer: its reader's pace is looked at. False when it is
    // no longer held.
    bool Took(Slot& slot, Clock::time_point now);
    // Out of the bounds, if it is held.
    void Release(Slot& slot);
    // A held slot's connection now holds `bytes` of the budget. False when it is no longer held.
    bool Charge(Slot& slot, std::size_t bytes);
    // The slot whose charge goes to a connection that needs budget where it is spent, taken out
    // of the bounds (its connection is to be closed, and to give its charge back as its memory
    // goes); null when none can give. `needing`, whose poller is reading it, is passed over. It
    // costs the same however many connections and addresses are held, but for the looks, as
    // MakeRoom.
    Slot* TakeCharge(const Slot* needing, Clock::time_point now);
    // What a charge of `charge` for `needing` must leave of the budget: a fair share for one more
    // (the budget over the connections that hold some once it does, and one more) where it would
    // be above that share, else nothing. So a flood of large requests leaves room for a small one.
    std::size_t Keep(const Slot& needing, std::size_t charge) const noexcept;
    // Lets go of every slot at once, as the core stops; no slot is used after it.
    void Clear();

    std::size_t Total() const noexcept { return m_Total; }
    std::size_t HeldBy(const std::string& address) const;

    std::size_t ChargeOf(const std::string& address) const;

private:
    using SlotList = boost::intrusive::list<Slot, boost::intrusive::member_hook<Slot, Hook, &Slot::m_Hook>>;
    using AllList = boost::intrusive::list<Slot, boost::intrusive::member_hook<Slot, Hook, &Slot::m_AllHook>>;
    struct SinceOrder {
        bool operator()(const Slot& a, const Slot& b) const noexcept { return a.m_Since < b.m_Since; }
    };
    using Holders = boost::intrusive::multiset<Slot, boost::intrusive::member_hook<Slot, SetHook, &Slot::m_ChargeHook>,
                                               boost::intrusive::compare<SinceOrder>>;
    using AllHolders =
        boost::intrusive::multiset<Slot, boost::intrusive::member_hook<Slot, SetHook, &Slot::m_ChargeAllHook>,
                                   boost::intrusive::compare<SinceOrder>>;
    struct ChargeOrder {
        bool operator()(const Slot& a, const Slot& b) const noexcept { return a.m_Charge > b.m_Charge; }
    };
    using InHandHolders =
        boost::intrusive::multiset<Slot, boost::intrusive::member_hook<Slot, SetHook, &Slot::m_InHandHook>,
                                   boost::intrusive::compare<ChargeOrder>>;
    // Each in the order its slots began to wait: for their requests; on a head or a body, or for
    // a worker; on a reader below the pace.
    template <typename List>
    struct Waits {
        List waiting;
        List requests;
        List answers;
    };
    struct Address {
        std::string name;
        std::size_t count = 0;
        std::size_t waits = 0;  // of its slots, those that wait (in its lists or in hand)
        Waits<SlotList> lists;
        Hook hook;                      // in the list of ready addresses of its count of waits, when it has any
        std::size_t filed = 0;          // the count it is filed at; 0 when it is not
        std::size_t charge = 0;         // of the budget, by all its slots
        std::size_t waitingCharge = 0;  // of those, by the slots that wait (in its lists or in hand)
        Holders holders;
        SetHook chargeHook;  // among the addresses by their waiting charge, while it has any
    };
    using AddressList = boost::intrusive::list<Address, boost::intrusive::member_hook<Address, Hook, &Address::hook>>;
    struct MostCharged {
        bool operator()(const Address& a, const Address& b) const noexcept { return a.waitingCharge > b.waitingCharge; }
    };
    using ByCharge =
        boost::intrusive::multiset<Address, boost::intrusive::member_hook<Address, SetHook, &Address::chargeHook>,
                                   boost::intrusive::compare<MostCharged>>;
    // What a look at a slot that might make room finds of it.
    enum class Verdict : std::uint8_t { kTake, kPass, kStop };

    // The answers whose pace has ended by `now` wait on their readers from then.
    void Age(Clock::time_point now);
    // Whether an answer's reader keeps the pace at `now`; if so, the answer is at pace from now.
    bool Paced(Slot& slot, Clock::time_point now);
    // A slot of those in `lists` that may make room, taken out; null when none. `busy`: how many
    // more found busy may be passed over.
    template <typename List>
    Slot* TakeFrom(Waits<List>& lists, Clock::time_point now, std::size_t& busy);
    // Of the holders in `set`, the first that may give its charge, taken out; null when none.
    template <typename Set>
    Slot* TakeHolder(Set& set, const Slot* needing, Clock::time_point now, std::size_t& busy);
    // Whether a slot that waits may make room (taken out), is passed over (an answer found at
    // pace, a request in hand, set aside), or ends the search (too many found busy).
    Verdict Judge(Slot& slot, Clock::time_point now, std::size_t& busy);
    // A slot found with its request in hand leaves the lists until it moves on.
    void SetAside(Slot& slot);
    Slot* Take(Slot& slot);
    // Into its address's list of `phase` and the same list of all, and counted among the waits
    // (the gateway's work and streams in none).
    void Place(Slot& slot, SlotPhase phase, Clock::time_point now);
    void Unplace(Slot& slot);
    // Into, or out of, its lists (and the holders, when it has a charge); into its lists counts it
    // among its address's waits and their charge, which it leaves as it is unplaced.
    void Link(Slot& slot);
    void Unlink(Slot& slot);
    void LinkHolder(Slot& slot);
    void UnlinkHolder(Slot& slot);
    // Among the holders set aside with their requests in hand, as its charge now is.
    void FileInHand(Slot& slot);
    // An address's waiting charge, refiled among the addresses by it.
    void Rewait(Address& address, std::size_t waitingCharge);
    // Files an address among the ready ones of its count of waits, or takes it out, as it now is.
    void Refile(Address& address);
    void Unfile(Address& address);
    // The highest count of waits below `below` with a ready address; 0 when there is none.
    std::size_t TopReady(std::size_t below) const;

    const std::size_t m_PerAddress;
    const std::size_t m_MaxTotal;
    const std::size_t m_Pace;
    const std::size_t m_Budget;
    std::size_t m_Total = 0;
    std::size_t m_Charged = 0;  // the addresses that hold some of the budget
    std::size_t m_Holding = 0;  // the connections that hold some
    AllHolders m_Holders;       // every address's holders that wait
    InHandHolders m_InHand;     // the holders set aside with their requests in hand, the most charged first
    ByCharge m_ByCharge;        // the addresses with holders that wait, the most charged first
    std::unordered_map<std::string, Address> m_Addresses;
    Waits<AllList> m_All;  // every address's lists in one
    SlotList m_Paced;      // every address's answers at pace, in the order their pace ends
    // The addresses with slots that wait, by their count of them: list i holds those of i + 1,
    // and bit i of the bitmap says whether it has any (the highest set bit is found in two steps).
    std::vector<AddressList> m_Ready;
    std::vector<std::uint64_t> m_ReadyBits;
    std::uint64_t m_ReadyWords = 0;  // bit w: word w of m_ReadyBits is not 0
};

}  // namespace teka::detail

#endif  // TSRO_PLATFORM_REST_SRC_CONNECTION_SLOTS_H
