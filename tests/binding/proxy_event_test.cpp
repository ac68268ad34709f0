// Event subscription and sample delivery through a proxy, against the in-process provider.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "binding/proxy_event.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
using ara::log::LogLevel;
using rk::com::cpp_binding::Subscription_state;
using rk::com::cpp_binding::proxy::Event_impl;
using Sample = std::shared_ptr<const Tariffs>;

// The id in a sample's first element is enough to tell samples apart, because notify sends one
// tariff per sample. at() throws on an empty sample instead of reading past its end.
std::uint32_t id_of(const Sample& sample) { return *sample->at(0).elementId; }

// A provider offered under a fresh instance id, and a proxy of it.
struct Offered {
    // The order matters: the instance is offered before find_handle looks for it, and the proxy is
    // built from the handle that was found. Tests declare whatever their handlers capture before
    // the Offered, so that it outlives the proxy that calls them.
    explicit Offered(const std::string& instance) : provider(proxy_test::provider(instance)) {
        provider->offer();
        handle = find_handle(instance);
        proxy = std::make_unique<Proxy>(handle);
    }
    // The destructor body runs before the members are destroyed, so the proxy is reset explicitly
    // to be gone before the offer is withdrawn. A test may already have reset it; a second reset
    // of an empty unique_ptr does nothing.
    ~Offered() {
        proxy.reset();
        provider->stop_offer();
    }
    void notify(std::uint32_t id) { provider->notify(kTariffsEvent, serialized(Tariffs{tariff(id)})); }
    // Both accessors go through proxy, so neither they nor references taken from them may be used
    // after a test has reset it.
    auto& field() { return proxy->tariffs; }
    auto& subscriber() { return proxy->tariffs.get_impl().notify; }

    std::shared_ptr<rk::com::transport::In_process_provider> provider;
    // Starts from an empty service handle, as the real one can only be found once the constructor
    // has made the offer.
    Handle handle{ox::com::runtime::Service_handle()};
    // Held by pointer so that a test can end the proxy early, while the provider stays offered.
    std::unique_ptr<Proxy> proxy;
};

TEST(ProxyEvents, ProxiesOfOneInstanceShareTheEventAndItEndsWithTheLast) {
    Calls calls;
    Offered a("share");
    auto second = std::make_unique<Proxy>(a.handle);
    // The entry belongs to the instance id, not to a proxy. The reference is still used after both
    // proxies are gone, to see the entry empty and then filled again.
    auto& entry = Event_impl<Notify>::m_event_instances.at(ox::com::runtime::Instance_id("share"));
    EXPECT_EQ(&a.subscriber().get_event(), &second->tariffs.get_impl().notify.get_event());
    EXPECT_NE(&a.subscriber(), &second->tariffs.get_impl().notify);

    second->tariffs.set_receive_handler([&] {
        second->tariffs.update({});
        calls.add();
    });
    second->tariffs.subscribe(1, 1);
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    a.proxy.reset();  // the other proxy keeps the event and its samples
    EXPECT_TRUE(entry.has_event());
    EXPECT_EQ(second->tariffs.get_impl().notify.get_event().end_index(), 1);
    a.notify(2);
    ASSERT_TRUE(calls.wait(2));
    ASSERT_TRUE(Eventually([&] {
        const auto cached = second->tariffs.get_cached_samples();
        return !cached.empty() && id_of(cached[0]) == 2U;
    }));

    // This was the last proxy, so the event object goes with it: the entry stays in the map, but
    // lock() yields nothing from here on.
    second.reset();
    EXPECT_FALSE(entry.has_event());
    EXPECT_FALSE(entry.lock());
    // A later proxy makes a new event object and registers the entry again.
    Calls later;
    Proxy third(a.handle);
    EXPECT_TRUE(entry.has_event());
    // The index counts the samples the event object has received. The former event had counted
    // sample 1 and then sample 2; the new one starts at 0 and has no subscription yet.
    EXPECT_EQ(third.tariffs.get_impl().notify.get_event().end_index(), 0);
    third.tariffs.set_receive_handler([&] { later.add(); });
    // No notify follows, so the awaited call can only come from sample 2, which the provider kept.
    third.tariffs.subscribe(1, 1);
    ASSERT_TRUE(later.wait(1)) << "the provider's current value reaches the new event";
}

