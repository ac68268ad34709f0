// The order in which the HTTP core's held connections make room for a newcomer at a bound, with
// the time passed in: whoever has waited longest on its peer, whatever it waits for and however
// young; at the total, from the address that holds the most. The gateway's work keeps its slot,
// and an answer does while its reader keeps the pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/rest/src/connection_slots.h"

namespace {

using teka::detail::ConnectionSlots;
using teka::detail::SlotPhase;
using namespace std::chrono_literals;
using Clock = ConnectionSlots::Clock;

struct TestSlot : ConnectionSlots::Slot {
    explicit TestSlot(std::string n) : name(std::move(n)) {}
    bool RequestArrived() const override { return requestIn; }
    std::uint64_t ReaderTook() const override { return took; }
    std::string name;
    bool requestIn = false;
    std::uint64_t took = 0;  // of its answers, by its reader
};

constexpr std::size_t kPerAddress = 16;
constexpr std::size_t kTotal = 24;
constexpr std::size_t kPace = 64 * 1024;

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
    ConnectionSlots sut{kPerAddress, kTotal, kPace};
};

// Whatever a connection waits for, the one waiting longest goes first, however young: a body from
// its head's first byte, a kept-alive connection from its last answer, an answer from the start of
// the wait on its reader. The gateway's work, a stream and an answer taken at pace stay.
TEST_F(ConnectionSlotsTest, AtAnAddressBoundTheOneWaitingLongestMakesRoomWhateverItWaitsFor) {
    Fill("a", 9);
    Hold("a", SlotPhase::kStream, 0ms, "stream");
    TestSlot& body = Hold("a", SlotPhase::kHead, 100ms, "body");
    TestSlot& kept = Hold("a", SlotPhase::kWaiting, 0ms, "kept");
    Enter(kept, {SlotPhase::kHead, SlotPhase::kWork}, 150ms);
    Hold("a", SlotPhase::kWaiting, 200ms, "waiting");
    TestSlot& answer = Hold("a", SlotPhase::kWork, 0ms, "answer");
    Enter(answer, {SlotPhase::kAnswer}, 300ms);
    Enter(kept, {SlotPhase::kWaiting}, 400ms);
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
        {600ms, "body"},   {600ms, "waiting"}, {600ms, "answer"},
        {600ms, "kept"},   {600ms, "head"},    {1500ms, ""},  // the stream, the work and the answer at pace stay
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

// A connection seen waiting whose request is in has just written: it is passed over. A few are
// asked per newcomer; past them the longest waiting of the others goes.
TEST_F(ConnectionSlotsTest, AWaitingConnectionWhoseRequestIsInIsPassedOver) {
    Fill("a", kPerAddress - 2);
    TestSlot& written = Hold("a", SlotPhase::kWaiting, 0ms, "written");
    written.requestIn = true;
    Hold("a", SlotPhase::kWaiting, 100ms, "idle");
    EXPECT_EQ(Newcomer("a", 200ms), "idle");
    EXPECT_TRUE(written.IsHeld());

    sut.Clear();
    slots.clear();
    Fill("a", kPerAddress - 11);
    std::vector<TestSlot*> nine;
    for (int i = 0; i < 9; ++i) {
        nine.push_back(&Hold("a", SlotPhase::kWaiting, 300ms, "written"));
        nine.back()->requestIn = true;
    }
    Hold("a", SlotPhase::kWaiting, 400ms, "idle, behind nine that have written");
    Hold("a", SlotPhase::kHead, 450ms, "head");
    EXPECT_EQ(Newcomer("a", 500ms), "head") << "eight asked, then the oldest of the rest";
    nine.front()->requestIn = false;
    EXPECT_EQ(Newcomer("a", 500ms), "written") << "once it has not written after all";
}

TEST_F(ConnectionSlotsTest, AtTheTotalTheAddressHoldingTheMostWithOneToGiveMakesRoom) {
    Fill("most", 9);  // the most, but nothing to give
    Fill("more", 7);
    Hold("more", SlotPhase::kWaiting, 100ms, "more");
    Fill("less", 4);
    Hold("less", SlotPhase::kHead, 0ms, "less head");  // waiting longer
    Hold("less", SlotPhase::kWaiting, 50ms, "less");
    Hold("few", SlotPhase::kWaiting, 0ms, "few");
    ASSERT_EQ(sut.Total(), kTotal);

    EXPECT_EQ(Newcomer("new", 200ms), "more");
    EXPECT_EQ(Newcomer("new", 200ms), "less head");
    EXPECT_EQ(Newcomer("new", 200ms), "less");
    EXPECT_EQ(Newcomer("new", 200ms), "few");
    EXPECT_EQ(Newcomer("new", 200ms), "") << "all the gateway's work";
    EXPECT_EQ(sut.HeldBy("few"), 0U);
    EXPECT_EQ(sut.HeldBy("new"), 4U);

    // At its own bound an address makes room itself, though another has waited longer.
    sut.Clear();
    slots.clear();
    Hold("other", SlotPhase::kWaiting, 0ms, "other");
    Fill("a", kPerAddress - 1);
    Hold("a", SlotPhase::kHead, 500ms, "own head");
    EXPECT_EQ(Newcomer("a", 500ms), "own head");
    EXPECT_EQ(Newcomer("a", 500ms), "");
}

// The address with the most is found wherever its count lies among the counts a bound allows.
TEST(ConnectionSlotsAtScaleTest, TheAddressHoldingTheMostIsFoundAcrossAllCounts) {
    const std::vector<std::size_t> counts = {64, 1, 4096, 129, 65, 4095};
    std::size_t total = 0;
    for (const std::size_t count : counts) total += count;
    std::deque<TestSlot> slots;
    ConnectionSlots sut(4096, total, kPace);
    for (const std::size_t count : counts) {
        const std::string address = std::to_string(count);
        for (std::size_t i = 1; i < count; ++i) sut.Hold(slots.emplace_back(""), address, SlotPhase::kWork, {});
        sut.Hold(slots.emplace_back(address), address, SlotPhase::kWaiting, {});
    }
    ConnectionSlots::Slot* room = nullptr;
    for (const char* expected : {"4096", "4095", "129", "65", "64", "1"}) {
        ASSERT_TRUE(sut.MakeRoom("newcomer", {}, room)) << expected;
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(static_cast<TestSlot*>(room)->name, expected);
        sut.Hold(slots.emplace_back(""), "newcomer", SlotPhase::kWork, {});
    }
    EXPECT_FALSE(sut.MakeRoom("newcomer", {}, room));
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
        ConnectionSlots sut(kBound, 4096, kPace);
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
// count the same. At the total, addresses of equal count may be looked at in any order.
class ConnectionSlotsModelTest : public ::testing::Test {
protected:
    static constexpr std::size_t kModelPerAddress = 6;
    static constexpr std::size_t kModelTotal = 14;
    static constexpr std::size_t kLooks = 8;

    struct Model {
        bool held = false;
        std::string address;
        SlotPhase phase = SlotPhase::kWaiting;
        Clock::time_point since;  // when it began to wait; for an answer at pace, when its pace ends
        Clock::time_point span;   // an answer's: when its reader was last found at pace
        std::uint64_t base = 0;   // what its reader had taken then
    };

    bool Candidate(const Model& m, Clock::time_point now) const {
        if (!m.held) return false;
        switch (m.phase) {
            case SlotPhase::kWaiting:
            case SlotPhase::kHead:
            case SlotPhase::kBody:
                return true;
            case SlotPhase::kAnswer:
                return m.since <= now;
            default:
                return false;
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
    std::size_t Total() const {
        return static_cast<std::size_t>(
            std::count_if(models.begin(), models.end(), [](const Model& m) { return m.held; }));
    }

    // The slot an address gives (-1: none), with `looks` asks of waiting ones left.
    int FromAddress(const std::string& address, Clock::time_point now, std::size_t& looks) const {
        std::vector<int> order;
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (models[i].address == address && Candidate(models[i], now)) order.push_back(static_cast<int>(i));
        }
        std::sort(order.begin(), order.end(), [&](int x, int y) {
            const Model& a = models[static_cast<std::size_t>(x)];
            const Model& b = models[static_cast<std::size_t>(y)];
            if (a.since != b.since) return a.since < b.since;
            return Rank(a.phase) < Rank(b.phase);
        });
        for (const int i : order) {
            const auto at = static_cast<std::size_t>(i);
            const Model& m = models[at];
            if (m.phase == SlotPhase::kHead || m.phase == SlotPhase::kBody) return i;
            if (looks == 0) continue;
            --looks;
            if (m.phase == SlotPhase::kWaiting && !slots[at].requestIn) return i;
            if (m.phase == SlotPhase::kAnswer) {
                // Every take of a reader here is told at once: none is found at pace later.
                EXPECT_FALSE(AtPace(at, now)) << "the model cannot follow";
                return i;
            }
        }
        return -1;
    }
    bool HasCandidate(const std::string& address, Clock::time_point now) const {
        return std::any_of(models.begin(), models.end(),
                           [&](const Model& m) { return m.address == address && Candidate(m, now); });
    }

    // Every outcome the rule allows a newcomer of `address`: -2 refused, -1 admitted without room,
    // else the slot that makes room.
    std::set<int> Outcomes(const std::string& address, Clock::time_point now) const {
        const std::size_t own = Count(address);
        if (own < kModelPerAddress && Total() < kModelTotal) return {-1};
        if (own >= kModelPerAddress) {
            std::size_t looks = kLooks;
            const int room = FromAddress(address, now, looks);
            return {room < 0 ? -2 : room};
        }
        // The addresses with one to give, the most held first; equal counts in every order.
        std::map<std::size_t, std::vector<std::string>, std::greater<>> byCount;
        for (const std::string& a : addresses) {
            if (HasCandidate(a, now)) byCount[Count(a)].push_back(a);
        }
        std::vector<std::vector<std::string>> groups;
        for (auto& [count, group] : byCount) {
            std::sort(group.begin(), group.end());
            groups.push_back(group);
        }
        std::set<int> outcomes;
        const std::function<void(std::size_t, std::vector<std::string>)> orders = [&](std::size_t g,
                                                                                      std::vector<std::string> order) {
            if (g == groups.size()) {
                std::size_t looks = kLooks;
                int room = -2;
                for (const std::string& a : order) {
                    room = FromAddress(a, now, looks);
                    if (room >= 0 || looks == 0) break;
                }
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

    void Place(std::size_t i, const std::string& address, SlotPhase phase, Clock::time_point now) {
        models[i] = {true, address, phase, now, now, slots[i].took};
    }
    void Enter(std::size_t i, SlotPhase phase, Clock::time_point now) {
        Model& m = models[i];
        if ((phase == SlotPhase::kBody && m.phase == SlotPhase::kHead) ||
            (phase == SlotPhase::kAnswer && m.phase == SlotPhase::kAnswer)) {
            m.phase = phase;
            return;
        }
        Place(i, m.address, phase, now);
    }

    static constexpr std::size_t kSlots = 40;
    const std::vector<std::string> addresses = {"a", "b", "c", "d"};
    std::deque<TestSlot> slots;
    std::vector<Model> models = std::vector<Model>(kSlots);
};

TEST_F(ConnectionSlotsModelTest, TheUnitMakesEveryChoiceTheRuleDoes) {
    constexpr SlotPhase kPhases[] = {SlotPhase::kWaiting, SlotPhase::kHead, SlotPhase::kBody,
                                     SlotPhase::kAnswer,  SlotPhase::kWork, SlotPhase::kStream};
    for (unsigned run = 0; run < 100; ++run) {
        std::mt19937 random(run);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        slots.clear();
        for (std::size_t i = 0; i < kSlots; ++i) slots.emplace_back(std::to_string(i));
        models.assign(kSlots, Model{});
        ConnectionSlots sut(kModelPerAddress, kModelTotal, kPace);
        auto now = At(0ms);
        std::size_t choices = 0;
        for (int step = 0; step < 1000; ++step) {
            // Steps of 3 ms: a pace, a second long, ends between two, and no two waits begin at once.
            now += 3ms * (1 + pick(100));
            const std::size_t i = pick(kSlots);
            TestSlot& slot = slots[i];
            switch (pick(6)) {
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
                case 5:
                    slot.requestIn = !slot.requestIn;
                    break;
            }
            ASSERT_EQ(slot.IsHeld(), models[i].held) << "run " << run << " step " << step;
            ASSERT_EQ(sut.Total(), Total()) << "run " << run << " step " << step;
            for (const std::string& address : addresses) ASSERT_EQ(sut.HeldBy(address), Count(address));
        }
        ASSERT_GT(choices, 20U) << "run " << run << ": the bounds were hardly reached";
        sut.Clear();
        EXPECT_EQ(sut.Total(), 0U);
    }
}

}  // namespace
