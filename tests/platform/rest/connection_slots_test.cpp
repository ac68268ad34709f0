// The order in which the HTTP core's held connections make room for a newcomer at a bound, with
// the time passed in: whoever has waited longest, whatever it waits for (a worker included) and
// however young, but for one with its request in hand; at the total, from an address above its
// share first, else the longest wait of all. The gateway's work keeps its slot, and an answer
// does while its reader keeps the pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_socket.h"
#include "platform/rest/src/connection_slots.h"
#include "platform/rest/src/request_reader.h"

namespace {

using teka::detail::ConnectionSlots;
using teka::detail::SlotPhase;
using namespace std::chrono_literals;
using Clock = ConnectionSlots::Clock;

struct TestSlot : ConnectionSlots::Slot {
    explicit TestSlot(std::string n) : name(std::move(n)) {}
    teka::detail::Arrival RequestArrived() const override {
        if (busy) return teka::detail::Arrival::kBusy;
        return requestIn ? teka::detail::Arrival::kInHand : teka::detail::Arrival::kWaits;
    }
    std::uint64_t ReaderTook() const override { return took; }
    std::string name;
    bool requestIn = false;
    bool busy = false;       // its poller reading it as it is looked at
    std::uint64_t took = 0;  // of its answers, by its reader
};

constexpr std::size_t kPerAddress = 16;
constexpr std::size_t kTotal = 24;
constexpr std::size_t kPace = 64 * 1024;
constexpr std::size_t kBudget = 8 * 1024 * 1024;

Clock::time_point At(Clock::duration offset) { return Clock::time_point() + 1h + offset; }

class ConnectionSlotsTest : public ::testing::Test {
protected:
    TestSlot& Hold(const std::string& address, SlotPhase phase, Clock::duration at, std::string name = "") {
        TestSlot& slot = slots.emplace_back(std::move(name));
        sut.Hold(slot, address, phase, At(at));
        return slot;
    }
    void Fill(const std::string& address, std::size_t count, SlotPhase phase = SlotPhase::kWork) {
        for (std::size_t i = 0; i < count; ++i) Hold(address, phase, 0ms);
    }
    // Moves `slot` on through `phases`, all at `at`.
    void Enter(TestSlot& slot, std::initializer_list<SlotPhase> phases, Clock::duration at) {
        for (const SlotPhase phase : phases) ASSERT_TRUE(sut.Enter(slot, phase, At(at))) << slot.name;
    }

    // The name of the slot that makes room for a newcomer of `address` at `at` ("" when it is
    // refused); the newcomer is then held as the gateway's work, so that the bound stays reached.
    std::string Newcomer(const std::string& address, Clock::duration at) {
        ConnectionSlots::Slot* room = nullptr;
        const bool admitted = sut.MakeRoom(address, At(at), room);
        if (!admitted) return "";
        Hold(address, SlotPhase::kWork, at, "newcomer");
        if (room == nullptr) return "admitted below the bounds";
        EXPECT_FALSE(room->IsHeld());
        return static_cast<TestSlot*>(room)->name;
    }

