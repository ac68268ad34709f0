#include "binding/method_processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/runtime/component_singleton.h"

namespace {

using namespace std::chrono_literals;
using rk::com::cpp_binding::skeleton::Method_dispatcher;
using rk::com::cpp_binding::skeleton::Pport;
using rk::com::cpp_binding::skeleton::detail::make_method_processor;

rk::com::static_thread_pool& Pool() {
    return rk::com::runtime::Component_singleton::get_thread_pool_factory()->get_thread_pool(1);
}

TEST(MethodProcessor, ModesPickTheirProcessor) {
    EXPECT_EQ(make_method_processor(1, Pool())->processing_mode(), 1);
    EXPECT_EQ(make_method_processor(2, Pool())->processing_mode(), 2);
    EXPECT_EQ(make_method_processor(0, Pool())->processing_mode(), 0);
    EXPECT_EQ(make_method_processor(3, Pool())->processing_mode(), 0);
}

TEST(MethodProcessor, SequentialRunsOneAtATimeInArrivalOrder) {
    auto sut = make_method_processor(2, Pool());
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 6; ++i) {
        sut->post([&, i] {
            if (++running > 1) {
                overlapped = true;
            }
            std::this_thread::sleep_for(2ms);
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    }
    sut->wait();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(MethodProcessor, ParallelWaitWaitsForTasksButNotFromOneOfThem) {
    auto sut = make_method_processor(1, Pool());
    std::promise<void> finished;
    std::promise<void> waitedInside;
    sut->post([&] {
        sut->wait();  // from its own task: must return without waiting for itself
        waitedInside.set_value();
        std::this_thread::sleep_for(20ms);
        finished.set_value();
    });
    ASSERT_EQ(waitedInside.get_future().wait_for(5s), std::future_status::ready);
    // The first wait left the old view draining; a new task goes to the new view.
    std::atomic<bool> second{false};
    sut->post([&] { second = true; });
    sut->wait();
    EXPECT_TRUE(second);
    EXPECT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
}

TEST(MethodProcessor, NoopDropsEveryCall) {
    auto sut = make_method_processor(0, Pool());
    bool ran = false;
    sut->post([&] { ran = true; });
    sut->wait();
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
            std::this_thread::sleep_for(50ms);
            handlerDone = true;
        });
    EXPECT_FALSE(sut->dispatch(0, 1, {}, {})) << "no delivery before start";
    sut->start();
    EXPECT_FALSE(sut->dispatch(7, 1, {}, {})) << "unknown method";
    ASSERT_TRUE(sut->dispatch(0, 2, {}, {}));
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    sut->stop();
    EXPECT_TRUE(handlerDone) << "stop returned while a handler was running";
    EXPECT_FALSE(sut->dispatch(0, 3, {}, {}));
}

}  // namespace