TEST(ProxyEvents, TheLastProxyWaitsForADeliveryInProgress) {
    Offered a("drain");
    auto& entry = Event_impl<Notify>::m_event_instances.at(ox::com::runtime::Instance_id("drain"));
    auto delivery = entry.lock();  // as the runtime holds it while it delivers
    ASSERT_TRUE(delivery);
    // Written by the destroyer thread and read by the test thread, hence atomic.
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        a.proxy.reset();
        destroyed = true;
    });
    // Gives the destroyer time to get into the proxy's destruction. Without the pause, lock()
    // below could run first and still get the event.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed) << "the event is still in use";
    EXPECT_FALSE(entry.lock()) << "no new delivery gets it meanwhile";
    // Has to come before the join: the destroyer waits for this reference, so joining first would
    // block for good.
    delivery.reset();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(entry.has_event());
}

TEST(ProxyEvents, SubscribeMakesOnlyTheNewestHeldSampleNew) {
    Calls calls;
    Offered a("newest");
    Proxy other(a.handle);  // a second proxy, subscribed while the samples arrive
    other.tariffs.set_receive_handler([] {});
    other.tariffs.subscribe(1, 1);
    for (std::uint32_t i = 0; i < 120; ++i) a.notify(i);
    // All 120 samples must be in the shared event before the field subscribes, since any that
    // arrived later would count as new too. They arrive through the other proxy's subscription,
    // yet show in this proxy's subscriber because both use one event.
    ASSERT_TRUE(Eventually([&] { return a.subscriber().get_event().end_index() == 120; }));
    a.field().set_receive_handler([&] { calls.add(); });
    // The first argument is the cache policy, 0 for a sliding window and 1 for newest only, and
    // the second the cache size. The window has room for five, so a single cached sample, id 119
    // of 0 to 119, shows that the older ones were not treated as new.
    a.field().subscribe(0, 5);
    ASSERT_TRUE(calls.wait(1));
    ASSERT_TRUE(a.field().update({}));
    const auto cached = a.field().get_cached_samples();
    ASSERT_EQ(cached.size(), 1U);
    EXPECT_EQ(id_of(cached[0]), 119U);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.count(), 1);
    EXPECT_EQ(a.provider->subscribers(kTariffsEvent), 1U) << "one subscription per event with the provider";

    // Subscribing again does not subscribe with the runtime again, but empties the cache.
    a.field().subscribe(1, 1);
    EXPECT_TRUE(a.field().get_cached_samples().empty());
    EXPECT_EQ(a.provider->subscribers(kTariffsEvent), 1U);
}

// The proxy field traces the start and the end of its subscription, each once, around the
// subscriber's own steps: samples reach the handler only after "Field_subscribe", and after
// "Field_unsubscribe" the subscription is gone.
TEST(ProxyEvents, TheFieldTracesItsSubscriptionAroundSubscribeAndUnsubscribe) {
    ara::log::testing::LogCapture capture(LogLevel::kDebug);
    Calls calls;
    Offered a("fieldtraces");
    a.field().set_receive_handler([&] { calls.add(); });
    a.field().subscribe(1, 1);
    // A single sample, waited for before the handler is removed, keeps "Event_receive_handler" to
    // one entry in the expected order.
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    a.field().unset_receive_handler();
    a.field().unsubscribe();
    EXPECT_FALSE(a.field().update({}));

    const char* const kinds[] = {"Field_subscribe", "Event_receive_handler", "Field_unsubscribe",
                                 "Event_update_when_not_subscribed"};
    std::vector<std::string> order;
    for (const auto& text : capture.Texts("CBND")) {
        for (const char* kind : kinds) {
            // The closing quote is part of the search, so "Event_receive_handler" does not match
            // longer ids that begin with it, such as "Event_receive_handler_exception".
            if (text.find(std::string(R"("1_id":")") + kind + "\"") != std::string::npos) order.emplace_back(kind);
        }
    }
    // Comparing the whole list catches a repeated trace as well as a wrong order.
    EXPECT_EQ(order, (std::vector<std::string>(std::begin(kinds), std::end(kinds))));
    const std::string ids = std::string(R"("2_service_id":{"1_id":"Service_id","string":")") +
                            cs::ConsumedSample::service_id +
                            R"("},"3_instance_id":{"1_id":"Instance_id","2_string":"fieldtraces"},"4_event_id":)" +
                            std::to_string(kTariffsEvent) + "}}";
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Field_subscribe",)" + ids, "CBND"), 1U);
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Field_unsubscribe",)" + ids, "CBND"), 1U);
}