    std::deque<TestSlot> slots;  // stable addresses, outliving the slots' owner
    ConnectionSlots sut{kPerAddress, kTotal, kPace, kBudget};
};

// Whatever a connection waits for, the one waiting longest goes first, however young: a body from
// its head's first byte, a kept-alive connection from its last answer, an answer from the start of
// the wait on its reader, a request from the moment it was queued for a worker. The gateway's
// work, a stream and an answer taken at pace stay.
TEST_F(ConnectionSlotsTest, AtAnAddressBoundTheOneWaitingLongestMakesRoomWhateverItWaitsFor) {
    Fill("a", 8);
    Hold("a", SlotPhase::kStream, 0ms, "stream");
    TestSlot& body = Hold("a", SlotPhase::kHead, 100ms, "body");
    TestSlot& kept = Hold("a", SlotPhase::kWaiting, 0ms, "kept");
    Enter(kept, {SlotPhase::kHead, SlotPhase::kWork}, 150ms);
    Hold("a", SlotPhase::kWaiting, 200ms, "waiting");
    TestSlot& answer = Hold("a", SlotPhase::kWork, 0ms, "answer");
    Enter(answer, {SlotPhase::kAnswer}, 300ms);
    Enter(kept, {SlotPhase::kWaiting}, 400ms);
    TestSlot& queued = Hold("a", SlotPhase::kHead, 420ms, "queued");
    Enter(queued, {SlotPhase::kWork, SlotPhase::kQueued}, 450ms);
    Hold("a", SlotPhase::kHead, 500ms, "head");
    TestSlot& paced = Hold("a", SlotPhase::kWork, 0ms, "paced");
    Enter(paced, {SlotPhase::kAnswer}, 550ms);
    paced.took = kPace;
    ASSERT_TRUE(sut.Took(paced, At(550ms)));
    Enter(body, {SlotPhase::kBody}, 590ms);
    EXPECT_EQ(Newcomer("b", 595ms), "admitted below the bounds");
    ASSERT_EQ(sut.HeldBy("a"), kPerAddress);

    const struct {
        Clock::duration at;
        const char* room;
    } cases[] = {
        {600ms, "body"},   {600ms, "waiting"}, {600ms, "answer"}, {600ms, "kept"},
        {600ms, "queued"}, {600ms, "head"},    {1500ms, ""},  // the stream, the work and the answer at pace stay
        {1551ms, "paced"},                                    // its reader took nothing more within a second
        {9000ms, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Newcomer("a", c.at), c.room) << "at " << (c.at / 1ms) << " ms";
    EXPECT_EQ(sut.HeldBy("a"), kPerAddress);
    EXPECT_EQ(sut.Total(), kPerAddress + 1);
    EXPECT_FALSE(sut.Enter(body, SlotPhase::kWork, At(9s))) << "taken to make room";
}

// An answer is the gateway's work while its reader takes at least the pace for every second since
// it was last found at pace, looked at when the socket takes more (here every `sampled`) and by a
// newcomer (every 100 ms) before it is taken; it waits on its reader from its last second at pace.
TEST_F(ConnectionSlotsTest, AnAnswerKeepsItsSlotOnlyWhileItsReaderKeepsThePace) {
    struct Reader {
        const char* what;
        std::function<std::uint64_t(Clock::duration)> reads;  // what the reader takes at each ms
        Clock::duration sampled;
        std::optional<Clock::duration> taken;  // when a newcomer first took its place
    };
    const auto every = [](Clock::duration period, std::uint64_t bytes, Clock::duration until = 1h) {
        return [=](Clock::duration at) { return at % period == 1ms && at < until ? bytes : 0; };
    };
    const Reader readers[] = {
        {"3 MB/s, the socket taking more every 0.5 s", every(21ms, 64 * 1024), 500ms, std::nullopt},
        {"80 KB/s, the socket taking more every 1.5 s only", every(100ms, 8 * 1024), 1500ms, std::nullopt},
        {"a byte every 0.9 s", every(900ms, 1), 900ms, 50ms},
        {"half the pace", every(500ms, 16 * 1024), 500ms, 1050ms},
        {"3 MB/s for a second, then nothing", every(21ms, 64 * 1024, 1s), 500ms, 2050ms},
        {"a second's share, then a byte every 0.9 s",
         [](Clock::duration at) -> std::uint64_t { return at == 1ms ? kPace : at % 900ms == 1ms; }, 900ms, 1050ms},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        sut.Clear();
        slots.clear();
        Fill("a", kPerAddress - 1);
        TestSlot& answer = Hold("a", SlotPhase::kWork, 0ms, "answer");
        Enter(answer, {SlotPhase::kAnswer}, 0ms);
        std::optional<Clock::duration> taken;
        for (Clock::duration at = 1ms; at <= 4s && !taken; at += 1ms) {
            answer.took += reader.reads(at);
            if (at % reader.sampled == 0ms) {
                ASSERT_TRUE(sut.Took(answer, At(at)));
            }
            if (at % 100ms == 50ms && Newcomer("a", at) == "answer") taken = at;
        }
        EXPECT_EQ(taken, reader.taken);
    }
}

// An answer that fell below the pace has waited since then, before one that began to wait later,
// however the two came into the order.
TEST_F(ConnectionSlotsTest, AnAnswerWaitsFromTheMomentItFellBelowThePace) {
    Fill("a", kPerAddress - 3);
    TestSlot& fell = Hold("a", SlotPhase::kWork, 0ms, "fell below at 1.1 s");
    Enter(fell, {SlotPhase::kAnswer}, 0ms);
    fell.took = kPace;
    ASSERT_TRUE(sut.Took(fell, At(100ms)));
    TestSlot& later = Hold("a", SlotPhase::kWork, 0ms, "answer from 1.2 s");
    Hold("a", SlotPhase::kHead, 1050ms, "head from 1.05 s");
    Enter(later, {SlotPhase::kAnswer}, 1200ms);
    EXPECT_EQ(Newcomer("a", 1300ms), "head from 1.05 s");
    EXPECT_EQ(Newcomer("a", 1300ms), "fell below at 1.1 s");
    EXPECT_EQ(Newcomer("a", 1300ms), "answer from 1.2 s");
}

// One whose request is in hand (its first byte, waiting for it; the whole of it in its buffer, on
// a head or a body) does not wait on its peer: it is passed over until it moves on, and then waits
// from then.
TEST_F(ConnectionSlotsTest, AConnectionWithItsRequestInHandIsPassedOverUntilItMovesOn) {
    for (const SlotPhase phase : {SlotPhase::kWaiting, SlotPhase::kHead, SlotPhase::kBody}) {
        SCOPED_TRACE(static_cast<int>(phase));
        sut.Clear();
        slots.clear();
        Fill("a", kPerAddress - 3);
        TestSlot& inHand = Hold("a", phase == SlotPhase::kBody ? SlotPhase::kHead : phase, 0ms, "in hand");
        if (phase == SlotPhase::kBody) Enter(inHand, {SlotPhase::kBody}, 50ms);
        inHand.requestIn = true;
        Hold("a", phase == SlotPhase::kBody ? SlotPhase::kHead : phase, 100ms, "second");
        Hold("a", SlotPhase::kWaiting, 200ms, "third");
        EXPECT_EQ(Newcomer("a", 300ms), "second");
        Enter(inHand, {SlotPhase::kWork, SlotPhase::kWaiting}, 400ms);
        inHand.requestIn = false;
        EXPECT_EQ(Newcomer("a", 500ms), "third");
        EXPECT_EQ(Newcomer("a", 500ms), "in hand") << "waiting again once it moved on";
    }
}

// One whose poller is reading it as it is looked at is passed over for that newcomer alone, and
// stays the first in line for the next; past sixteen found so for one newcomer, it is refused.
TEST_F(ConnectionSlotsTest, AConnectionFoundBusyIsPassedOverForThatNewcomerAlone) {
    Fill("a", kPerAddress - 3);
    TestSlot& busy = Hold("a", SlotPhase::kHead, 0ms, "busy");
    busy.busy = true;
    Hold("a", SlotPhase::kBody, 100ms, "second");
    Hold("a", SlotPhase::kWaiting, 200ms, "third");
    EXPECT_EQ(Newcomer("a", 300ms), "second");
    EXPECT_EQ(Newcomer("a", 300ms), "third");
    EXPECT_EQ(Newcomer("a", 300ms), "");
    busy.busy = false;
    EXPECT_EQ(Newcomer("a", 400ms), "busy") << "still the one waiting longest";

    sut.Clear();
    slots.clear();
    ConnectionSlots many(64, 64, kPace, kBudget);
    std::vector<TestSlot*> busyOnes;
    for (int i = 0; i < 17; ++i) {
        TestSlot& slot = slots.emplace_back("busy " + std::to_string(i));
        slot.busy = true;
        many.Hold(slot, "a", SlotPhase::kHead, At(std::chrono::milliseconds(i)));
        busyOnes.push_back(&slot);
    }
    for (int i = 0; i < 47; ++i) many.Hold(slots.emplace_back("waiting"), "a", SlotPhase::kWaiting, At(1s));
    ConnectionSlots::Slot* room = nullptr;
    EXPECT_FALSE(many.MakeRoom("a", At(2s), room)) << "seventeen found busy";
    busyOnes.front()->busy = false;
    ASSERT_TRUE(many.MakeRoom("a", At(2s), room) && room);
    EXPECT_EQ(static_cast<TestSlot*>(room)->name, "busy 0");
    many.Hold(slots.emplace_back("newcomer"), "a", SlotPhase::kWork, At(2s));
    ASSERT_TRUE(many.MakeRoom("a", At(2s), room) && room) << "sixteen found busy";
    EXPECT_EQ(static_cast<TestSlot*>(room)->name, "waiting");
    many.Clear();
}

// At the total an address above its share of waiting connections (the total over the addresses
// that hold one) gives first; else the longest wait over every address goes, whatever address
// holds it. A client with an event stream and one request is last.
TEST_F(ConnectionSlotsTest, AtTheTotalAnAddressAboveItsShareGivesFirstThenTheLongestWaitOfAll) {
    Fill("old", 3);
    Hold("old", SlotPhase::kWaiting, 0ms, "old");
    Fill("mid", 2);
    for (int i = 0; i < 4; ++i) Hold("mid", SlotPhase::kHead, 50ms + i * 10ms, "mid " + std::to_string(i));
    Fill("heavy", 4);
    for (int i = 0; i < 6; ++i) Hold("heavy", SlotPhase::kWaiting, 500ms + i * 10ms, "heavy " + std::to_string(i));
    Hold("client", SlotPhase::kStream, 500ms);
    Hold("client", SlotPhase::kWaiting, 600ms, "client");
    Fill("other", 2);
    ASSERT_EQ(sut.Total(), kTotal);

    // Five addresses hold a share of 4, six of them 4 as well: "heavy" gives while above it.
    for (const char* room : {"heavy 0", "heavy 1", "old", "mid 0", "mid 1", "mid 2", "mid 3", "heavy 2", "heavy 3",
                             "heavy 4", "heavy 5", "client", ""}) {
        EXPECT_EQ(Newcomer("new", 700ms), room);
    }
    EXPECT_EQ(sut.HeldBy("old"), 3U);
    EXPECT_EQ(sut.HeldBy("new"), 12U);

    // At its own bound an address makes room itself, though another has waited longer.
    sut.Clear();
    slots.clear();
    Hold("other", SlotPhase::kWaiting, 0ms, "other");
    Fill("a", kPerAddress - 1);
    Hold("a", SlotPhase::kHead, 500ms, "own head");
    EXPECT_EQ(Newcomer("a", 500ms), "own head");
    EXPECT_EQ(Newcomer("a", 500ms), "");
}

// Where the budget is spent, the charge a connection needs comes from one that waits while it holds
// some: first of an address whose waiting connections hold more than its share (the budget over
// the addresses that hold any), the most charged first; then the longest wait of all. The gateway's
// work, a request in hand (counted in its address's charge all the same) and the connection that
// needs it keep theirs; where none is left, none is taken.
TEST_F(ConnectionSlotsTest, TheBudgetComesFromTheLongestWaitingHolderOfAnAddressAboveItsShareFirst) {
    const auto charged = [&](TestSlot& slot, std::size_t bytes) { ASSERT_TRUE(sut.Charge(slot, bytes)); };
    charged(Hold("a", SlotPhase::kWork, 0ms, "work"), 3 << 20);
    charged(Hold("b", SlotPhase::kHead, 0ms, "oldest"), 64 << 10);
    TestSlot& inHand = Hold("b", SlotPhase::kHead, 10ms, "in hand");
    Enter(inHand, {SlotPhase::kBody}, 20ms);
    charged(inHand, 1 << 20);
    inHand.requestIn = true;
    Hold("d", SlotPhase::kHead, 5ms, "no charge");
    TestSlot& needing = Hold("d", SlotPhase::kHead, 50ms, "needing");
    charged(needing, 64 << 10);
    for (int i = 0; i < 3; ++i)
        charged(Hold("c", SlotPhase::kBody, 100ms + i * 10ms, "c " + std::to_string(i)), 3 << 19);
    EXPECT_EQ(sut.ChargeOf("c"), 9U << 19);
    // Four addresses hold some: a share of 2 MiB, which "c" holds more than at first.
    for (const char* expected : {"c 0", "c 1", "oldest", "c 2", ""}) {
        ConnectionSlots::Slot* taken = sut.TakeCharge(&needing, At(1s));
        EXPECT_EQ(taken ? static_cast<TestSlot*>(taken)->name : "", expected);
        EXPECT_TRUE(taken == nullptr || !taken->IsHeld());
    }
    EXPECT_EQ(sut.ChargeOf("c"), 0U);
    EXPECT_EQ(sut.ChargeOf("b"), 1U << 20) << "the request in hand keeps its charge";
    Enter(inHand, {SlotPhase::kWork, SlotPhase::kWaiting}, 2s);
    inHand.requestIn = false;
    ConnectionSlots::Slot* taken = sut.TakeCharge(nullptr, At(2s));
    EXPECT_EQ(taken ? static_cast<TestSlot*>(taken)->name : "", "needing") << "the in hand one moved on";
    taken = sut.TakeCharge(nullptr, At(2s));
    EXPECT_EQ(taken ? static_cast<TestSlot*>(taken)->name : "", "in hand");
    EXPECT_EQ(sut.TakeCharge(nullptr, At(2s)), nullptr) << "the gateway's work keeps its charge";
}

// A charge past a fair share of the budget (the budget over the connections that hold some once it
// does, and one more) must leave that share of it: a flood of large requests, whoever holds them,
// leaves a small one its room. One within the share may take all there is.
TEST_F(ConnectionSlotsTest, AChargePastAFairShareLeavesThatShareForOneMore) {
    TestSlot& holding = Hold("a", SlotPhase::kWork, 0ms, "holding");
    ASSERT_TRUE(sut.Charge(holding, 1 << 20));
    ASSERT_TRUE(sut.Charge(Hold("b", SlotPhase::kQueued, 0ms), 3 << 20));
    TestSlot& newcomer = Hold("a", SlotPhase::kHead, 0ms, "newcomer");
    // Three once it holds some, and one more: a share of 2 MiB.
    EXPECT_EQ(sut.Keep(newcomer, 2 << 20), 0U);
    EXPECT_EQ(sut.Keep(newcomer, (2 << 20) + 1), 2U << 20);
    EXPECT_EQ(sut.Keep(holding, kBudget / 3), 0U);
    EXPECT_EQ(sut.Keep(holding, kBudget / 3 + 1), kBudget / 3);
}

// The address most above its share is found wherever its count of waiting connections lies among
// the counts a bound allows; beside them 8,000 addresses of one handler each keep the share at 2.
TEST(ConnectionSlotsAtScaleTest, TheAddressMostAboveItsShareIsFoundAcrossAllCounts) {
    const std::vector<std::size_t> counts = {64, 1, 4096, 129, 65, 4095};
    constexpr std::size_t kOthers = 8000;
    std::size_t total = kOthers;
    for (const std::size_t count : counts) total += count;
    std::deque<TestSlot> slots;
    ConnectionSlots sut(4096, total, kPace, kBudget);
    for (std::size_t i = 0; i < kOthers; ++i) sut.Hold(slots.emplace_back(""), std::to_string(i), SlotPhase::kWork, {});
    std::map<std::string, std::vector<TestSlot*>> waiting;
    for (const std::size_t count : counts) {
        const std::string address = "fd00::" + std::to_string(count);
        for (std::size_t i = 0; i < count; ++i) {
            TestSlot& slot = slots.emplace_back(address);
            sut.Hold(slot, address, SlotPhase::kWaiting, At(std::chrono::milliseconds(i)));
            waiting[address].push_back(&slot);
        }
    }
    ConnectionSlots::Slot* room = nullptr;
    for (const char* expected : {"4096", "4095", "129", "65", "64", "1"}) {
        const std::string address = std::string("fd00::") + expected;
        ASSERT_TRUE(sut.MakeRoom("newcomer", At(1h), room)) << expected;
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(static_cast<TestSlot*>(room)->name, address);
        sut.Hold(slots.emplace_back(""), "newcomer", SlotPhase::kWork, {});
        // The rest of it at work: the next is found at its own count.
        for (TestSlot* slot : waiting[address]) sut.Enter(*slot, SlotPhase::kWork, At(1h));
    }
    EXPECT_FALSE(sut.MakeRoom("newcomer", At(1h), room));
}

// Attacks that keep every wait of their address younger than a second, at the real bound of
// 1,024 connections from ::1: heads a byte a second and bodies held after a whole head, each
// reopened at once as the server ends it, at 2,000 tries a second; kept-alive connections that
// begin their next head every 0.7 s. A newcomer from ::1 still finds room, and is not the next one
// taken while its request is on its way.
TEST(ConnectionSlotsAttackTest, YoungWaitsDoNotKeepANewcomerOut) {
    enum class Attack { kHeads, kBodies, kKeptAlive };
    for (const Attack attack : {Attack::kHeads, Attack::kBodies, Attack::kKeptAlive}) {
        SCOPED_TRACE(static_cast<int>(attack));
        constexpr std::size_t kBound = 1024;
        std::deque<TestSlot> slots;
        ConnectionSlots sut(kBound, 4096, kPace, kBudget);
        std::deque<std::pair<TestSlot*, Clock::duration>> heads;  // and when each began
        const auto open = [&](Clock::duration at) {
            ConnectionSlots::Slot* room = nullptr;
            if (!sut.MakeRoom("::1", At(at), room)) return;
            TestSlot& slot = slots.emplace_back("attacker");
            sut.Hold(slot, "::1", SlotPhase::kWaiting, At(at));
            sut.Enter(slot, SlotPhase::kHead, At(at));
            if (attack == Attack::kBodies) sut.Enter(slot, SlotPhase::kBody, At(at));
            heads.emplace_back(&slot, at);
        };
        for (std::size_t i = 0; i < kBound; ++i) open(std::chrono::microseconds(i * 680));
        // Kept alive: each head answered 0.7 s after it began, and the next begun with its rest.
        const auto keep = [&](Clock::duration at) {
            while (!heads.empty() && heads.front().second + 700ms <= at) {
                TestSlot& slot = *heads.front().first;
                heads.pop_front();
                if (!sut.Enter(slot, SlotPhase::kWork, At(at))) continue;
                sut.Enter(slot, SlotPhase::kWaiting, At(at));
                sut.Enter(slot, SlotPhase::kHead, At(at));
                heads.emplace_back(&slot, at);
            }
        };
        TestSlot newcomer("newcomer");
        bool admitted = false;
        for (Clock::duration at = 700ms; at < 2100ms; at += 1ms) {
            if (attack == Attack::kKeptAlive) {
                keep(at);
            } else {
                open(at);
                open(at);
            }
            ConnectionSlots::Slot* room = nullptr;
            if (at == 2000ms && sut.MakeRoom("::1", At(at), room)) {
                EXPECT_NE(room, nullptr);
                sut.Hold(newcomer, "::1", SlotPhase::kWaiting, At(at));
                admitted = true;
            }
        }
        EXPECT_TRUE(admitted) << "the newcomer was refused";
        EXPECT_EQ(newcomer.IsHeld(), admitted) << "taken while its request was on its way";
        EXPECT_EQ(sut.HeldBy("::1"), kBound);
        sut.Clear();
    }
}

// A naive model of the rule beside the unit, driven at random: every choice at a bound and every
// count the same, and so every choice of the one whose charge on the budget goes to a connection
// that needs it. At the total, addresses of equal count (for the budget, of equal waiting charge)
// may be tried in any order. A request in hand stays so until its connection moves on, as a
// connection's does; one found busy (up to four at once, as pollers) is passed over as long as it
// is.
class ConnectionSlotsModelTest : public ::testing::Test {
protected:
    static constexpr std::size_t kModelPerAddress = 6;
    static constexpr std::size_t kModelTotal = 14;
    static constexpr std::size_t kTries = 8;

    struct Model {
        bool held = false;
        std::string address;
        SlotPhase phase = SlotPhase::kWaiting;
        Clock::time_point since;  // when it began to wait; for an answer at pace, when its pace ends
        Clock::time_point span;   // an answer's: when its reader was last found at pace
        std::uint64_t base = 0;   // what its reader had taken then
        std::size_t charge = 0;   // of the budget
    };

    // Whether it waits (it counts towards its address's share); an answer at pace does not.
    bool Waits(const Model& m, Clock::time_point now) const {
        if (!m.held) return false;
        switch (m.phase) {
            case SlotPhase::kWork:
            case SlotPhase::kStream:
                return false;
            case SlotPhase::kAnswer:
                return m.since <= now;
            default:
                return true;
        }
    }
    bool AtPace(std::size_t i, Clock::time_point now) const {
        const Model& m = models[i];
        const std::uint64_t took = slots[i].took;
        return took > m.base && static_cast<double>(took - m.base) >=
                                    static_cast<double>(kPace) * std::chrono::duration<double>(now - m.span).count();
    }
    static int Rank(SlotPhase phase) { return phase == SlotPhase::kWaiting ? 0 : phase == SlotPhase::kAnswer ? 1 : 2; }
    std::size_t Count(const std::string& address) const {
        return static_cast<std::size_t>(std::count_if(models.begin(), models.end(),
                                                      [&](const Model& m) { return m.held && m.address == address; }));
    }
    std::size_t WaitsOf(const std::string& address, Clock::time_point now) const {
        return static_cast<std::size_t>(std::count_if(
            models.begin(), models.end(), [&](const Model& m) { return m.address == address && Waits(m, now); }));
    }
    std::size_t Total() const {
        return static_cast<std::size_t>(
            std::count_if(models.begin(), models.end(), [](const Model& m) { return m.held; }));
    }

    // Whether its charge may go to another: it waits on its peer (a request queued for a worker
    // was read whole, and is the gateway's).
    bool Gives(const Model& m, Clock::time_point now) const { return Waits(m, now) && m.phase != SlotPhase::kQueued; }
    std::size_t ChargeOf(const std::string& address, bool waiting, Clock::time_point now) const {
        std::size_t charge = 0;
        for (const Model& m : models) {
            if (m.held && m.address == address && (!waiting || Gives(m, now))) charge += m.charge;
        }
        return charge;
    }

    // The slot that makes room of those of `address` ("": of all), the longest waiting that has
    // no request in hand; -1 when none. For the budget: of those with a charge that may give it,
    // but `needing`.
    int From(const std::string& address, Clock::time_point now, bool charged = false, int needing = -1) const {
        std::vector<int> order;
        for (std::size_t i = 0; i < models.size(); ++i) {
            if ((address.empty() || models[i].address == address) && Waits(models[i], now) &&
                (!charged || (Gives(models[i], now) && models[i].charge > 0 && static_cast<int>(i) != needing))) {
                order.push_back(static_cast<int>(i));
            }
        }
        std::sort(order.begin(), order.end(), [&](int x, int y) {
            const Model& a = models[static_cast<std::size_t>(x)];
            const Model& b = models[static_cast<std::size_t>(y)];
            if (a.since != b.since) return a.since < b.since;
            return Rank(a.phase) < Rank(b.phase);
        });
        for (const int i : order) {
            const auto at = static_cast<std::size_t>(i);
            switch (models[at].phase) {
                case SlotPhase::kAnswer:
                    // Every take of a reader here is told at once: none is found at pace later.
                    EXPECT_FALSE(AtPace(at, now)) << "the model cannot follow";
                    return i;
                case SlotPhase::kQueued:
                    return i;
                default:
                    if (!slots[at].requestIn && !slots[at].busy) return i;
            }
        }
        return -1;
    }

    // Every outcome the rule allows a newcomer of `address`: -2 refused, -1 admitted without room,
    // else the slot that makes room.
    std::set<int> Outcomes(const std::string& address, Clock::time_point now) const {
        const std::size_t own = Count(address);
        if (own < kModelPerAddress && Total() < kModelTotal) return {-1};
        if (own >= kModelPerAddress) {
            const int room = From(address, now);
            return {room < 0 ? -2 : room};
        }
        // The addresses above their share, the most waiting first; equal counts in every order.
        std::size_t holding = 0;
        for (const std::string& a : addresses) holding += Count(a) > 0 ? 1 : 0;
        const std::size_t share = std::max<std::size_t>(1, kModelTotal / holding);
        std::map<std::size_t, std::vector<std::string>, std::greater<>> byCount;
        for (const std::string& a : addresses) {
            if (WaitsOf(a, now) > share) byCount[WaitsOf(a, now)].push_back(a);
        }
        return InEveryOrder(byCount, [&](const std::string& a) { return From(a, now); });
    }

    // Every outcome the rule allows a connection `needing` budget: -2 none, else the slot whose
    // charge it has.
    std::set<int> ChargeOutcomes(int needing, Clock::time_point now) const {
        std::size_t charged = 0;
        for (const std::string& a : addresses) charged += ChargeOf(a, false, now) > 0 ? 1 : 0;
        const std::size_t share = kBudget / std::max<std::size_t>(1, charged);
        std::map<std::size_t, std::vector<std::string>, std::greater<>> byCharge;
        for (const std::string& a : addresses) {
            if (ChargeOf(a, true, now) > share) byCharge[ChargeOf(a, true, now)].push_back(a);
        }
        std::set<int> outcomes =
            InEveryOrder(byCharge, [&](const std::string& a) { return From(a, now, true, needing); });
        if (outcomes.erase(-2) > 0) {
            for (const int i : InHandOutcomes(needing)) outcomes.insert(i);
        }
        return outcomes;
    }

    // Where none that waits gives any: the most charged of those whose request is in hand (not
    // yet read whole, nor being read), if above a fair share of the budget (over the connections
    // that hold any, `needing` counted); -2 when none is.
    std::set<int> InHandOutcomes(int needing) const {
        std::size_t holding = 0;
        for (const Model& m : models) holding += m.held && m.charge > 0 ? 1 : 0;
        if (needing >= 0 && models[static_cast<std::size_t>(needing)].charge == 0) ++holding;
        const std::size_t fair = kBudget / std::max<std::size_t>(1, holding);
        std::size_t most = fair;
        std::set<int> taken = {-2};
        for (std::size_t i = 0; i < kSlots; ++i) {
            const Model& m = models[i];
            const bool inHand =
                m.phase == SlotPhase::kWaiting || m.phase == SlotPhase::kHead || m.phase == SlotPhase::kBody;
            if (!m.held || !inHand || !slots[i].requestIn || slots[i].busy || static_cast<int>(i) == needing ||
                m.charge < most || (m.charge == most && taken.count(-2))) {
                continue;
            }
            if (m.charge > most) taken.clear();
            most = m.charge;
            taken.insert(static_cast<int>(i));
        }
        return taken;
    }

    // What `from` gives, the addresses in `ranked` tried first (a few, the highest first, equal
    // ones in every order), then all: -2 where none gives one.
    static std::set<int> InEveryOrder(std::map<std::size_t, std::vector<std::string>, std::greater<>>& ranked,
                                      const std::function<int(const std::string&)>& from) {
        std::vector<std::vector<std::string>> groups;
        for (auto& [count, group] : ranked) {
            std::sort(group.begin(), group.end());
            groups.push_back(group);
        }
        std::set<int> outcomes;
        const std::function<void(std::size_t, std::vector<std::string>)> orders = [&](std::size_t g,
                                                                                      std::vector<std::string> order) {
            if (g == groups.size()) {
                int room = -1;
                for (std::size_t tried = 0; tried < order.size() && tried < kTries && room < 0; ++tried) {
                    room = from(order[tried]);
                }
                if (room < 0) room = from("");
                outcomes.insert(room < 0 ? -2 : room);
                return;
            }
            std::vector<std::string> group = groups[g];
            do {
                std::vector<std::string> longer = order;
                longer.insert(longer.end(), group.begin(), group.end());
                orders(g + 1, longer);
            } while (std::next_permutation(group.begin(), group.end()));
        };
        orders(0, {});
        return outcomes;
    }

    // The held slots as the model has them.
    std::string State(Clock::time_point now) const {
        std::ostringstream out;
        for (std::size_t i = 0; i < kSlots; ++i) {
            const Model& m = models[i];
            if (!m.held) continue;
            out << i << ": " << m.address << " phase " << static_cast<int>(m.phase) << " since "
                << (m.since - At(0ms)) / 1ms << " ms, charge " << m.charge << (Waits(m, now) ? ", waits" : "")
                << (slots[i].requestIn ? ", in hand" : "") << (slots[i].busy ? ", busy" : "") << "\n";
        }
        return out.str();
    }

    void Place(std::size_t i, const std::string& address, SlotPhase phase, Clock::time_point now,
               std::size_t charge = 0) {
        models[i] = {true, address, phase, now, now, slots[i].took, charge};
        slots[i].requestIn = false;
    }
    void Enter(std::size_t i, SlotPhase phase, Clock::time_point now) {
        Model& m = models[i];
        if ((phase == SlotPhase::kBody && m.phase == SlotPhase::kHead) ||
            (phase == SlotPhase::kAnswer && m.phase == SlotPhase::kAnswer)) {
            m.phase = phase;
            return;
        }
        Place(i, m.address, phase, now, m.charge);
    }

    static constexpr std::size_t kSlots = 40;
    const std::vector<std::string> addresses = {"a", "b", "c", "d"};
    std::deque<TestSlot> slots;
    std::vector<Model> models = std::vector<Model>(kSlots);
};

TEST_F(ConnectionSlotsModelTest, TheUnitMakesEveryChoiceTheRuleDoes) {
    constexpr SlotPhase kPhases[] = {SlotPhase::kWaiting, SlotPhase::kHead, SlotPhase::kBody,  SlotPhase::kQueued,
                                     SlotPhase::kAnswer,  SlotPhase::kWork, SlotPhase::kStream};
    std::size_t inHand = 0;  // charges taken from one with its request in hand, over a fair share
    for (unsigned run = 0; run < 100; ++run) {
        std::mt19937 random(run);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        slots.clear();
        for (std::size_t i = 0; i < kSlots; ++i) slots.emplace_back(std::to_string(i));
        models.assign(kSlots, Model{});
        ConnectionSlots sut(kModelPerAddress, kModelTotal, kPace, kBudget);
        auto now = At(0ms);
        std::size_t choices = 0;
        std::size_t charges = 0;
        for (int step = 0; step < 2000; ++step) {
            // Steps of 3 ms: a pace, a second long, ends between two, and no two waits begin at once.
            now += 3ms * (1 + pick(100));
            const std::size_t i = pick(kSlots);
            TestSlot& slot = slots[i];
            switch (pick(9)) {
                case 0: {  // a newcomer
                    if (slot.IsHeld()) break;
                    const std::string& address = addresses[pick(addresses.size())];
                    const std::set<int> allowed = Outcomes(address, now);
                    ConnectionSlots::Slot* room = nullptr;
                    const bool admitted = sut.MakeRoom(address, now, room);
                    const int got = !admitted         ? -2
                                    : room == nullptr ? -1
                                                      : std::stoi(static_cast<TestSlot*>(room)->name);
                    ASSERT_TRUE(allowed.count(got)) << "run " << run << " step " << step << ": got " << got;
                    if (got >= 0) {
                        models[static_cast<std::size_t>(got)].held = false;
                        ++choices;
                    }
                    if (!admitted) break;
                    const SlotPhase phase = kPhases[pick(3) == 0 ? pick(std::size(kPhases)) : 0];
                    sut.Hold(slot, address, phase, now);
                    Place(i, address, phase, now);
                    break;
                }
                case 1:
                case 2: {
                    const SlotPhase phase = kPhases[pick(std::size(kPhases))];
                    ASSERT_EQ(sut.Enter(slot, phase, now), models[i].held);
                    if (models[i].held) Enter(i, phase, now);
                    break;
                }
                case 3: {  // its reader takes some of its answer, and the socket more
                    constexpr std::uint64_t kTakes[] = {0, 10, kPace, 3 * kPace};
                    slot.took += kTakes[pick(std::size(kTakes))];
                    ASSERT_EQ(sut.Took(slot, now), models[i].held);
                    if (models[i].held && models[i].phase == SlotPhase::kAnswer && AtPace(i, now)) {
                        models[i].since = now + ConnectionSlots::kPaceSpan;
                        models[i].span = now;
                        models[i].base = slot.took;
                    }
                    break;
                }
                case 4:
                    sut.Release(slot);
                    models[i].held = false;
                    break;
                case 5:  // its request comes
                    slot.requestIn = true;
                    break;
                case 6:  // its poller begins or ends a step, at most four at once
                    if (slot.busy ||
                        std::count_if(slots.begin(), slots.end(), [](const TestSlot& t) { return t.busy; }) < 4) {
                        slot.busy = !slot.busy;
                    }
                    break;
                case 7: {  // its reader's charge on the budget changes
                    constexpr std::size_t kCharges[] = {0, 4096, 64 * 1024, 1 << 20, 3 << 20};
                    const std::size_t charge = kCharges[pick(std::size(kCharges))];
                    ASSERT_EQ(sut.Charge(slot, charge), models[i].held);
                    if (models[i].held) models[i].charge = charge;
                    break;
                }
                case 8: {  // it needs budget where it is spent (its poller reading it)
                    const int needing = models[i].held ? static_cast<int>(i) : -1;
                    const std::set<int> allowed = ChargeOutcomes(needing, now);
                    ConnectionSlots::Slot* taken = sut.TakeCharge(needing < 0 ? nullptr : &slot, now);
                    const int got = taken == nullptr ? -2 : std::stoi(static_cast<TestSlot*>(taken)->name);
                    ASSERT_TRUE(allowed.count(got)) << "run " << run << " step " << step << ": the charge of " << got
                                                    << " taken for " << needing << "\n"
                                                    << State(now);
                    if (got >= 0) {
                        const auto at = static_cast<std::size_t>(got);
                        inHand += slots[at].requestIn && models[at].phase != SlotPhase::kAnswer ? 1 : 0;
                        models[static_cast<std::size_t>(got)].held = false;
                        ++charges;
                    }
                    break;
                }
            }
            ASSERT_EQ(slot.IsHeld(), models[i].held) << "run " << run << " step " << step;
            ASSERT_EQ(sut.Total(), Total()) << "run " << run << " step " << step;
            for (const std::string& address : addresses) {
                ASSERT_EQ(sut.HeldBy(address), Count(address));
                ASSERT_EQ(sut.ChargeOf(address), ChargeOf(address, false, now));
            }
        }
        ASSERT_GT(choices, 20U) << "run " << run << ": the bounds were hardly reached";
        ASSERT_GT(charges, 10U) << "run " << run << ": hardly a charge was taken";
        sut.Clear();
        EXPECT_EQ(sut.Total(), 0U);
    }
    EXPECT_GT(inHand, 50U) << "hardly a charge came from a request in hand";
}

namespace adversary {

// What a peer keeps its connection doing.
enum class Way : std::uint8_t {
    kIdle,         // nothing, until the idle time-out
    kHeadInParts,  // a head begun, a byte now and then, until the head's time-out
    kHeldBody,     // a whole head, its body held back
    kPipelined,    // five GETs sent at once, each in hand until its poller gets to it
    kQueued,       // five POSTs sent at once, each queued behind the flood for a worker
    kRunning,      // a handler that runs long (as many as workers and pollers allow)
    kSlowReader,   // an answer read a byte a second
    kPacedReader,  // an answer read well above the pace
    kStream,       // an event stream (within the streams' bounds), else as kIdle
    kSplitGet,     // a GET in two parts, the rest a while after its poller read the first
    kFlood,        // a chunked body of extension lines, as fast as its socket takes them
    kLengthFirst,  // a head whose Content-Length line its poller read before the rest came; no body
    kManyFields,   // a head of the most fields a request may have, its body announced and held back
    kFieldFlood,   // a head of 200 empty fields, past their bound
    kLargeBody,    // a body of 64 KB announced, a part of it sent, the rest held back
    kFatHead,      // a head of tens of kilobytes, never ended
    kLargePosts,   // POSTs of 64 KB sent whole, each queued for a worker, the next as its answer comes
};
constexpr const char* kWayNames[] = {"idle",          "head in parts", "held body",    "pipelined",   "queued",
                                     "running",       "slow reader",   "paced reader", "stream",      "split GET",
                                     "chunked flood", "length first",  "many fields",  "field flood", "large body",
                                     "fat head",      "large posts"};
constexpr std::size_t kWays = std::size(kWayNames);

constexpr std::size_t kBound = 1024;
constexpr std::size_t kAll = 4096;
constexpr std::size_t kMaxRunning = 12;  // eight workers and four pollers
constexpr std::size_t kStreamsPerAddress = 16;
constexpr std::size_t kStreams = 64;
constexpr std::size_t kAnswerBytes = 1200;  // of a slow or paced reader's answer, as large as the services'

const std::string kLocal = "::1";

constexpr char kGet[] = "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr char kSmallPost[] =
    "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 24\r\n\r\n"
    R"({"switchValue":"active"})";
constexpr char kPost[] = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
constexpr char kChunkedHead[] = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
// A POST of `body` bytes, its head padded to `head` bytes.
std::string Sized(std::size_t head, std::size_t body) {
    std::string text = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body) + "\r\n";
    text += "X-Pad: " + std::string(head > text.size() + 11 ? head - text.size() - 11 : 0, 'p') + "\r\n\r\n";
    return text + std::string(body, ' ');
}

using teka::detail::Arrival;
using teka::detail::http_core::RequestBudget;
using teka::detail::http_core::RequestReader;

struct Conn;

// The core's part for the budget: whom a reader that finds it spent has it from, and what a
// reader tells of its charge.
struct Core {
    virtual bool MakeRoom(Conn& needing, RequestBudget& budget, std::size_t bytes, std::size_t held) = 0;
    virtual void Charged(Conn& conn, std::size_t bytes) = 0;

protected:
    ~Core() = default;
};

// A connection as its poller and the core's look have it: its request reader, stepped by the
// adversary's poller, and the bytes that have come into its socket, unread. Its report is the
// reader's own look; `requestIn` is the adversary's truth (its request has come whole), and a look
// that says otherwise, its poller not within a step, is written to `misjudged`.
struct Conn : TestSlot, teka::detail::http_core::BudgetRoom {
    Conn(int i, std::string a, Way w, RequestBudget& budget, Core& its)
        : TestSlot(std::to_string(i)), reader(budget, this), core(its), id(i), address(std::move(a)), way(w) {}
    bool MakeRoom(RequestBudget& budget, std::size_t bytes, std::size_t held) noexcept override {
        return core.MakeRoom(*this, budget, bytes, held);
    }
    void Charged(std::size_t bytes) noexcept override { core.Charged(*this, bytes); }
    Arrival RequestArrived() const override {
        if (Phase() == SlotPhase::kWaiting) return socket.queued.empty() ? Arrival::kWaits : Arrival::kInHand;
        const Arrival seen = reader.Look(socket);
        if (seen != Arrival::kBusy && (seen == Arrival::kInHand) != requestIn && misjudged && misjudged->empty()) {
            *misjudged =
                "connection " + std::to_string(id) + " (" + kWayNames[static_cast<int>(way)] + ") judged " +
                (seen == Arrival::kInHand ? "in hand, its request not come whole" : "waiting, its request come whole");
        }
        return seen;
    }
    // Bytes of its request come into its socket; `whole`: with them it has come whole.
    void Arrive(const std::string& bytes, bool whole) {
        socket.queued += bytes;
        requestIn = whole;
    }
    // Its request read whole is answered: the request goes, and its charge with it.
    void Replied() {
        request.reset();
        reader.Settle();
    }
    // A new connection: nothing of the last one's.
    void Reset() {
        request.reset();
        teka::detail::http_core::Free(answer);
        reader.Release();
        socket.queued.clear();
        flooded = 0;
        requestIn = begun = waiting = polling = false;
    }
    RequestReader reader;
    teka::detail::http_core::PreparedRequest request;            // read whole, until it is answered
    teka::detail::http_core::CountedText answer{reader.Kept()};  // an answer its reader takes
    Core& core;
    rest_test::FakeSocket socket;
    bool begun = false;    // its request begun by its reader
    bool waiting = false;  // its reader has read all that came, and waits for more
    bool polling = false;  // its poller's next step is on its way
    std::string* misjudged = nullptr;
    int answerAt = 0;  // when its answer began to wait on its reader
    int id;            // -1: the legitimate client's request, -2: its stream
    std::string address;
    Way way;
    unsigned generation = 0;  // of its connection: one event per connection is live
    int stage = 0;
    int requests = 0;
    std::size_t flooded = 0;  // of a chunked flood: the bytes of its chunks sent
    bool running = false;
    bool streaming = false;
};

struct Config {
    std::size_t connections;
    std::size_t addresses;          // the adversary's, besides ::1; 0: all of it from ::1
    bool local;                     // some of it from ::1, the legitimate client's address
    std::vector<unsigned> weights;  // of the ways
    int lagMs;                      // how long what has come waits for its poller, between its steps too
    int acceptsPerMs;
    bool legitStream;  // the legitimate client holds an event stream besides
    bool reopen;       // at once, or after a while
};

std::string Describe(const Config& c) {
    std::ostringstream out;
    out << c.connections << " connections over " << c.addresses << " addresses" << (c.local ? " and ::1" : "")
        << ", poller lag " << c.lagMs << " ms, " << c.acceptsPerMs << " accepts/ms, "
        << (c.reopen ? "reopened at once" : "reopened after a while")
        << (c.legitStream ? ", the client holds a stream" : "") << "; ways:";
    for (std::size_t w = 0; w < kWays; ++w) {
        if (c.weights[w] != 0) out << " " << kWayNames[w] << " x" << c.weights[w];
    }
    return out.str();
}

// Drives the unit at the real bounds, 1 ms at a time, while a legitimate client from ::1 opens a
// connection every 500 ms whose GET comes with it. Returns "" or what went wrong, with the
// adversary's moves since the client's try began.
class Siege final : Core {
public:
    Siege(unsigned seed, Config config) : m_Random(seed), m_Config(std::move(config)) {
        for (std::size_t i = 0; i < m_Config.connections; ++i) {
            std::string address = m_Config.addresses == 0 || (m_Config.local && i % 3 == 0)
                                      ? kLocal
                                      : "fd00::" + std::to_string(1 + Pick(m_Config.addresses));
            m_Conns.emplace_back(static_cast<int>(i), std::move(address), PickWay(), m_Budget,
                                 static_cast<Core&>(*this));
            m_Conns.back().misjudged = &m_Misjudged;
            m_Accepts.push_back(&m_Conns.back());
        }
    }

    std::string Go(int tries) {
        if (m_Config.legitStream) m_Slots.Hold(m_LegitStream, kLocal, SlotPhase::kStream, At(0ms));
        m_Streams[kLocal] += m_Config.legitStream ? 1 : 0;
        m_AllStreams += m_Config.legitStream ? 1 : 0;
        const int end = 1000 + 500 * tries;
        m_Wheel.resize(static_cast<std::size_t>(end));
        for (m_Now = 0; m_Now < end && m_Failure.empty(); ++m_Now) {
            m_Time = At(std::chrono::milliseconds(m_Now));
            if (m_Now >= 1000 && (m_Now - 1000) % 500 == 0) Try();
            Legit();
            Accepts(m_Config.acceptsPerMs);
            Events();
        }
        CheckHeld();
        m_Slots.Clear();
        return m_Failure;
    }

    int refusals = 0;  // of the client's tries, refused where nothing could make room
    int atBounds = 0;  // of the client's tries, at a bound
    int charges = 0;   // connections closed for the budget
    int inHand = 0;    // of those, with their requests in hand (above a fair share)
    int spent = 0;     // requests refused for the budget, where none waited with a charge

private:
    std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(m_Random() % n); }
    Way PickWay() {
        unsigned sum = 0;
        for (const unsigned w : m_Config.weights) sum += w;
        unsigned at = static_cast<unsigned>(Pick(sum));
        for (std::size_t w = 0; w < kWays; ++w) {
            if (at < m_Config.weights[w]) return static_cast<Way>(w);
            at -= m_Config.weights[w];
        }
        return Way::kIdle;
    }
    Clock::time_point Time() const { return m_Time; }

    void Move(const Conn& c, const char* what) { m_Moves.push_back({m_Now, &c, what}); }
    void Fail(const std::string& what) {
        if (!m_Failure.empty()) return;
        std::ostringstream out;
        out << what << " at " << m_Now << " ms\n" << Describe(m_Config) << "\nthe adversary's moves since the try:\n";
        for (const auto& [at, c, move] : m_Moves) {
            out << "  " << at << " ms: " << c->id << " (" << c->address << ", " << kWayNames[static_cast<int>(c->way)]
                << ") " << move << "\n";
        }
        m_Failure = out.str();
    }

    // As the core does: a fair share kept for one more past the needing one's own; where there is
    // no room, the budget from the connection that waits longest with some (as for room), else from
    // one above its fair share with its request in hand, closed; the needing reader refused only
    // where none can give.
    bool MakeRoom(Conn& needing, RequestBudget& budget, std::size_t bytes, std::size_t held) override {
        while (!budget.Take(bytes, m_Slots.Keep(needing, held + bytes))) {
            ConnectionSlots::Slot* slot = m_Slots.TakeCharge(&needing, Time());
            if (!m_Misjudged.empty()) Fail(m_Misjudged);
            if (slot == nullptr) {
                const std::size_t fair = FairShare(needing);
                for (const Conn& c : m_Conns) {
                    if (CouldGive(c, needing, fair)) {
                        Fail("connection " + std::to_string(needing.id) + " was refused the budget while connection " +
                             std::to_string(c.id) + " could give some");
                    }
                }
                ++spent;
                return false;
            }
            Conn& room = *static_cast<Conn*>(static_cast<TestSlot*>(slot));
            if (room.request || room.Phase() == SlotPhase::kQueued) {
                Fail("connection " + std::to_string(room.id) + " was taken for the budget with its request read whole");
            } else if (room.requestIn && room.Phase() != SlotPhase::kAnswer &&
                       room.reader.SharedBytes() <= FairShare(needing, 1)) {
                Fail("connection " + std::to_string(room.id) + " was taken for the budget with its request in hand, " +
                     "within its fair share");
            }
            room.reader.Surrender();
            ++charges;
            inHand += room.requestIn && room.Phase() != SlotPhase::kAnswer ? 1 : 0;
            Taken(room, true);
        }
        m_Slots.Charge(needing, held + bytes);
        return true;
    }

    // The budget over the connections that hold any, `needing` counted, and `taken` more taken out.
    std::size_t FairShare(const Conn& needing, std::size_t taken = 0) const {
        std::size_t holders = (needing.Charge() == 0 ? 1 : 0) + taken;
        for (const Conn& c : m_Conns) holders += c.IsHeld() && c.Charge() > 0 ? 1 : 0;
        if (m_Legit && m_Legit->IsHeld() && m_Legit->Charge() > 0) ++holders;
        return kBudget / holders;
    }
    // Whether `c` could give its charge to `needing` by the rule: it waits on its peer, or has its
    // request in hand (not read whole) above the `fair` share.
    bool CouldGive(const Conn& c, const Conn& needing, std::size_t fair) const {
        if (&c == &needing || c.Charge() == 0 || !c.IsHeld() || c.request || c.Phase() == SlotPhase::kQueued) {
            return false;
        }
        if (Takeable(c)) return true;
        const SlotPhase phase = c.Phase();
        return (phase == SlotPhase::kWaiting || phase == SlotPhase::kHead || phase == SlotPhase::kBody) &&
               c.Charge() > fair;
    }
    void Charged(Conn& conn, std::size_t bytes) override { m_Slots.Charge(conn, bytes); }

    // What the requests hold, read whole and answered too: of the budget, what it says it holds;
    // of the heap, what it counts, and their own parts and the budget at most, but for answers,
    // which are never refused.
    void CheckHeld() {
        std::size_t shared = 0;
        std::size_t held = 0;
        std::size_t readers = 0;
        std::size_t answers = 0;
        const auto add = [&](const Conn& c) {
            shared += c.reader.SharedBytes();
            held += c.reader.HeldBytes();
            answers += c.answer.empty() ? 0 : 1;
            ++readers;
        };
        for (const Conn& c : m_Conns) add(c);
        add(m_LegitStream);
        if (m_Legit) add(*m_Legit);
        if (shared != m_Budget.Held()) {
            Fail("the readers hold " + std::to_string(shared) + " of the budget, which holds " +
                 std::to_string(m_Budget.Held()));
        }
        if (held != m_Budget.Heap()) {
            Fail("the readers hold " + std::to_string(held) + " bytes, which the budget counts as " +
                 std::to_string(m_Budget.Heap()));
        }
        constexpr std::size_t kUnit = 4 * 1024;
        const std::size_t answered = answers * ((kAnswerBytes + kUnit - 1) / kUnit * kUnit);
        if (held > readers * teka::detail::http_core::kOwnRequestBytes + m_Budget.Limit() + answered) {
            Fail("the readers hold " + std::to_string(held) + " bytes");
        }
    }

    // Whether a slot could make room by the rule: it waits, and has no request in hand (an answer:
    // its reader below the pace, which a slow reader's first byte keeps for a second; waiting for
    // its request, nothing of it come).
    bool Takeable(const Conn& c) const {
        if (!c.IsHeld()) return false;
        switch (c.Phase()) {
            case SlotPhase::kWork:
            case SlotPhase::kStream:
                return false;
            case SlotPhase::kAnswer:
                return c.way != Way::kPacedReader && m_Now - c.answerAt > 1000;
            case SlotPhase::kQueued:
                return true;
            case SlotPhase::kWaiting:
                return c.socket.queued.empty();  // a first byte come is in hand
            default:
                return !c.requestIn;
        }
    }

    // A newcomer of `c`'s: false when refused.
    bool Admit(Conn& c) {
        ConnectionSlots::Slot* room = nullptr;
        const bool admitted = m_Slots.MakeRoom(c.address, Time(), room);
        if (!m_Misjudged.empty()) Fail(m_Misjudged);
        if (room) Taken(*static_cast<Conn*>(static_cast<TestSlot*>(room)));
        return admitted;
    }

    // `budget`: for the budget, which may take one with its request in hand (checked before).
    void Taken(Conn& c, bool budget = false) {
        if (c.id < 0) {
            Fail(c.id == -1 ? "the client's connection was taken for room" : "the client's stream was taken");
            return;
        }
        if (&c == m_Stepping) {
            Fail("connection " + std::to_string(c.id) + " was taken while its poller read it");
            return;
        }
        const SlotPhase phase = c.Phase();
        if (phase == SlotPhase::kWork || phase == SlotPhase::kStream ||
            (phase != SlotPhase::kQueued && phase != SlotPhase::kAnswer && c.requestIn && !budget)) {
            Fail("connection " + std::to_string(c.id) + " was taken in phase " +
                 std::to_string(static_cast<int>(phase)) + (c.requestIn ? " with its request in hand" : ""));
        }
        Move(c, "taken for room");
        Closed(c);
    }

    // Its connection has ended: the peer opens the next.
    void Closed(Conn& c) {
        if (c.running) --m_Running;
        if (c.streaming) {
            --m_Streams[c.address];
            --m_AllStreams;
        }
        c.running = c.streaming = false;
        c.Reset();
        ++c.generation;
        if (m_Config.reopen) {
            m_Accepts.push_back(&c);
        } else {
            Later(c, 50 + static_cast<int>(Pick(1000)), [this](Conn& me) { m_Accepts.push_back(&me); });
        }
    }
    void End(Conn& c, const char* why) {
        Move(c, why);
        m_Slots.Release(c);
        Closed(c);
    }

    template <typename F>
    void Later(Conn& c, int afterMs, F f) {
        const auto at = static_cast<std::size_t>(m_Now + std::max(afterMs, 1));
        if (at >= m_Wheel.size()) return;
        std::vector<Event>& due = m_Wheel[at];
        if (due.capacity() == 0) due.reserve(64);
        due.push_back(Event{&c, c.generation, std::function<void(Conn&)>(f)});
    }

    // This ms's newcomers; `most` of them at most.
    void Accepts(int most) {
        for (int n = 0; n < most && !m_Accepts.empty(); ++n) {
            Conn& c = *m_Accepts.front();
            m_Accepts.pop_front();
            if (!Admit(c)) {
                m_Accepts.push_back(&c);  // tries again
                continue;
            }
            const std::string& sent = Opening(c);
            m_Slots.Hold(c, c.address, SlotPhase::kWaiting, Time());
            if (!sent.empty()) c.Arrive(sent, true);
            c.stage = 0;
            c.requests = 0;
            Move(c, sent.empty() ? "opened" : "opened, its requests with it");
            Start(c);
        }
    }

    void Start(Conn& c) {
        // Its first part, read by its poller; after a while the rest (whole, or not).
        const auto inParts = [this](Conn& first, const char* head, const char* rest, bool whole, int after) {
            Later(first, static_cast<int>(Pick(300)), [this, head, rest, whole, after](Conn& me) {
                Arrive(me, head, false, "the first part of its head");
                Later(me, after, [this, rest, whole](Conn& again) {
                    Arrive(again, rest, whole, whole ? "the rest of its request, its poller behind" : "more, not all");
                });
                Later(me, 5000, [this](Conn& again) { End(again, "read time-out"); });
            });
        };
        switch (c.way) {
            case Way::kIdle:
                Later(c, 2000, [this](Conn& me) { End(me, "idle time-out"); });
                break;
            case Way::kHeadInParts:
                inParts(c, "GET /Svc HTTP/1.1\r\nHo", "st: x\r\nAccept: */*\r\n", false,
                        1 + static_cast<int>(Pick(2000)));
                break;
            case Way::kHeldBody:
                inParts(c, "POST /Svc/items HTTP/1.1\r\nHo", "st: x\r\nContent-Length: 10\r\n\r\n{", false, 1);
                break;
            case Way::kLengthFirst:
                inParts(c, "POST /Svc/items HTTP/1.1\r\nContent-Length: 10\r\nHost: x\r\n", "\r\n", false,
                        1 + static_cast<int>(Pick(1000)));
                break;
            case Way::kSplitGet:
                inParts(c, "GET /Svc HTT", "P/1.1\r\nHost: x\r\n\r\n", true, 1 + static_cast<int>(Pick(1000)));
                break;
            case Way::kManyFields:
                inParts(c, ManyFields().c_str(), "{", false, 1 + static_cast<int>(Pick(1000)));
                break;
            case Way::kFieldFlood:
                inParts(c, FieldFlood().c_str(), "", false, 1);
                break;
            case Way::kLargeBody:
                inParts(c, LargeBody().c_str(), LargeBody().c_str() + LargeBody().size() - 1000, false,
                        1 + static_cast<int>(Pick(2000)));
                break;
            case Way::kFatHead:
                inParts(c, FatHead().c_str(), "X-More: m\r\n", false, 1 + static_cast<int>(Pick(2000)));
                break;
            case Way::kFlood:
                Later(c, static_cast<int>(Pick(300)), [this](Conn& me) {
                    // Endless extensions past a chunk line's bound, or short ones past the framing's.
                    me.stage = Pick(2) == 0 ? 60000 : 10 + static_cast<int>(Pick(3000));
                    Arrive(me, kChunkedHead, false, "a chunked head");
                });
                break;
            default:
                Schedule(c);
        }
    }
    int Lag() { return 1 + static_cast<int>(Pick(static_cast<std::size_t>(m_Config.lagMs))); }
    // The heads of the ways that take the budget.
    static const std::string& ManyFields() {
        static const std::string head = [] {
            std::string text = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n";
            for (int i = 0; i < 98; ++i) text += "X-Field-" + std::to_string(i) + ": " + std::string(20, 'v') + "\r\n";
            return text + "\r\n";
        }();
        return head;
    }
    static const std::string& FieldFlood() {
        static const std::string head = [] {
            std::string text = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n";
            for (int i = 0; i < 200; ++i) text += "a:\r\n";
            return text + "\r\n";
        }();
        return head;
    }
    static const std::string& LargeBody() {
        static const std::string request =
            "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" + std::string(8000, 'b');
        return request;
    }
    static const std::string& LargePost() {
        static const std::string request = Sized(0, 64 * 1024);
        return request;
    }
    static const std::string& FatHead() {
        static const std::string head = [] {
            std::string text = "GET /Svc HTTP/1.1\r\nHost: x\r\n";
            for (int i = 0; i < 16; ++i) text += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
            return text;
        }();
        return head;
    }
    // What a connection of its way sends as it opens.
    static const std::string& Opening(const Conn& c) {
        static const std::string kNothing;
        static const std::string kGets = std::string(kGet) + kGet + kGet + kGet + kGet;
        static const std::string kPosts = std::string(kPost) + kPost + kPost + kPost + kPost;
        static const std::string kOneGet = kGet;
        static const std::string kOnePost = kPost;
        switch (c.way) {
            case Way::kPipelined:
                return kGets;
            case Way::kQueued:
                return kPosts;
            case Way::kRunning:
                return kOnePost;
            case Way::kLargePosts:
                return LargePost();
            case Way::kSlowReader:
            case Way::kPacedReader:
            case Way::kStream:
                return kOneGet;
            default:
                return kNothing;
        }
    }

    void Enter(Conn& c, SlotPhase phase, const char* what) {
        if (!m_Slots.Enter(c, phase, Time())) Fail("a held connection was not held");
        Move(c, what);
    }

    // Bytes come into its socket; a reader that waits for them steps once its poller gets there.
    void Arrive(Conn& c, const std::string& bytes, bool whole, const char* what) {
        c.Arrive(bytes, whole);
        Move(c, what);
        if (c.waiting || !c.begun) Schedule(c);
    }
    // Its poller's next step, after its lag.
    void Schedule(Conn& c) {
        if (c.polling) return;
        c.polling = true;
        c.waiting = false;
        Later(c, Lag(), [this](Conn& me) { Poll(me); });
    }

    // Its poller's step: at its first byte its reader begins and the core sees it on a head; each
    // read takes all that came or a part (its poller then lags before the next step), and now and
    // then other newcomers are admitted as the step has bytes out of the socket.
    void Poll(Conn& c) {
        c.polling = false;
        // Waiting for the first byte of its next request: what comes next steps it.
        if (!c.begun && !c.reader.HasMore() && c.socket.queued.empty()) return;
        if (!c.begun) {
            c.reader.Begin(Time());
            c.begun = true;
            Enter(c, SlotPhase::kHead, "its poller at its first byte");
        }
        c.waiting = false;
        if (c.way == Way::kFlood) {
            // As fast as its socket takes them: a step's worth always waits there, the lines sent on
            // from where they were.
            const std::size_t extension = static_cast<std::size_t>(c.stage);
            const std::string tail = "\r\nA\r\n";
            while (c.socket.queued.size() < teka::detail::http_core::kStepBytes) {
                const std::size_t at = c.flooded % (extension + 2 + tail.size());
                const std::size_t before = c.socket.queued.size();
                if (at < 2) {
                    c.socket.queued.append(std::string_view("1;").substr(at));
                } else if (at < 2 + extension) {
                    c.socket.queued.append(std::min(2 + extension - at, std::size_t{4096}), 'e');
                } else {
                    c.socket.queued.append(tail.substr(at - 2 - extension));
                }
                c.flooded += c.socket.queued.size() - before;
            }
        }
        c.socket.readLimit = Pick(3) == 0 ? 1 + Pick(64) : SIZE_MAX;
        if (Pick(8) == 0) {
            c.socket.duringRead = [this, &c] {
                m_Stepping = &c;
                Accepts(1);
                m_Stepping = nullptr;
            };
        }
        const RequestReader::Step step = c.reader.Read(c.socket, Time());
        c.socket.duringRead = nullptr;
        if (!m_Failure.empty()) return;
        switch (step) {
            case RequestReader::Step::kAgain:
                Move(c, "a step read, its poller on to others");
                Schedule(c);
                break;
            case RequestReader::Step::kMore:
                c.waiting = true;
                Move(c, "all that came read");
                // Its socket is readable again at once while bytes are left in it.
                if (!c.socket.queued.empty()) Schedule(c);
                break;
            case RequestReader::Step::kHead:
                Enter(c, SlotPhase::kBody, "its head read whole, its body to come");
                Schedule(c);
                break;
            case RequestReader::Step::kDone:
                // The gateway's from now, as the core hands it to a handler at once.
                c.request = teka::detail::http_core::Prepare(c.reader.Take(), c.reader.Kept(), c.address, false);
                c.begun = false;
                Enter(c, SlotPhase::kWork, "read whole by its poller");
                Later(c, Lag() / 2, [this](Conn& me) { Work(me); });
                break;
            case RequestReader::Step::kRefused:
                End(c, "refused by its reader");
                break;
        }
    }

    bool StartWork(Conn& c) {
        if (m_Running >= kMaxRunning - 1) return false;  // one left for the client's GET
        ++m_Running;
        c.running = true;
        return true;
    }
    void EndWork(Conn& c) {
        if (c.running) --m_Running;
        c.running = false;
    }

    void Work(Conn& c) {
        if (c.way == Way::kQueued || c.way == Way::kLargePosts) {
            Enter(c, SlotPhase::kQueued, "queued for a worker");
            Later(c, 1 + static_cast<int>(Pick(3000)), [this](Conn& me) { Handle(me); });
            return;
        }
        if (!StartWork(c)) {
            // No worker free for a handler: queued; no poller free for a GET: the gateway's work meanwhile.
            if (c.way == Way::kRunning && c.Phase() != SlotPhase::kQueued) {
                Enter(c, SlotPhase::kQueued, "queued for a worker");
            }
            Later(c, 50, [this](Conn& me) { Work(me); });
            return;
        }
        Enter(c, SlotPhase::kWork, "worked on");
        switch (c.way) {
            case Way::kRunning:
                Later(c, 500 + static_cast<int>(Pick(5000)), [this](Conn& me) {
                    EndWork(me);
                    End(me, "answered and closed");
                });
                break;
            case Way::kSlowReader:
            case Way::kPacedReader:
                Later(c, 1, [this](Conn& me) {
                    EndWork(me);
                    // Past its connection's own part with what it read.
                    me.Replied();
                    me.answer.assign(kAnswerBytes, 'a');
                    Enter(me, SlotPhase::kAnswer, "its answer beyond the socket's buffer");
                    me.answerAt = m_Now;
                    Read(me, 0);
                });
                break;
            case Way::kStream:
                Later(c, 1, [this](Conn& me) {
                    EndWork(me);
                    if (m_Streams[me.address] >= kStreamsPerAddress || m_AllStreams >= kStreams) {
                        End(me, "its stream refused");
                        return;
                    }
                    ++m_Streams[me.address];
                    ++m_AllStreams;
                    me.streaming = true;
                    me.Replied();
                    me.reader.Release();
                    Enter(me, SlotPhase::kStream, "streaming");
                });
                break;
            default:  // pipelined: answered on its poller at once
                EndWork(c);
                Answered(c);
        }
    }

    // A worker takes up a queued request.
    void Handle(Conn& c) {
        if (!StartWork(c)) {
            Later(c, 50, [this](Conn& me) { Handle(me); });
            return;
        }
        Enter(c, SlotPhase::kWork, "taken up by a worker");
        Later(c, 1 + static_cast<int>(Pick(5)), [this](Conn& me) {
            EndWork(me);
            Answered(me);
        });
    }

    // Its answer sent: the fifth closes it, else the next came with the first, in its reader's
    // buffer (its head begun at once) or in its socket.
    void Answered(Conn& c) {
        c.Replied();
        if (++c.requests == 5) {
            End(c, "closed by its fifth answer");
            return;
        }
        // The next came with the first, or comes only as it is sent (the next large POST as this
        // answer comes).
        if (c.way == Way::kLargePosts) c.socket.queued += LargePost();
        c.requestIn = c.way == Way::kPipelined || c.way == Way::kQueued || c.way == Way::kLargePosts;
        c.reader.Rest();
        if (c.reader.HasMore()) {
            c.reader.Begin(Time());
            c.begun = true;
            Enter(c, SlotPhase::kHead, "answered, the next in its buffer");
        } else {
            Enter(c, SlotPhase::kWaiting, "answered, the next in its socket");
        }
        Schedule(c);
    }

    void Read(Conn& c, int sampled) {
        c.took += c.way == Way::kPacedReader ? 32 * 1024 : (sampled % 10 == 0 ? 1 : 0);
        if (!m_Slots.Took(c, Time())) Fail("a held answer was not held");
        if (sampled == 50) {
            End(c, c.way == Way::kPacedReader ? "its answer read whole" : "write time-out");
            return;
        }
        Later(c, 100, [this, sampled](Conn& me) { Read(me, sampled + 1); });
    }

    void Events() {
        std::vector<Event>& due = m_Wheel[static_cast<std::size_t>(m_Now)];
        for (std::size_t i = 0; i < due.size() && m_Failure.empty(); ++i) {
            if (due[i].generation == due[i].conn->generation) due[i].what(*due[i].conn);
        }
        std::vector<Event>().swap(due);
    }

    // The client's try: a connection whose GET, or a small POST, comes with it.
    void Try() {
        CheckHeld();
        m_Moves.clear();
        m_Legit.emplace(-1, kLocal, Way::kPipelined, m_Budget, static_cast<Core&>(*this));
        m_Legit->misjudged = &m_Misjudged;
        if (m_Slots.Total() >= kAll || m_Slots.HeldBy(kLocal) >= kBound) ++atBounds;
        ConnectionSlots::Slot* room = nullptr;
        const bool admitted = m_Slots.MakeRoom(kLocal, Time(), room);
        if (!m_Misjudged.empty()) {
            Fail(m_Misjudged);
            return;
        }
        if (!admitted) {
            // Only where nothing could make room: at ::1's bound among its own, else among all.
            const bool ownBound = m_Slots.HeldBy(kLocal) >= kBound;
            for (const Conn& c : m_Conns) {
                if (Takeable(c) && (!ownBound || c.address == kLocal)) {
                    Fail("the client was refused while connection " + std::to_string(c.id) + " could make room");
                    return;
                }
            }
            ++refusals;
            m_Legit.reset();
            return;
        }
        if (room) Taken(*static_cast<Conn*>(static_cast<TestSlot*>(room)));
        m_Slots.Hold(*m_Legit, kLocal, SlotPhase::kWaiting, Time());
        // A GET or a small POST, which fit its connection's own part; or a POST of a few kilobytes,
        // which needs some of the budget, and is not refused for the large requests of others.
        static const std::string kFewKb[] = {Sized(3 * 1024, 24), Sized(0, 6 * 1024)};
        const std::size_t kind = Pick(6);
        m_Legit->Arrive(kind < 2 ? kFewKb[kind] : kind < 4 ? std::string(kGet) : std::string(kSmallPost), true);
        m_LegitStage = 0;
        m_LegitAt = m_Now + LegitLag();
    }
    // Its poller's lag, within the half second to its next try (over its three steps).
    int LegitLag() { return 1 + static_cast<int>(Pick(static_cast<std::size_t>(std::min(m_Config.lagMs, 200)))); }

    // Its poller reads the GET, answers it, and the client closes.
    void Legit() {
        if (!m_Legit || m_Now < m_LegitAt) return;
        if (!m_Legit->IsHeld()) {
            Fail("the client's connection was taken");
            return;
        }
        if (m_LegitStage < 2) {
            // Its poller at its first byte, reading a part of it at first, the rest after its lag.
            Conn& legit = *m_Legit;
            if (m_LegitStage == 0) {
                legit.reader.Begin(Time());
                m_Slots.Enter(legit, SlotPhase::kHead, Time());
            }
            legit.socket.readLimit = m_LegitStage == 0 ? 1 + Pick(sizeof kGet) : SIZE_MAX;
            RequestReader::Step step = legit.reader.Read(legit.socket, Time());
            while (m_LegitStage == 1 && (step == RequestReader::Step::kAgain || step == RequestReader::Step::kHead ||
                                         (step == RequestReader::Step::kMore && !legit.socket.queued.empty()))) {
                step = legit.reader.Read(legit.socket, Time());
            }
            if (step == RequestReader::Step::kDone) {
                legit.reader.Take();
                m_LegitStage = 1;
            } else if (m_LegitStage == 1) {
                Fail("the client's request was not read whole");
                return;
            }
            m_LegitAt = m_Now + LegitLag() / 2 + 1;
        } else if (m_LegitStage == 2) {
            m_Slots.Enter(*m_Legit, SlotPhase::kWork, Time());
            m_LegitAt = m_Now + 1;
        } else {
            m_Slots.Release(*m_Legit);
            m_Legit.reset();
        }
        ++m_LegitStage;
    }

    struct Event {
        Conn* conn;
        unsigned generation;
        std::function<void(Conn&)> what;
    };

    std::mt19937 m_Random;
    Config m_Config;
    RequestBudget m_Budget{kBudget};
    ConnectionSlots m_Slots{kBound, kAll, kPace, kBudget};
    std::deque<Conn> m_Conns;
    std::deque<Conn*> m_Accepts;
    std::vector<std::vector<Event>> m_Wheel;  // the events of each ms
    std::map<std::string, std::size_t> m_Streams;
    std::size_t m_AllStreams = 0;
    std::size_t m_Running = 0;
    Conn m_LegitStream{-2, kLocal, Way::kStream, m_Budget, *this};
    std::optional<Conn> m_Legit;
    int m_LegitStage = 0;
    int m_LegitAt = 0;
    int m_Now = 0;
    Clock::time_point m_Time;
    std::vector<std::tuple<int, const Conn*, const char*>> m_Moves;
    std::string m_Failure;
    std::string m_Misjudged;           // a look that said otherwise than what had come
    const Conn* m_Stepping = nullptr;  // the connection whose step has bytes out of its socket
};

}  // namespace adversary

