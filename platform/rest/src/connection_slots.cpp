#include "connection_slots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

namespace teka::detail {

namespace {
// Addresses above their share tried per newcomer before the longest wait of all: a few, however
// many have nothing to give but requests in hand.
constexpr std::size_t kTries = 8;
// Connections found busy passed over per newcomer: four pollers, each reading one connection at a
// time, and each such connection seen twice at most (among its address's, then among all), with
// room for pollers that move on to another as the newcomer looks. Past them it is refused.
constexpr std::size_t kBusyLooks = 16;
constexpr std::size_t kWordBits = 64;

bool IsWait(SlotPhase phase) { return phase != SlotPhase::kWork && phase != SlotPhase::kStream; }
// Of those that wait, whether its charge can go to another: a request queued for a worker was read
// whole, and is the gateway's.
bool Gives(SlotPhase phase) { return IsWait(phase) && phase != SlotPhase::kQueued; }

template <typename Lists>
auto& ListOf(Lists& lists, SlotPhase phase) {
    if (phase == SlotPhase::kWaiting) return lists.waiting;
    if (phase == SlotPhase::kAnswer) return lists.answers;
    return lists.requests;
}
}  // namespace

ConnectionSlots::ConnectionSlots(std::size_t perAddress, std::size_t total, std::size_t pace, std::size_t budget)
    : m_PerAddress(perAddress),
      m_MaxTotal(total),
      m_Pace(pace),
      m_Budget(budget),
      m_Ready(perAddress),
      m_ReadyBits((perAddress + kWordBits - 1) / kWordBits) {
    // Two levels of 64 bits each cover the counts.
    if (perAddress == 0 || m_ReadyBits.size() > kWordBits) throw std::invalid_argument("per-address bound");
}

ConnectionSlots::~ConnectionSlots() { Clear(); }

void ConnectionSlots::Clear() {
    const auto forget = [](Slot* slot) {
        slot->m_Address = nullptr;
        slot->m_Charge = 0;
    };
    m_Holders.clear();
    m_InHand.clear();
    m_ByCharge.clear();
    m_Charged = 0;
    m_Holding = 0;
    m_Paced.clear_and_dispose(forget);
    m_All.waiting.clear();
    m_All.requests.clear();
    m_All.answers.clear();
    for (auto& [name, address] : m_Addresses) {
        address.lists.waiting.clear_and_dispose(forget);
        address.lists.requests.clear_and_dispose(forget);
        address.lists.answers.clear_and_dispose(forget);
        address.holders.clear();
    }
    for (auto& list : m_Ready) list.clear();
    m_Addresses.clear();
    std::fill(m_ReadyBits.begin(), m_ReadyBits.end(), 0);
    m_ReadyWords = 0;
    m_Total = 0;
}

std::size_t ConnectionSlots::HeldBy(const std::string& address) const {
    const auto it = m_Addresses.find(address);
    return it == m_Addresses.end() ? 0 : it->second.count;
}

std::size_t ConnectionSlots::ChargeOf(const std::string& address) const {
    const auto it = m_Addresses.find(address);
    return it == m_Addresses.end() ? 0 : it->second.charge;
}

bool ConnectionSlots::MakeRoom(const std::string& address, Clock::time_point now, Slot*& room) {
    room = nullptr;
    const auto own = m_Addresses.find(address);
    const bool ownBound = own != m_Addresses.end() && own->second.count >= m_PerAddress;
    if (!ownBound && m_Total < m_MaxTotal) return true;
    Age(now);
    std::size_t busy = kBusyLooks;
    if (ownBound) {
        room = TakeFrom(own->second.lists, now, busy);
        return room != nullptr;
    }
    // The addresses above their share, the most waiting first.
    const std::size_t share = std::max<std::size_t>(1, m_MaxTotal / std::max<std::size_t>(1, m_Addresses.size()));
    std::size_t tries = kTries;
    for (std::size_t count = TopReady(m_Ready.size() + 1); count > share && tries > 0; count = TopReady(count)) {
        AddressList& list = m_Ready[count - 1];
        for (auto it = list.begin(); it != list.end() && tries > 0; --tries) {
            Address& candidate = *it++;
            room = TakeFrom(candidate.lists, now, busy);
            if (room) return true;
        }
    }
    room = TakeFrom(m_All, now, busy);
    return room != nullptr;
}

template <typename List>
ConnectionSlots::Slot* ConnectionSlots::TakeFrom(Waits<List>& lists, Clock::time_point now, std::size_t& busy) {
    // Each list is in the order its slots began to wait: the longest waiting is at one of their
    // fronts, past those found busy. One passed over otherwise leaves its list (an answer found at
    // pace for a second, a request in hand until it moves on), so each is looked at once however
    // many newcomers come.
    std::array<List*, 3> of = {&lists.waiting, &lists.answers, &lists.requests};
    std::array<typename List::iterator, 3> at = {of[0]->begin(), of[1]->begin(), of[2]->begin()};
    for (;;) {
        std::size_t pick = of.size();
        for (std::size_t i = 0; i < of.size(); ++i) {
            if (at[i] != of[i]->end() && (pick == of.size() || at[i]->m_Since < at[pick]->m_Since)) pick = i;
        }
        if (pick == of.size()) return nullptr;
        // Past it before it may leave its list.
        Slot& oldest = *at[pick]++;
        const Verdict verdict = Judge(oldest, now, busy);
        if (verdict != Verdict::kPass) return verdict == Verdict::kTake ? Take(oldest) : nullptr;
    }
}

template <typename Set>
ConnectionSlots::Slot* ConnectionSlots::TakeHolder(Set& set, const Slot* needing, Clock::time_point now,
                                                   std::size_t& busy) {
    // In the order they began to wait; one passed over leaves the set as it leaves its list.
    for (auto it = set.begin(); it != set.end();) {
        Slot& oldest = *it++;
        if (&oldest == needing) continue;
        const Verdict verdict = Judge(oldest, now, busy);
        if (verdict != Verdict::kPass) return verdict == Verdict::kTake ? Take(oldest) : nullptr;
    }
    return nullptr;
}

ConnectionSlots::Verdict ConnectionSlots::Judge(Slot& slot, Clock::time_point now, std::size_t& busy) {
    if (slot.m_Phase == SlotPhase::kQueued) return Verdict::kTake;
    if (slot.m_Phase == SlotPhase::kAnswer) return Paced(slot, now) ? Verdict::kPass : Verdict::kTake;
    switch (slot.RequestArrived()) {
        case Arrival::kWaits:
            return Verdict::kTake;
        case Arrival::kInHand:
            SetAside(slot);
            return Verdict::kPass;
        case Arrival::kBusy:
            break;
    }
    if (busy == 0) return Verdict::kStop;
    --busy;
    return Verdict::kPass;
}

ConnectionSlots::Slot* ConnectionSlots::TakeCharge(const Slot* needing, Clock::time_point now) {
    Age(now);
    std::size_t busy = kBusyLooks;
    // The addresses above their share of the budget, the most charged first.
    const std::size_t share = m_Budget / std::max<std::size_t>(1, m_Charged);
    std::size_t tries = kTries;
    for (auto it = m_ByCharge.begin(); it != m_ByCharge.end() && tries > 0 && it->waitingCharge > share; --tries) {
        Address& candidate = *it++;
        if (Slot* taken = TakeHolder(candidate.holders, needing, now, busy)) return taken;
    }
    if (Slot* taken = TakeHolder(m_Holders, needing, now, busy)) return taken;
    // Every holder that waits was looked at: those with their requests in hand are set aside. Of
    // them the most charged, above a fair share of the budget.
    const bool newcomer = needing != nullptr && needing->m_Charge == 0;
    const std::size_t fair = m_Budget / std::max<std::size_t>(1, m_Holding + (newcomer ? 1 : 0));
    for (auto it = m_InHand.begin(); it != m_InHand.end() && it->m_Charge > fair;) {
        Slot& holder = *it++;
        if (&holder == needing) continue;
        if (holder.RequestArrived() != Arrival::kBusy) return Take(holder);
        if (busy == 0) return nullptr;
        --busy;
    }
    return nullptr;
}

std::size_t ConnectionSlots::Keep(const Slot& needing, std::size_t charge) const noexcept {
    const std::size_t next = m_Budget / (m_Holding + (needing.m_Charge == 0 ? 1 : 0) + 1);
    return charge > next ? next : 0;
}

bool ConnectionSlots::Charge(Slot& slot, std::size_t bytes) {
    if (!slot.IsHeld()) return false;
    Address& address = *slot.m_Address;
    const bool linked = slot.m_AllHook.is_linked();
    if ((linked || slot.m_InHand) && Gives(slot.m_Phase)) {
        Rewait(address, address.waitingCharge - slot.m_Charge + bytes);
    }
    if (slot.m_ChargeAllHook.is_linked()) UnlinkHolder(slot);
    if (slot.m_InHandHook.is_linked()) m_InHand.erase(m_InHand.iterator_to(slot));
    const std::size_t before = address.charge;
    address.charge = before - slot.m_Charge + bytes;
    if (before == 0 && address.charge > 0) ++m_Charged;
    if (before > 0 && address.charge == 0) --m_Charged;
    if (slot.m_Charge == 0 && bytes > 0) ++m_Holding;
    if (slot.m_Charge > 0 && bytes == 0) --m_Holding;
    slot.m_Charge = bytes;
    if (linked) LinkHolder(slot);
    if (slot.m_InHand) FileInHand(slot);
    return true;
}

ConnectionSlots::Slot* ConnectionSlots::Take(Slot& slot) {
    Release(slot);
    return &slot;
}

void ConnectionSlots::SetAside(Slot& slot) {
    Unlink(slot);
    slot.m_InHand = true;
    FileInHand(slot);
}

void ConnectionSlots::FileInHand(Slot& slot) {
    if (slot.m_Charge > 0 && Gives(slot.m_Phase)) m_InHand.insert(slot);
}

void ConnectionSlots::Age(Clock::time_point now) {
    // In the order their pace ends, each after every slot that began to wait before it.
    while (!m_Paced.empty() && m_Paced.front().m_Since <= now) {
        Slot& slot = m_Paced.front();
        m_Paced.pop_front();
        slot.m_Paced = false;
        Link(slot);
        Refile(*slot.m_Address);
    }
}

void ConnectionSlots::Hold(Slot& slot, const std::string& name, SlotPhase phase, Clock::time_point now) {
    Release(slot);
    Age(now);
    auto [it, added] = m_Addresses.try_emplace(name);
    Address& address = it->second;
    if (added) address.name = name;
    ++address.count;
    ++m_Total;
    slot.m_Address = &address;
    slot.m_Charge = 0;
    Place(slot, phase, now);
    Refile(address);
}

bool ConnectionSlots::Enter(Slot& slot, SlotPhase phase, Clock::time_point now) {
    if (!slot.IsHeld()) return false;
    // A body goes on with its head's wait (and in hand, if its head was found so), an answer with
    // its reader's.
    if ((phase == SlotPhase::kBody && slot.m_Phase == SlotPhase::kHead) ||
        (phase == SlotPhase::kAnswer && slot.m_Phase == SlotPhase::kAnswer)) {
        slot.m_Phase = phase;
        return true;
    }
    Age(now);
    Address& address = *slot.m_Address;
    Unplace(slot);
    Place(slot, phase, now);
    Refile(address);
    return true;
}

bool ConnectionSlots::Took(Slot& slot, Clock::time_point now) {
    if (!slot.IsHeld()) return false;
    if (slot.m_Phase == SlotPhase::kAnswer) {
        Age(now);
        Paced(slot, now);
    }
    return true;
}

bool ConnectionSlots::Paced(Slot& slot, Clock::time_point now) {
    const std::uint64_t took = slot.ReaderTook();
    const double seconds = std::chrono::duration<double>(now - slot.m_Span).count();
    if (took <= slot.m_Base || static_cast<double>(took - slot.m_Base) < static_cast<double>(m_Pace) * seconds) {
        return false;
    }
    Address& address = *slot.m_Address;
    Unplace(slot);
    slot.m_Span = now;
    slot.m_Base = took;
    slot.m_Since = now + kPaceSpan;
    slot.m_Paced = true;
    m_Paced.push_back(slot);
    Refile(address);
    return true;
}

void ConnectionSlots::Release(Slot& slot) {
    if (!slot.IsHeld()) return;
    Address& address = *slot.m_Address;
    Unplace(slot);
    if (slot.m_Charge > 0) {
        address.charge -= slot.m_Charge;
        if (address.charge == 0) --m_Charged;
        --m_Holding;
        slot.m_Charge = 0;
    }
    slot.m_Address = nullptr;
    --address.count;
    --m_Total;
    Refile(address);
    if (address.count == 0) m_Addresses.erase(address.name);
}

void ConnectionSlots::Place(Slot& slot, SlotPhase phase, Clock::time_point now) {
    slot.m_Phase = phase;
    slot.m_Since = now;
    slot.m_Paced = false;
    slot.m_InHand = false;
    if (!IsWait(phase)) return;
    if (phase == SlotPhase::kAnswer) {
        // Waiting on its reader from its start, until the reader is found at pace.
        slot.m_Span = now;
        slot.m_Base = slot.ReaderTook();
    }
    Link(slot);
}

void ConnectionSlots::Link(Slot& slot) {
    ListOf(slot.m_Address->lists, slot.m_Phase).push_back(slot);
    ListOf(m_All, slot.m_Phase).push_back(slot);
    ++slot.m_Address->waits;
    if (Gives(slot.m_Phase)) Rewait(*slot.m_Address, slot.m_Address->waitingCharge + slot.m_Charge);
    LinkHolder(slot);
}

void ConnectionSlots::LinkHolder(Slot& slot) {
    if (slot.m_Charge == 0 || !Gives(slot.m_Phase)) return;
    slot.m_Address->holders.insert(slot);
    m_Holders.insert(slot);
}

void ConnectionSlots::UnlinkHolder(Slot& slot) {
    Address& address = *slot.m_Address;
    address.holders.erase(address.holders.iterator_to(slot));
    m_Holders.erase(m_Holders.iterator_to(slot));
}

void ConnectionSlots::Rewait(Address& address, std::size_t waitingCharge) {
    if (waitingCharge == address.waitingCharge) return;
    if (address.chargeHook.is_linked()) m_ByCharge.erase(m_ByCharge.iterator_to(address));
    address.waitingCharge = waitingCharge;
    if (waitingCharge > 0) m_ByCharge.insert(address);
}

void ConnectionSlots::Unplace(Slot& slot) {
    Address& address = *slot.m_Address;
    if (slot.m_Paced) {
        m_Paced.erase(m_Paced.iterator_to(slot));
        slot.m_Paced = false;
        return;
    }
    if (!IsWait(slot.m_Phase)) return;
    --address.waits;
    if (Gives(slot.m_Phase)) Rewait(address, address.waitingCharge - slot.m_Charge);
    if (slot.m_InHand) {
        slot.m_InHand = false;
        if (slot.m_InHandHook.is_linked()) m_InHand.erase(m_InHand.iterator_to(slot));
        return;
    }
    Unlink(slot);
}

void ConnectionSlots::Unlink(Slot& slot) {
    if (slot.m_ChargeAllHook.is_linked()) UnlinkHolder(slot);
    auto& own = ListOf(slot.m_Address->lists, slot.m_Phase);
    own.erase(own.iterator_to(slot));
    auto& all = ListOf(m_All, slot.m_Phase);
    all.erase(all.iterator_to(slot));
}

void ConnectionSlots::Refile(Address& address) {
    const std::size_t at = std::min(address.waits, m_PerAddress);
    if (at == address.filed) return;
    Unfile(address);
    if (at == 0) return;
    const std::size_t bit = at - 1;
    m_Ready[bit].push_back(address);
    m_ReadyBits[bit / kWordBits] |= std::uint64_t{1} << (bit % kWordBits);
    m_ReadyWords |= std::uint64_t{1} << (bit / kWordBits);
    address.filed = at;
}

void ConnectionSlots::Unfile(Address& address) {
    if (address.filed == 0) return;
    const std::size_t bit = address.filed - 1;
    AddressList& list = m_Ready[bit];
    list.erase(list.iterator_to(address));
    address.filed = 0;
    if (!list.empty()) return;
    std::uint64_t& word = m_ReadyBits[bit / kWordBits];
    word &= ~(std::uint64_t{1} << (bit % kWordBits));
    if (word == 0) m_ReadyWords &= ~(std::uint64_t{1} << (bit / kWordBits));
}

std::size_t ConnectionSlots::TopReady(std::size_t below) const {
    // Bit i stands for the count i + 1.
    if (below <= 1) return 0;
    const std::size_t last = below - 2;
    std::size_t word = last / kWordBits;
    // The bits of the word of `last` up to it, then the highest word below that has any.
    const std::size_t shift = kWordBits - 1 - last % kWordBits;
    const std::uint64_t within = (m_ReadyBits[word] << shift) >> shift;
    if (within != 0) return word * kWordBits + kWordBits - static_cast<std::size_t>(std::countl_zero(within));
    const std::uint64_t lower = word == 0 ? 0 : m_ReadyWords & ((std::uint64_t{1} << word) - 1);
    if (lower == 0) return 0;
    word = kWordBits - 1 - static_cast<std::size_t>(std::countl_zero(lower));
    return word * kWordBits + kWordBits - static_cast<std::size_t>(std::countl_zero(m_ReadyBits[word]));
}

}  // namespace teka::detail