TEST(ProxyEvents, UnsubscribeEmptiesTheCacheKeepsTheHandlerAndUpdateThenFails) {
    ara::log::testing::LogCapture capture(LogLevel::kError);
    Calls calls;
    Offered a("unsub");
    a.field().unsubscribe();  // not subscribed: nothing happens
    a.field().set_receive_handler([&] { calls.add(); });
    a.field().subscribe(1, 1);
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    ASSERT_TRUE(a.field().update({}));
    EXPECT_EQ(a.field().get_cached_samples().size(), 1U);
    a.field().unsubscribe();
    EXPECT_TRUE(a.field().get_cached_samples().empty());
    EXPECT_FALSE(a.field().update({}));
    // One trace for the one failed update; the successful update before it left none at this
    // level.
    EXPECT_EQ(capture.Count("Event_update_when_not_subscribed", "CBND"), 1U);
    EXPECT_EQ(a.provider->subscribers(kTariffsEvent), 0U);
    a.field().subscribe(1, 1);  // the handler is still set
    // No notify comes after the second subscribe, so sample 1, already sent, has to make this
    // call.
    ASSERT_TRUE(calls.wait(2));
}

TEST(ProxyEvents, OneHandlerCallPerBatchAndReArmingByUpdate) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    std::vector<Sample> seen;
    std::mutex seenMutex;
    Offered a("batch");
    a.field().set_receive_handler([&] {
        // The number is taken at entry because only the first call may set the promise and block;
        // setting it a second time would throw.
        const int n = ++calls;
        // Updating before blocking arms the handler again, so that samples arriving during the
        // rest of this call lead to another one.
        a.field().update({});
        {
            std::lock_guard<std::mutex> lock(seenMutex);
            for (const auto& s : a.field().get_cached_samples()) seen.push_back(s);
        }
        if (n == 1) {
            entered.set_value();
            released.wait();
        }
    });
    a.field().subscribe(1, 1);
    a.notify(1);
    // Once this returns, the first call has read sample 1 and released seenMutex, so samples 2 to
    // 4 come after its update.
    entered.get_future().wait();
    a.notify(2);  // three samples after the running handler's update
    a.notify(3);
    a.notify(4);
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return calls == 2; }));
    // The counter rises at the start of a call, before the sample is recorded. The pause lets the
    // second call finish and gives a surplus third one time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 2) << "exactly one further call";
    std::lock_guard<std::mutex> lock(seenMutex);
    // One sample per call: 1 from the first, then 4 from the second, because a newest-only cache
    // of size 1 passes over 2 and 3.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(id_of(seen[1]), 4U) << "newest of the three";
}