// A randomized adversary drives up to 4,200 connections over up to 4,200 addresses through every
// phase a peer can keep one in, mixed or one at a time, the shared budget of requests spent by
// many fields, large bodies and fat heads, while a legitimate client from ::1 opens a connection
// every 500 ms and sends its GET, or a small POST, with it. Each connection's request is read by the real
// reader in steps its poller takes after a lag (each read taking all that came or a part, newcomers
// admitted now and then while a step has bytes out of the socket), and the core's look is the
// reader's own. Each try is admitted, and its connection kept until answered, but where nothing
// could make room (running handlers, streams, answers read at pace, requests in hand); no look
// says other than what has come, and none takes a connection within a step. No request is refused
// the budget while a connection waits with some; what the readers hold of it is what it holds, and
// of the heap their own parts and the budget at most. A failing seed prints the adversary's moves
// since the try began.
TEST(ConnectionSlotsAdversaryTest, ALegitimateClientGetsItsSlotAtEveryTry) {
    using namespace adversary;
    // Connections, addresses (0: all from ::1): each past a bound.
    const std::size_t kSizes[][2] = {{1100, 0}, {4200, 4200}, {4200, 5}, {4200, 300}, {4200, 1}, {4200, 4096}};
    int refusals = 0;
    int atBounds = 0;
    int charges = 0;
    int inHand = 0;
    constexpr int kSeeds = 24;
    constexpr int kTries = 8;
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        Config config;
        const auto& size = kSizes[pick(std::size(kSizes))];
        config.connections = size[0];
        config.addresses = size[1];
        config.local = size[1] == 0 || pick(2) == 0;
        config.weights.assign(kWays, 0);
        if (pick(2) == 0) {
            config.weights[pick(kWays)] = 1;  // one attack alone
        } else {
            for (unsigned& w : config.weights) w = static_cast<unsigned>(pick(4));
            config.weights[pick(kWays)] += 1;
        }
        config.lagMs = std::array{20, 100, 300}[pick(3)];
        config.acceptsPerMs = std::array{2, 20, 50}[pick(3)];
        config.legitStream = pick(2) == 0;
        config.reopen = pick(4) != 0;
        Siege run(seed, config);
        const std::string failure = run.Go(kTries);
        EXPECT_EQ(failure, "") << "seed " << seed;
        refusals += run.refusals;
        atBounds += run.atBounds;
        charges += run.charges;
        inHand += run.inHand;
    }
    EXPECT_GT(atBounds, kSeeds * kTries / 4) << "the bounds were hardly reached";
    EXPECT_GT(charges, 0) << "the budget was never spent";
    EXPECT_GT(inHand, 0) << "no charge came from a request in hand";
    std::printf("%d charges taken for the budget, %d of them from requests in hand\n", charges, inHand);
    EXPECT_LT(refusals, kSeeds * kTries / 4) << "the client was refused at most tries";
}

}  // namespace
