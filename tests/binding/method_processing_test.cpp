/*
 * Exercises the two stages an incoming method call passes on its way to a handler. A processor
 * decides by mode how a posted call runs on the thread pool: concurrently, one after another, or
 * not at all. A dispatcher looks up the registered handler, refuses calls outside its started
 * phase and hands the rest to its processor. `stop` has to block until handlers already taken have
 * finished, because they refer to state that the caller may destroy next.
 */
#include "binding/method_processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/runtime/component_singleton.h"
#include "tests/common/gate.h"
#include "tests/common/polling.h"

namespace {

using namespace std::chrono_literals;
using rk::com::cpp_binding::skeleton::Method_dispatcher;
using rk::com::cpp_binding::skeleton::Pport;
using rk::com::cpp_binding::skeleton::detail::make_method_processor;
using test_common::Eventually;

rk::com::static_thread_pool& Pool() {
    return rk::com::runtime::Component_singleton::get_thread_pool_factory()->get_thread_pool(1);
}

TEST(MethodProcessor, ModesPickTheirProcessor) {
    EXPECT_EQ(make_method_processor(1, Pool())->processing_mode(), 1);
    EXPECT_EQ(make_method_processor(2, Pool())->processing_mode(), 2);
    EXPECT_EQ(make_method_processor(0, Pool())->processing_mode(), 0);
    // A mode without a processor of its own falls back to the one that drops calls.
    EXPECT_EQ(make_method_processor(3, Pool())->processing_mode(), 0);
}

TEST(MethodProcessor, SequentialRunsOneAtATimeInArrivalOrder) {
    auto sut = make_method_processor(2, Pool());
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> ended{0};  // the last thing a call touches, so that the test may end once all have
    for (int i = 0; i < 6; ++i) {
        sut->post([&, i] {
            // The count exceeds 1 only if another call is between this line and its decrement, so
            // the flag records any overlap, even a brief one.
            if (++running > 1) {
                overlapped = true;
            }
            // Stretches each call, which gives an unwanted parallel run time to show and a later
            // call the chance to overtake.
            std::this_thread::sleep_for(2ms);
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            --running;
            ++ended;
        });
    }
    ASSERT_TRUE(Eventually([&] { return ended == 6; }));
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Dropped at once: the dispatcher counts on a dropped call's captures ending with the post.
TEST(MethodProcessor, NoopDropsEveryCall) {
    auto sut = make_method_processor(0, Pool());
    bool ran = false;
    auto captured = std::make_shared<int>(0);
    sut->post([&, captured] { ran = true; });
    // The closure held a second reference while it was posted; a count of 1 shows that it was
    // destroyed before `post` returned.
    EXPECT_EQ(captured.use_count(), 1) << "the dropped call is still held";
    EXPECT_FALSE(ran);
}

TEST(MethodDispatcher, DeliversOnlyBetweenStartAndStopAndStopWaitsForHandlers) {
    Pport port(ox::com::runtime::Service_id("test::Dispatcher"), ox::com::runtime::Instance_id("i"), 0x00010000);
    auto sut = std::make_shared<Method_dispatcher>(port, make_method_processor(1, Pool()));
    std::atomic<bool> inHandler{false};
    std::atomic<bool> handlerDone{false};
    std::promise<void> entered;
    sut->register_method(
        0, [&](std::uint16_t, rk::com::cpp_binding::Reply_callback, ox::com::runtime::Serialized_payload) {
            inHandler = true;
            entered.set_value();
            // Keeps the handler busy while `stop` is called; `handlerDone` is set only after this
            // pause.
            std::this_thread::sleep_for(50ms);
            handlerDone = true;
        });
    EXPECT_FALSE(sut->dispatch(0, 1, {}, {})) << "no delivery before start";
    sut->start();
    EXPECT_FALSE(sut->dispatch(7, 1, {}, {})) << "unknown method";
    ASSERT_TRUE(sut->dispatch(0, 2, {}, {}));
    // Without this wait `stop` might come before the handler has begun, and the test would prove
    // nothing about waiting.
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    sut->stop();
    EXPECT_TRUE(handlerDone) << "stop returned while a handler was running";
    EXPECT_FALSE(sut->dispatch(0, 3, {}, {}));
}

// Started again while a call runs (a service offered twice): its stop still waits for that call.
TEST(MethodDispatcher, StopWaitsForACallTakenBeforeTheDispatcherWasStartedAgain) {
    Pport port(ox::com::runtime::Service_id("test::Restarted"), ox::com::runtime::Instance_id("i"), 0x00010000);
    auto sut = std::make_shared<Method_dispatcher>(port, make_method_processor(1, Pool()));
    test_common::Gate gate;
    sut->register_method(0, [&](std::uint16_t, rk::com::cpp_binding::Reply_callback,
                                ox::com::runtime::Serialized_payload) { gate.pass(); });
    sut->start();
    ASSERT_TRUE(sut->dispatch(0, 1, {}, {}));
    ASSERT_TRUE(gate.reached(5s));
    // The second start must not forget the call that is still held at the gate.
    sut->start();
    auto stopping = std::async(std::launch::async, [&] { sut->stop(); });
    // Recorded now but checked at the end: the gate has to open first, or the held handler and the
    // stopping thread would never finish.
    const bool early = stopping.wait_for(200ms) == std::future_status::ready;
    gate.open();
    stopping.get();
    EXPECT_FALSE(early) << "the stop returned while the call ran";
}

}  // namespace
