// The order in which the HTTP core's held connections make room for a newcomer at a bound, with
// the time passed in: waiting for a request (longest first), then waiting on the peer for more
// than the patience (longest first); at the total, from the address that holds the most.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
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
    std::string name;
    bool requestIn = false;
};

constexpr std::size_t kPerAddress = 16;
constexpr std::size_t kTotal = 24;

class ConnectionSlotsTest : public ::testing::Test {
protected:
    static Clock::time_point At(Clock::duration offset) { return Clock::time_point() + 1h + offset; }

    TestSlot& Hold(const std::string& address, SlotPhase phase, Clock::duration at, std::string name = "") {
        TestSlot& slot = slots.emplace_back(std::move(name));
        sut.Hold(slot, address, phase, At(at));
        return slot;
    }
    void Fill(const std::string& address, std::size_t count, SlotPhase phase = SlotPhase::kWork) {
        for (std::size_t i = 0; i < count; ++i) Hold(address, phase, 0ms);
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
    ConnectionSlots sut{kPerAddress, kTotal, 1s};
};

TEST_F(ConnectionSlotsTest, AtAnAddressBoundWaitingGoFirstThenWhoWaitedLongestOnItsPeer) {
    Fill("a", 10);
    Hold("a", SlotPhase::kStream, 0ms, "stream");
    Hold("a", SlotPhase::kBody, 0ms, "body");
    Hold("a", SlotPhase::kHead, 100ms, "head");
    Hold("a", SlotPhase::kAnswer, 200ms, "answer");
    Hold("a", SlotPhase::kWaiting, 300ms, "waiting1");
    EXPECT_EQ(Newcomer("b", 350ms), "admitted below the bounds");
    Hold("a", SlotPhase::kWaiting, 400ms, "waiting2");
    ASSERT_EQ(sut.HeldBy("a"), kPerAddress);

    const struct {
        Clock::duration at;
        const char* room;
    } cases[] = {
        {500ms, "waiting1"},                                        // before any, though it waited least
        {500ms, "waiting2"}, {1000ms, ""},                          // no peer waited for more than a second yet
        {1001ms, "body"},                                           // a body not whole makes room as a slow head does
        {1050ms, ""},        {1150ms, "head"}, {1250ms, "answer"},  // an answer the reader does not take
        {9000ms, ""},                                               // the gateway's work and the stream are never taken
    };
    for (const auto& c : cases) EXPECT_EQ(Newcomer("a", c.at), c.room) << "at " << (c.at / 1ms) << " ms";
    EXPECT_EQ(sut.HeldBy("a"), kPerAddress);
    EXPECT_EQ(sut.Total(), kPerAddress + 1);
}

// With several past the patience at once: every waiting one goes first, however much longer the
// slow ones have waited, and among the slow ones the one waiting longest.
TEST_F(ConnectionSlotsTest, WaitingGoBeforeSlowOnesAndSlowOnesGoOldestFirst) {
    Fill("a", kPerAddress - 3);
    Hold("a", SlotPhase::kBody, 0ms, "older body");
    Hold("a", SlotPhase::kHead, 100ms, "younger head");
    Hold("a", SlotPhase::kWaiting, 1500ms, "waiting");
    EXPECT_EQ(Newcomer("a", 2000ms), "waiting");
    EXPECT_EQ(Newcomer("a", 2000ms), "older body");
    EXPECT_EQ(Newcomer("a", 2000ms), "younger head");
}

// A connection that moves on waits from then: a kept-alive one from its last answer, a body from
// the end of its head, an answer from the reader's last take.
TEST_F(ConnectionSlotsTest, MovingOnStartsTheWaitAgain) {
    Fill("a", kPerAddress - 5);
    TestSlot& kept = Hold("a", SlotPhase::kWaiting, 0ms, "kept");
    TestSlot& request = Hold("a", SlotPhase::kHead, 0ms, "request");
    TestSlot& answer = Hold("a", SlotPhase::kAnswer, 0ms, "answer");
    Hold("a", SlotPhase::kWaiting, 100ms, "waiting");
    ASSERT_TRUE(sut.Enter(kept, SlotPhase::kHead, At(200ms)));
    ASSERT_TRUE(sut.Enter(kept, SlotPhase::kWork, At(210ms)));
    ASSERT_TRUE(sut.Enter(kept, SlotPhase::kWaiting, At(220ms)));
    Hold("a", SlotPhase::kHead, 300ms, "head");
    ASSERT_TRUE(sut.Enter(request, SlotPhase::kBody, At(900ms)));
    ASSERT_TRUE(sut.Enter(answer, SlotPhase::kAnswer, At(950ms)));  // the reader took some

    EXPECT_EQ(Newcomer("a", 1200ms), "waiting");
    EXPECT_EQ(Newcomer("a", 1200ms), "kept");
    EXPECT_EQ(Newcomer("a", 1350ms), "head");
    EXPECT_EQ(Newcomer("a", 1850ms), "");
    EXPECT_EQ(Newcomer("a", 1901ms), "request");
    EXPECT_EQ(Newcomer("a", 1951ms), "answer");
    EXPECT_FALSE(sut.Enter(answer, SlotPhase::kWaiting, At(2s))) << "taken to make room";
}

// A connection seen waiting whose request is in has just written: it is passed over. A few are
// asked per newcomer; past them only one waiting on its peer can make room.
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
    EXPECT_EQ(Newcomer("a", 500ms), "") << "no connection has waited on its peer for a second";
    EXPECT_EQ(Newcomer("a", 1451ms), "head");
    nine.front()->requestIn = false;
    EXPECT_EQ(Newcomer("a", 1500ms), "written") << "once it has not written after all";
}

