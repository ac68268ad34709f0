#include "connection_slots.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace teka::detail {

namespace {
// Connections asked per newcomer whether their request is in, or their reader at pace after all:
// a few syscalls at most, however many have just written or read.
constexpr std::size_t kLooks = 8;
constexpr std::size_t kWordBits = 64;
}  // namespace

ConnectionSlots::ConnectionSlots(std::size_t perAddress, std::size_t total, std::size_t pace)
    : m_PerAddress(perAddress),
      m_MaxTotal(total),
      m_Pace(pace),
      m_Ready(perAddress),
      m_ReadyBits((perAddress + kWordBits - 1) / kWordBits) {
    // Two levels of 64 bits each cover the counts.
    if (perAddress == 0 || m_ReadyBits.size() > kWordBits) throw std::invalid_argument("per-address bound");
}

ConnectionSlots::~ConnectionSlots() { Clear(); }

void ConnectionSlots::Clear() {
    const auto forget = [](Slot* slot) { slot->m_Address = nullptr; };
    m_Paced.clear_and_dispose(forget);
    for (auto& [name, address] : m_Addresses) {
        address.waiting.clear_and_dispose(forget);
        address.onPeer.clear_and_dispose(forget);
        address.answers.clear_and_dispose(forget);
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

bool ConnectionSlots::MakeRoom(const std::string& address, Clock::time_point now, Slot*& room) {
    room = nullptr;
    const auto own = m_Addresses.find(address);
    const bool ownBound = own != m_Addresses.end() && own->second.count >= m_PerAddress;
    if (!ownBound && m_Total < m_MaxTotal) return true;
    Age(now);
    std::size_t looks = kLooks;
    if (ownBound) {
        room = TakeFrom(own->second, now, looks);
        return room != nullptr;
    }
    // Each address looked at and passed over has used a look, so this ends after a few. An
    // address whose answers are all found at pace leaves its list.
    for (std::size_t count = TopReady(m_Ready.size() + 1); count > 0 && looks > 0; count = TopReady(count)) {
        AddressList& list = m_Ready[count - 1];
        for (auto it = list.begin(); it != list.end();) {
            Address& candidate = *it++;
            room = TakeFrom(candidate, now, looks);
            if (room) return true;
            if (looks == 0) return false;
        }
    }
    return false;
}

ConnectionSlots::Slot* ConnectionSlots::TakeFrom(Address& address, Clock::time_point now, std::size_t& looks) {
    // Each list is in the order its slots began to wait: the longest waiting is at one of their
    // fronts (passed over, a waiting one stays in its place; an answer found at pace leaves).
    auto waiting = address.waiting.begin();
    for (;;) {
        Slot* oldest = waiting == address.waiting.end() ? nullptr : &*waiting;
        for (SlotList* list : {&address.answers, &address.onPeer}) {
            if (!list->empty() && (!oldest || list->front().m_Since < oldest->m_Since)) oldest = &list->front();
        }
        if (!oldest) return nullptr;
        if (oldest->m_Phase == SlotPhase::kHead || oldest->m_Phase == SlotPhase::kBody) return Take(*oldest);
        if (looks == 0) return address.onPeer.empty() ? nullptr : Take(address.onPeer.front());
        --looks;
        if (oldest->m_Phase == SlotPhase::kWaiting) {
            if (!oldest->RequestArrived()) return Take(*oldest);
            ++waiting;
        } else if (!Paced(*oldest, now)) {
            return Take(*oldest);
        }
    }
}

ConnectionSlots::Slot* ConnectionSlots::Take(Slot& slot) {
    Release(slot);
    return &slot;
}

void ConnectionSlots::Age(Clock::time_point now) {
    // In the order their pace ends, each after every slot that began to wait before it.
    while (!m_Paced.empty() && m_Paced.front().m_Since <= now) {
        Slot& slot = m_Paced.front();
        m_Paced.pop_front();
        slot.m_Paced = false;
        slot.m_Address->answers.push_back(slot);
        Refile(*slot.m_Address);
    }
}

void ConnectionSlots::Hold(Slot& slot, const std::string& name, SlotPhase phase, Clock::time_point now) {
    Release(slot);
    Age(now);
    auto [it, added] = m_Addresses.try_emplace(name);
    Address& address = it->second;
    if (added) address.name = name;
    Unfile(address);
    ++address.count;
    ++m_Total;
    slot.m_Address = &address;
    Place(slot, phase, now);
    Refile(address);
}

bool ConnectionSlots::Enter(Slot& slot, SlotPhase phase, Clock::time_point now) {
    if (!slot.IsHeld()) return false;
    // A body goes on with its head's wait, an answer with its reader's.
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
    slot.m_Address = nullptr;
    Unfile(address);
    --address.count;
    --m_Total;
    if (address.count == 0) {
        m_Addresses.erase(address.name);
    } else {
        Refile(address);
    }
}

void ConnectionSlots::Place(Slot& slot, SlotPhase phase, Clock::time_point now) {
    slot.m_Phase = phase;
    slot.m_Since = now;
    slot.m_Paced = false;
    switch (phase) {
        case SlotPhase::kWaiting:
            slot.m_Address->waiting.push_back(slot);
            break;
        case SlotPhase::kAnswer:
            // Waiting on its reader from its start, until the reader is found at pace.
            slot.m_Span = now;
            slot.m_Base = slot.ReaderTook();
            slot.m_Address->answers.push_back(slot);
            break;
        case SlotPhase::kHead:
        case SlotPhase::kBody:
            slot.m_Address->onPeer.push_back(slot);
            break;
        case SlotPhase::kWork:
        case SlotPhase::kStream:
            break;
    }
}

void ConnectionSlots::Unplace(Slot& slot) {
    if (!slot.m_Hook.is_linked()) return;
    Address& address = *slot.m_Address;
    if (slot.m_Paced) {
        m_Paced.erase(m_Paced.iterator_to(slot));
        slot.m_Paced = false;
    } else if (slot.m_Phase == SlotPhase::kWaiting) {
        address.waiting.erase(address.waiting.iterator_to(slot));
    } else if (slot.m_Phase == SlotPhase::kAnswer) {
        address.answers.erase(address.answers.iterator_to(slot));
    } else {
        address.onPeer.erase(address.onPeer.iterator_to(slot));
    }
}

void ConnectionSlots::Refile(Address& address) {
    const bool ready = !address.waiting.empty() || !address.onPeer.empty() || !address.answers.empty();
    if (ready == address.ready) return;
    if (!ready) {
        Unfile(address);
        return;
    }
    const std::size_t at = std::min(address.count, m_PerAddress) - 1;
    m_Ready[at].push_back(address);
    m_ReadyBits[at / kWordBits] |= std::uint64_t{1} << (at % kWordBits);
    m_ReadyWords |= std::uint64_t{1} << (at / kWordBits);
    address.ready = true;
}

void ConnectionSlots::Unfile(Address& address) {
    if (!address.ready) return;
    const std::size_t at = std::min(address.count, m_PerAddress) - 1;
    AddressList& list = m_Ready[at];
    list.erase(list.iterator_to(address));
    address.ready = false;
    if (!list.empty()) return;
    std::uint64_t& word = m_ReadyBits[at / kWordBits];
    word &= ~(std::uint64_t{1} << (at % kWordBits));
    if (word == 0) m_ReadyWords &= ~(std::uint64_t{1} << (at / kWordBits));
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
