/*
 * Pins down the one-shot contract between a promise, its future and a continuation attached with
 * `then`. A continuation runs inline if the outcome is already there, and otherwise on the thread
 * that delivers it, whether that is a value or a broken promise. `then` consumes the future it is
 * called on and returns a new one, which carries the continuation's result or exception. Misuse is
 * reported as `std::future_error`, whose code the tests read through a small helper.
 */
#include "binding/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ox::com::Future;
using ox::com::Promise;

// Runs `fn` and returns the code of the `future_error` it throws. If nothing is thrown the test is
// marked as failed and a zero code returned; an exception of another type passes through.
std::future_errc CodeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::future_error& e) {
        return static_cast<std::future_errc>(e.code().value());
    }
    ADD_FAILURE() << "no future_error";
    return std::future_errc{};
}

TEST(FutureThen, OnReadyFutureRunsInlineAndReturnsReadyFuture) {
    Promise<std::vector<int>> promise;
    promise.set_value({1, 2});
    auto future = promise.get_future();
    std::thread::id ranOn;
    std::vector<int> seen;
    auto done = future.then([&](Future<std::vector<int>> f) {
        ranOn = std::this_thread::get_id();
        seen = f.get();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_NO_THROW(done.get());
    // `then` took the state over, although the continuation had already finished.
    EXPECT_FALSE(future.valid());
}

TEST(FutureThen, OnPendingFutureRunsOnTheFulfillingThreadOnce) {
    Promise<int> promise;
    auto future = promise.get_future();
    std::atomic<int> runs{0};
    // A plain variable is enough here and for `seen`: the worker writes them and the test reads
    // them after `join`.
    std::thread::id ranOn;
    int seen = 0;
    auto done = future.then([&](Future<int> f) {
        ++runs;
        ranOn = std::this_thread::get_id();
        seen = f.get();
    });
    EXPECT_EQ(runs, 0);
    done = Future<void>();  // dropping the result future does not cancel the continuation
    std::thread::id fulfiller;
    std::thread worker([&] {
        fulfiller = std::this_thread::get_id();
        promise.set_value(5);
        // The second value is refused, so it neither runs the continuation again nor changes
        // `seen`.
        EXPECT_EQ(CodeOf([&] { promise.set_value(6); }), std::future_errc::promise_already_satisfied);
    });
    worker.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, fulfiller);
    EXPECT_EQ(seen, 5);
}

TEST(FutureThen, BrokenPromiseReachesTheContinuation) {
    auto promise = std::make_unique<Promise<int>>();
    auto future = promise->get_future();
    std::future_errc seen{};
    int runs = 0;
    auto done = future.then([&](Future<int> f) {
        ++runs;
        seen = CodeOf([&] { f.get(); });
    });
    // Destroying the promise without a value is what fulfils the future here, on this thread, so
    // the result can be checked straight away.
    promise.reset();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, std::future_errc::broken_promise);

    // Broken before `then`: the continuation runs at once.
    auto early = std::make_unique<Promise<int>>();
    auto earlyFuture = early->get_future();
    early.reset();
    runs = 0;
    earlyFuture.then([&](Future<int> f) {
        ++runs;
        seen = CodeOf([&] { f.get(); });
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen, std::future_errc::broken_promise);
}

TEST(FutureThen, ConsumedOrMovedFromObjectsHaveNoState) {
    Promise<int> promise;
    auto future = promise.get_future();
    EXPECT_EQ(CodeOf([&] { promise.get_future(); }), std::future_errc::future_already_retrieved);
    promise.set_value(1);
    future.then([](Future<int>) {});
    bool called = false;
    // The refused `then` throws at the call itself and drops its continuation without running it.
    EXPECT_EQ(CodeOf([&] { future.then([&](Future<int>) { called = true; }); }), std::future_errc::no_state);
    EXPECT_FALSE(called);
    EXPECT_EQ(CodeOf([&] { future.get(); }), std::future_errc::no_state);

    // Moving takes the state along, so the old promise reports `no_state` rather than the already
    // satisfied or already retrieved codes.
    Promise<int> moved(std::move(promise));
    EXPECT_EQ(CodeOf([&] { promise.set_value(2); }), std::future_errc::no_state);
    EXPECT_EQ(CodeOf([&] { promise.get_future(); }), std::future_errc::no_state);
}

TEST(FutureThen, ThrowingContinuationStoresItsExceptionInTheResult) {
    Promise<int> promise;
    promise.set_value(1);
    auto future = promise.get_future();
    Future<void> done;
    // The continuation runs inside `then`, yet its exception must not reach this caller; it
    // surfaces in `done.get()`.
    EXPECT_NO_THROW(done = future.then([](Future<int>) { throw std::runtime_error("boom"); }));
    EXPECT_THROW(done.get(), std::runtime_error);

    Promise<int> pending;
    auto pendingFuture = pending.get_future();
    auto later = pendingFuture.then([](Future<int> f) { return f.get() * 2; });
    pending.set_value(21);
    // 21 passes through the pending continuation and comes out as 42.
    EXPECT_EQ(later.get(), 42);
}

// A promise destroyed while another thread attaches a continuation: the continuation runs once.
TEST(FutureThen, ConcurrentThenAndPromiseDestructionNeverLoseTheContinuation) {
    for (int round = 0; round < 200; ++round) {
        auto promise = std::make_unique<Promise<int>>();
        auto future = promise->get_future();
        std::atomic<int> runs{0};
        std::thread destroyer([&] { promise.reset(); });
        auto done = future.then([&](Future<int>) { ++runs; });
        // Either thread may have run the continuation: this one if the promise broke first, the
        // destroyer otherwise. After the join both are through, so the count is final.
        destroyer.join();
        ASSERT_EQ(runs, 1) << "round " << round;
    }
}

}  // namespace