TEST(ProxyEvents, AHandlerWithoutUpdateIsCalledOnceUntilReArmed) {
    Calls calls;
    Offered a("rearm");
    a.field().set_receive_handler([&] { calls.add(); });
    a.field().subscribe(1, 1);
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    a.notify(2);
    a.notify(3);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.count(), 1);
    // Samples have arrived, but only update moves them into the cache, and this handler does not
    // call it.
    EXPECT_TRUE(a.field().get_cached_samples().empty());
    EXPECT_TRUE(a.field().update({}));   // re-arms; the next sample delivers
    EXPECT_FALSE(a.field().update({}));  // nothing new in between: the newest-policy cache is empty
    EXPECT_TRUE(a.field().get_cached_samples().empty());
    a.notify(4);
    ASSERT_TRUE(calls.wait(2));
    a.notify(5);
    // Gives sample 5 time to arrive while the handler is still disarmed by its call for sample 4.
    std::this_thread::sleep_for(20ms);
    a.field().set_receive_handler([&] { calls.add(); });  // re-arms too
    a.notify(6);
    ASSERT_TRUE(calls.wait(3));
}

TEST(ProxyEvents, SlidingWindowCacheThroughTheProxy) {
    Offered a("window");
    a.field().subscribe(0, 3);
    const auto ids = [&] {
        std::vector<std::uint32_t> result;
        for (const auto& s : a.field().get_cached_samples()) result.push_back(id_of(s));
        return result;
    };
    // No receive handler is set here, so arrival is seen from the event's index. An update made
    // too early would take only part of a pair and change the expected windows.
    const auto arrived = [&](std::int64_t n) {
        return Eventually([&] { return a.subscriber().get_event().end_index() == n; });
    };
    a.notify(1);
    a.notify(2);
    ASSERT_TRUE(arrived(2));
    EXPECT_TRUE(a.field().update({}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{1, 2}));
    a.notify(3);
    a.notify(4);
    ASSERT_TRUE(arrived(4));
    // With size 3 and two new samples there is room for 3 - 2 = 1 old one: of {1, 2} the 2 stays,
    // then 3 and 4 follow.
    EXPECT_TRUE(a.field().update({}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{2, 3, 4})) << "the newest of the old two, then the two new";
    EXPECT_FALSE(a.field().update({}));
    EXPECT_EQ(ids(), (std::vector<std::uint32_t>{2, 3, 4})) << "nothing new keeps the window";
}

TEST(ProxyEvents, ThrowingOrSlowHandlerIsTracedAndTheNextSampleStillArrives) {
    ara::log::testing::LogCapture capture(LogLevel::kWarn);
    Calls calls;
    Offered a("throw");
    std::atomic<bool> slow{false};
    // Neither branch calls update, which would normally leave the handler disarmed after one call.
    // That the second call comes shows that an exception arms it again.
    a.field().set_receive_handler([&] {
        calls.add();
        if (slow) {
            std::this_thread::sleep_for(300ms);
            return;
        }
        throw std::runtime_error("handler fault");
    });
    a.field().subscribe(1, 1);
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    // The exception's trace is awaited before the next sample, so that it is the first text
    // captured and the slow call's trace comes later.
    ASSERT_TRUE(Eventually([&] { return capture.Contains("Event_receive_handler_exception", "CBND"); }));
    slow = true;
    a.notify(2);
    ASSERT_TRUE(calls.wait(2)) << "not ended by the exception, and armed again";
    // The handler counts itself before it sleeps, so wait(2) returns while the call is still
    // running and its trace has yet to appear.
    ASSERT_TRUE(Eventually([&] { return capture.Contains("Event_receive_handler_performance", "CBND"); }));
    const auto texts = capture.Texts("CBND");
    EXPECT_EQ(texts.front().find(R"({"1_incident":{"1_id":"Event_receive_handler_exception",)"), 0U) << texts.front();
    EXPECT_NE(texts.back().find(R"("4_event_id":0,"5_time":)"), std::string::npos) << texts.back();
}