TEST_F(ConnectionSlotsTest, AtTheTotalTheAddressHoldingTheMostWithOneToGiveMakesRoom) {
    Fill("most", 9);  // the most, but nothing to give
    Fill("more", 7);
    Hold("more", SlotPhase::kWaiting, 100ms, "more");
    Fill("less", 4);
    Hold("less", SlotPhase::kWaiting, 0ms, "less");  // waiting longer
    Hold("less", SlotPhase::kHead, 0ms, "less head");
    Hold("few", SlotPhase::kWaiting, 0ms, "few");
    ASSERT_EQ(sut.Total(), kTotal);

    EXPECT_EQ(Newcomer("new", 200ms), "more");
    EXPECT_EQ(Newcomer("new", 200ms), "less");
    EXPECT_EQ(Newcomer("new", 200ms), "few");
    EXPECT_EQ(Newcomer("new", 200ms), "") << "a head younger than a second";
    EXPECT_EQ(Newcomer("new", 1001ms), "less head");
    EXPECT_EQ(sut.HeldBy("few"), 0U);
    EXPECT_EQ(sut.HeldBy("new"), 4U);

    // At its own bound an address makes room itself, though another has a waiting one.
    sut.Clear();
    slots.clear();
    Hold("other", SlotPhase::kWaiting, 0ms, "other");
    Fill("a", kPerAddress - 1);
    Hold("a", SlotPhase::kHead, 0ms, "own head");
    EXPECT_EQ(Newcomer("a", 500ms), "");
    EXPECT_EQ(Newcomer("a", 1500ms), "own head");
}

// The address with the most is found wherever its count lies among the counts a bound allows.
TEST(ConnectionSlotsAtScaleTest, TheAddressHoldingTheMostIsFoundAcrossAllCounts) {
    const std::vector<std::size_t> counts = {64, 1, 4096, 129, 65, 4095};
    std::size_t total = 0;
    for (const std::size_t count : counts) total += count;
    std::deque<TestSlot> slots;
    ConnectionSlots sut(4096, total, 1s);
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

}  // namespace
