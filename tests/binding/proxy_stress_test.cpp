// Notifications, proxies coming and going, and subscribers subscribing, reading and leaving, all
// at once on one instance (run under ThreadSanitizer by the test script).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;

// Runs five threads against one provider for two seconds: one notifies, one withdraws and renews
// the offer, and three build and drop proxies from a single shared handle. They share the
// provider, the handle and two atomics, and loop until `stop` is set. The test passes if a receive
// handler ran at least once and no event is left registered for the instance once the proxies are
// gone.
TEST(ProxyStress, NotificationsProxyChurnAndSubscriberChurn) {
    ara::log::testing::LogCapture quiet(ara::log::LogLevel::kWarn);
    auto p = provider("stress");
    p->offer();
    const Handle handle = find_handle("stress");
    std::atomic<bool> stop{false};
    std::atomic<int> handled{0};

    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // notifications
        std::uint32_t id = 0;
        while (!stop) {
            p->notify(kTariffsEvent, serialized(Tariffs{tariff(++id)}));
            if (id % 64 == 0) p->notify(kTariffsEvent, {0xFF});  // a bad one now and then
        }
    });
    threads.emplace_back([&] {  // the offer goes and returns
        while (!stop) {
            std::this_thread::sleep_for(20ms);
            p->stop_offer();
            p->offer();
        }
    });
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {  // proxy churn with subscriber churn inside
            std::minstd_rand random(static_cast<unsigned>(t));
            while (!stop) {
                auto proxy = std::make_unique<Proxy>(handle);
                // The handler copies the raw pointer so that it need not read the `unique_ptr`
                // while that is being destroyed.
                proxy->tariffs.set_receive_handler([&, raw = proxy.get()] {
                    raw->tariffs.update({});
                    for (const auto& sample : raw->tariffs.get_cached_samples()) (void)sample->size();
                    ++handled;
                });
                for (int round = 0; round < 20 && !stop; ++round) {
                    // The second argument is 1 to 3. About half the rounds skip the unsubscribe
                    // below, so this often subscribes again on top of a live subscription.
                    proxy->tariffs.subscribe(static_cast<std::uint8_t>(random() % 2), 1 + random() % 3);
                    (void)proxy->tariffs.get_cached_samples();
                    if (random() % 4 == 0) {
                        try {
                            (void)proxy->guards.Set(Guards{});
                        } catch (const rk::com::Service_not_available_exception&) {
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
                    if (random() % 2 == 0) proxy->tariffs.unsubscribe();
                    (void)proxy->tariffs.update({});
                }
                // In about two of three passes the handler is still set when the proxy is
                // destroyed, so destruction can coincide with a notification.
                if (random() % 3 == 0) proxy->tariffs.unset_receive_handler();
            }
        });
    }
    std::this_thread::sleep_for(2s);
    stop = true;
    // The threads use this function's locals by reference, so they must end before it returns.
    for (auto& thread : threads) thread.join();
    EXPECT_GT(handled.load(), 0);
    p->stop_offer();
    EXPECT_FALSE(
        rk::com::cpp_binding::proxy::Event_impl<Notify>::m_event_instances.at(ox::com::runtime::Instance_id("stress"))
            .has_event());
}

}  // namespace