TEST(ProxyEvents, StateChangesReachTheStateHandlerAndItsExceptionIsTraced) {
    ara::log::testing::LogCapture capture(LogLevel::kFatal);
    std::vector<Subscription_state> states;
    std::mutex mutex;
    Offered a("state");
    a.field().set_subscription_state_handler([&](Subscription_state s) {
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(s);
        // Thrown after the state is recorded, and the lock is released as the exception leaves, so
        // later states can still be stored.
        throw std::runtime_error("state handler fault");
    });
    a.field().subscribe(1, 1);
    ASSERT_TRUE(Eventually([&] { return a.subscriber().get_reported_state() == Subscription_state::subscribed; }));
    a.provider->stop_offer();
    // Each state is awaited before the next change. Without that, a quick withdrawal and new offer
    // could merge into no change at all, and the three expected exceptions would not come about.
    ASSERT_TRUE(
        Eventually([&] { return a.subscriber().get_reported_state() == Subscription_state::subscription_pending; }));
    a.provider->offer();
    ASSERT_TRUE(Eventually([&] { return a.subscriber().get_reported_state() == Subscription_state::subscribed; }));
    ASSERT_TRUE(Eventually([&] { return capture.Count("Event_state_handler_exception", "CBND") >= 3; }));
    // The state handler's trace carries "-" in place of a service id.
    EXPECT_NE(capture.Texts("CBND")[0].find(R"("2_service_id":{"1_id":"Service_id","string":"-"})"), std::string::npos);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(states.front(), Subscription_state::subscribed);
}

TEST(ProxyEvents, StateChangesWhileTheStrandIsBusyAreCoalesced) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<Subscription_state> states;
    std::mutex mutex;
    Offered a("coalesce");
    a.field().set_subscription_state_handler([&](Subscription_state s) {
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(s);
    });
    a.field().set_receive_handler([&] {  // holds the subscriber's strand
        entered.set_value();
        released.wait();
    });
    a.field().subscribe(1, 1);
    // The first report must be out before the receive handler blocks the strand, as later changes
    // are compared with the state last reported.
    ASSERT_TRUE(Eventually([&] { return a.subscriber().get_reported_state() == Subscription_state::subscribed; }));
    a.notify(1);
    entered.get_future().wait();
    auto& subscriber = a.subscriber();
    // Called directly from the test thread, so that both changes are certain to happen while the
    // strand is held.
    subscriber.on_subscription_state_change(Subscription_state::subscription_pending);
    subscriber.on_subscription_state_change(Subscription_state::subscribed);  // back: no call
    release.set_value();
    std::this_thread::sleep_for(50ms);
    {
        // The lock is limited to this block, because the state handler needs the same mutex for
        // the report that follows.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(states, std::vector<Subscription_state>{Subscription_state::subscribed});
    }
    std::promise<void> enteredAgain;
    std::promise<void> releaseAgain;
    auto releasedAgain = releaseAgain.get_future().share();
    // New promises, since the first pair has been used up. Setting a handler also arms it again,
    // which is needed because the first one never called update.
    a.field().set_receive_handler([&] {
        enteredAgain.set_value();
        releasedAgain.wait();
    });
    a.notify(2);
    enteredAgain.get_future().wait();
    subscriber.on_subscription_state_change(Subscription_state::not_subscribed);
    subscriber.on_subscription_state_change(Subscription_state::subscription_pending);  // the latest wins
    releaseAgain.set_value();
    // Three states reached the subscriber after the first report was checked or skipped, yet the
    // list grows by one: not_subscribed is overwritten by subscription_pending before the strand
    // is free to report it.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return states.size() == 2U;
    }));
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(states.back(), Subscription_state::subscription_pending);
    EXPECT_EQ(states.size(), 2U);
}

TEST(ProxyEvents, SubscriptionsAreMadeAgainWhenTheOfferReturns) {
    Calls calls;
    Offered a("returns");
    a.field().set_receive_handler([&] {
        // Updating before counting means the cache already holds the sample when wait returns in
        // the test thread.
        a.field().update({});
        calls.add();
    });
    a.field().subscribe(1, 1);
    a.notify(1);
    ASSERT_TRUE(calls.wait(1));
    a.provider->stop_offer();
    a.notify(2);  // stored by the provider, sent to nobody
    a.provider->offer();
    ASSERT_TRUE(calls.wait(2)) << "the current value comes with the renewed subscription";
    EXPECT_EQ(id_of(a.field().get_cached_samples().at(0)), 2U);
}

