// The state of a consumed instance as its subscribers and watchers hear it: reports that cross
// on their way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rk/com/transport/remote_instance.h"

namespace {

using namespace std::chrono_literals;
using rk::com::cpp_binding::Subscription_state;
using rk::com::transport::Remote_instance;
using rk::com::transport::Subscription;

// An instance whose transport is the test.
class Test_instance final : public Remote_instance {
public:
    Test_instance()
        : Remote_instance({ox::com::runtime::Service_id("test::Remote"), ox::com::runtime::Instance_id("1")}) {}
    using Remote_instance::report_state;
    using Remote_instance::set_available;
    using Remote_instance::state_ticket;
    Call_result call(std::uint16_t, ox::com::runtime::Serialized_payload,
                     rk::com::cpp_binding::Reply_callback) override {
        return Call_result::not_available;
    }

protected:
    void event_wanted(std::uint16_t) override {}
    void event_unwanted(std::uint16_t) override {}
};

// The states that one subscriber hears.
class Heard_states {
public:
    rk::com::transport::State_sink sink() {
        return [this](Subscription_state state) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_States.push_back(state);
        };
    }
    std::vector<Subscription_state> states() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_States;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Subscription_state> m_States;
};

TEST(RemoteInstance, AStateReportedLateDoesNotReplaceANewerOne) {
    Test_instance instance;
    Heard_states first;
    const auto a = instance.subscribe(0, {}, first.sink());
    const auto older = instance.state_ticket();
    const auto newer = instance.state_ticket();
    instance.report_state(0, Subscription_state::subscribed, newer);
    instance.report_state(0, Subscription_state::subscription_pending, older);  // overtaken on its way
    EXPECT_EQ(first.states(), std::vector{Subscription_state::subscribed});
    Heard_states second;
    const auto b = instance.subscribe(0, {}, second.sink());
    EXPECT_EQ(second.states(), std::vector{Subscription_state::subscribed}) << "the state known is the newer one";
    instance.report_state(0, Subscription_state::not_subscribed);  // without a ticket: the newest
    EXPECT_EQ(first.states().back(), Subscription_state::not_subscribed);
    EXPECT_EQ(second.states().back(), Subscription_state::not_subscribed);
}

// The watch's first report is held up in its observer while the instance is lost on another
// thread: the loss is heard after it, never overwritten by it.
TEST(RemoteInstance, AWatchHearsTheStateAtOnceAndALossMeanwhileAfterIt) {
    Test_instance instance;
    instance.set_available(true);
    std::mutex mutex;
    std::vector<bool> heard;  // guarded by mutex
    std::atomic<bool> first{true};
    std::promise<void> entered;
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::unique_ptr<Subscription> watch;
    std::thread watching([&] {
        watch = instance.watch_availability([&](bool available) {
            if (first.exchange(false)) {
                entered.set_value();
                released.wait_for(10s);
            }
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back(available);
        });
    });
    EXPECT_EQ(entered.get_future().wait_for(10s), std::future_status::ready) << "no report at once";
    std::thread losing([&] { instance.set_available(false); });
    std::this_thread::sleep_for(50ms);  // time for the loss to be heard, if it did not wait
    release.set_value();
    losing.join();
    watching.join();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

}  // namespace