TEST(ProxyEvents, AHandlerMayDestroyItsOwnProxy) {
    std::promise<void> done;
    Offered a("self");
    a.field().set_receive_handler([&] {
        a.proxy.reset();  // on the subscriber's own strand: must not wait for itself
        done.set_value();
    });
    a.field().subscribe(1, 1);
    a.notify(1);
    // Sent without waiting for the first call. It must not lead to a second one, as done can be
    // set only once.
    a.notify(2);
    // The wait is bounded, so a proxy that waits for its own handler shows as a failed expectation
    // here.
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(Eventually([&] { return a.provider->subscribers(kTariffsEvent) == 0U; }));
}

// One call of copy_samples_to_cache: the state before it and what must come out. Queue positions
// are absolute indices, so the queue ends at first + held, and the unread samples run from read to
// that end, as far as they are still held.
struct Cache_case {
    const char* name;
    // 0 keeps a sliding window that old samples may stay in; 1 keeps new samples only, so the
    // cache empties when there are none.
    std::uint8_t policy;
    std::uint64_t max;
    std::vector<int> cache;  // sample ids before
    int first;               // first index of the queue
    int held;                // samples in the queue (ids first..first+held-1)
    // Index of the next sample to read. It may lie before first when the reader fell behind: with
    // first 150, held 100 and read 20, 230 samples are unread but only 150 to 249 remain, and size
    // 5 takes 245 to 249.
    std::int64_t read;
    std::vector<int> expected;
    // True when at least one new sample entered the cache; false both when nothing is new and when
    // the size is 0.
    bool result;
};

TEST(ProxyEvents, CopySamplesToCache) {
    // clang-format off
    const std::vector<Cache_case> cases = {
        {"newest: one new",                1, 1, {},     0, 3, 2, {2},       true},
        {"newest: nothing new empties",    1, 1, {1},    0, 3, 3, {},        false},
        {"newest: three new, size 2",      1, 2, {},     0, 5, 2, {3, 4},    true},
        {"window: two old, two new, 3",    0, 3, {0, 1}, 0, 4, 2, {1, 2, 3}, true},
        {"window: room for the new",       0, 3, {0},    0, 3, 1, {0, 1, 2}, true},
        {"window: n equals size replaces", 0, 2, {7, 8}, 0, 4, 2, {2, 3},    true},
        {"window: nothing new keeps",      0, 3, {0, 1}, 0, 2, 2, {0, 1},    false},
        {"fell behind: newest of 100",     1, 5, {},     150, 100, 20, {245, 246, 247, 248, 249}, true},
        {"size 0 takes nothing",           1, 0, {1},    0, 3, 0, {},        false},
        {"newest: three new, size 1",      1, 1, {},     0, 3, 0, {2},       true},
        {"window: [a, b] + [c, d, e, f]",  0, 3, {0, 1}, 0, 6, 2, {3, 4, 5}, true},
        {"window: [a] + [b]",              0, 3, {0},    0, 2, 1, {0, 1},    true},
        {"window: [a, b, c] + [d, e]",     0, 3, {0, 1, 2}, 0, 5, 3, {2, 3, 4}, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<std::shared_ptr<const int>> queue;
        // Each queued value equals its index, so the expected ids can be read directly as queue
        // positions.
        for (int i = 0; i < c.held; ++i) queue.push_back(std::make_shared<const int>(c.first + i));
        std::vector<std::shared_ptr<const int>> cache;
        for (int id : c.cache) cache.push_back(std::make_shared<const int>(id));
        // A copy, because the call moves the read index forward and the case itself is const.
        std::int64_t read = c.read;
        EXPECT_EQ(
            rk::com::cpp_binding::proxy::detail::copy_samples_to_cache(cache, c.policy, c.max, queue, read, c.first),
            c.result);
        std::vector<int> ids;
        for (const auto& s : cache) ids.push_back(*s);
        EXPECT_EQ(ids, c.expected);
        // The index ends behind the newest sample in every case, even with size 0, where the three
        // unread samples count as read though none was taken.
        EXPECT_EQ(read, c.first + c.held);
    }
}

}  // namespace
