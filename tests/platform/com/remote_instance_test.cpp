// The state of a consumed instance as its subscribers and watchers hear it: reports that cross
// on their way, and an offer withdrawn while an instance subscribes to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ox/com/runtime/service_finder.h"
#include "rk/com/cpp_binding/proxy/client_port.h"
#include "rk/com/cpp_binding/proxy/event_base.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/transport/in_process_provider.h"
#include "rk/com/transport/remote_instance.h"
#include "tests/common/giving_way.h"

namespace {

using namespace std::chrono_literals;
using rk::com::cpp_binding::Subscription_state;
using rk::com::cpp_binding::proxy::Event_base;
using rk::com::transport::In_process_provider;
using rk::com::transport::Remote_instance;
using rk::com::transport::Subscription;

// An instance whose transport is the test.
class Test_instance : public Remote_instance {
public:
    explicit Test_instance(const char* instanceId = "1")
        : Remote_instance({ox::com::runtime::Service_id("test::Remote"), ox::com::runtime::Instance_id(instanceId)}) {}
    using Remote_instance::deliver;
    using Remote_instance::report_state;
    using Remote_instance::set_available;
    using Remote_instance::state_ticket;
    Call_result call(std::uint16_t, ox::com::runtime::Serialized_payload,
                     rk::com::cpp_binding::Reply_callback) override {
        return Call_result::not_available;
    }
    std::atomic<int> wanted{0};
    std::atomic<int> unwanted{0};

    bool pending_on_want{false};  // set before the first subscribe

protected:
    void event_wanted(std::uint16_t eventIndex) override {
        ++wanted;
        if (pending_on_want) report_state(eventIndex, Subscription_state::subscription_pending);
    }
    void event_unwanted(std::uint16_t) override { ++unwanted; }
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

// An observer that throws at its first report: the watch ends with the throw (its owner, whose
// building fails with it, is gone), and the observer hears nothing more.
TEST(RemoteInstance, AWatchWhoseFirstReportThrowsEndsWithIt) {
    Test_instance instance;
    int reports = 0;
    const auto throwing = [&](bool) {
        ++reports;
        throw std::bad_alloc();
    };
    EXPECT_THROW(instance.watch_availability(throwing), std::bad_alloc);
    EXPECT_NO_THROW(instance.set_available(true));
    EXPECT_EQ(reports, 1);
}

// A change of the availability that took the watch list during a first report, and waits for the
// report's lock, while that report throws: the watching thread gives way on the change's CPU, so
// that the change takes the lock the moment it is let go. It finds the watch ended.
TEST(RemoteInstance, AChangeThatWaitedForAFirstReportThatThrewDoesNotCallTheObserver) {
    Test_instance instance;
    const int cpu = test_common::First_allowed_cpu();
    std::atomic<int> reports{0};
    std::atomic<bool> placed{false};
    std::atomic<bool> threw{false};
    std::promise<void> reporting;
    std::promise<void> changing;
    const auto changeStarted = changing.get_future().share();
    std::thread watching([&] {
        placed = test_common::Pin_to_cpu(cpu) && test_common::Give_way();
        try {
            (void)instance.watch_availability([&](bool) {
                if (++reports > 1) return;
                reporting.set_value();
                changeStarted.wait();
                std::this_thread::sleep_for(100ms);  // time for the change to wait for this report
                throw std::bad_alloc();
            });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
    });
    reporting.get_future().wait();
    std::thread change([&] {
        (void)test_common::Pin_to_cpu(cpu);
        changing.set_value();
        instance.set_available(true);
    });
    watching.join();
    change.join();
    ASSERT_TRUE(placed) << "the watching thread could not be made to give way on CPU " << cpu;
    EXPECT_TRUE(threw);
    EXPECT_EQ(reports.load(), 1) << "observer called after its first report threw";
}

// A subscriber whose first state report throws: the state known to a later subscriber, or the
// pending state that the first subscriber's start reports from inside event_wanted (as the SOME/IP
// client does). Its subscription ends with the throw, so that its sink hears no sample and the
// event is unwanted once no other subscriber is left.
TEST(RemoteInstance, ASubscriptionWhoseFirstReportThrowsEndsWithIt) {
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first ? "the first subscriber, reported to as its event is wanted" : "a later subscriber");
        Test_instance instance;
        instance.pending_on_want = first;
        std::unique_ptr<Subscription> other;
        if (!first) {
            other = instance.subscribe(0, {}, {});
            instance.report_state(0, Subscription_state::subscribed);
        }
        int samples = 0;
        const auto throwing = [](Subscription_state) { throw std::bad_alloc(); };
        std::unique_ptr<Subscription> kept;
        EXPECT_THROW(kept = instance.subscribe(
                         0, [&](const ox::com::runtime::Serialized_payload&) { ++samples; }, throwing),
                     std::bad_alloc);
        instance.deliver(0, ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(1, 0x01)));
        EXPECT_EQ(samples, 0) << "the sink outlived its subscription";
        other.reset();
        kept.reset();
        EXPECT_EQ(instance.wanted.load(), 1);
        EXPECT_EQ(instance.unwanted.load(), 1) << "the event is still wanted";
    }
}

// A proxy's shared event object, and its registry entry, over a port of the test.
class Test_event final : public Event_base {
public:
    using Event_base::Event_base;
    void event_updated(ox::com::runtime::Serialized_payload) override {}
};
class Test_entry final : public rk::com::cpp_binding::proxy::Event_ptr_base {
public:
    explicit Test_entry(std::shared_ptr<Event_base> event) : m_Event(std::move(event)) {}
    rk::com::Guarded_ptr<Event_base> lock() override {
        return {m_Event, [] {}};
    }

private:
    std::shared_ptr<Event_base> m_Event;
};
struct Counting_subscriber final : rk::com::cpp_binding::proxy::Event_subscriber {
    explicit Counting_subscriber(bool throwing) : throws(throwing) {}
    void on_subscription_state_change(Subscription_state) override {
        if (throws) throw std::bad_alloc();
    }
    void on_event_sample() override { ++samples; }
    const bool throws;
    int samples{0};
};

// A proxy event's subscriber whose first state report throws, the event's state known or the
// instance's as the event's subscription with it starts: it is taken out again, so that nothing
// calls it once its owner, whose subscribe failed, is gone.
TEST(ProxyEventBase, ASubscriberWhoseFirstReportThrowsIsTakenOutAgain) {
    using rk::com::cpp_binding::proxy::Client_port;
    const auto instance = std::make_shared<Test_instance>();
    const ox::com::runtime::Service_handle handle(instance, instance->service_info());
    {
        SCOPED_TRACE("the event's state known");
        Test_event event(0, instance->service_info(), nullptr);
        Counting_subscriber first(false);
        Counting_subscriber throwing(true);
        event.internal_subscribe(&first, true);
        event.subscription_state_changed(Subscription_state::subscribed);
        EXPECT_THROW(event.internal_subscribe(&throwing, true), std::bad_alloc);
        event.notify_all_subscribers();
        EXPECT_EQ(throwing.samples, 0);
        EXPECT_EQ(first.samples, 1);
        event.internal_unsubscribe(&first);
    }
    {
        SCOPED_TRACE("the instance's state, as the event's subscription starts");
        Client_port other(handle, 0);
        other.subscribe_event(0);
        instance->report_state(0, Subscription_state::subscribed);
        const auto port = std::make_shared<Client_port>(handle, 0);
        const auto event = std::make_shared<Test_event>(0, instance->service_info(), port);
        Test_entry entry(event);
        port->register_event(0, entry);
        Counting_subscriber throwing(true);
        EXPECT_THROW(event->internal_subscribe(&throwing, true), std::bad_alloc);
        event->notify_all_subscribers();
        EXPECT_EQ(throwing.samples, 0);
        EXPECT_EQ(event->get_subscription_state(), Subscription_state::not_subscribed);
    }
}

// Whether the runtime worker has run everything posted to it so far.
bool Drained(rk::com::runtime::Worker& worker) {
    std::promise<void> flushed;
    worker.post([&] { flushed.set_value(); });
    return flushed.get_future().wait_for(5s) == std::future_status::ready;
}

// A backend whose start of a search throws: the find throws with it and the search ends, so that
// its callback hears nothing (neither the offers known already nor those reported as the search
// starts) and the backends hear of its end. The worker is busy until the find has returned, or
// free: then the backend reports another instance as it starts, and lets the worker run what was
// posted so far, before it throws.
TEST(ServiceFinder, ASearchWhoseStartThrowsEndsWithTheThrow) {
    class Throwing_backend final : public ox::com::runtime::Service_finder::Backend {
    public:
        void search_started(const std::string&) override {
            if (finder != nullptr) {
                finder->offered(ox::com::runtime::Service_handle(reported, reported->service_info()));
                EXPECT_TRUE(Drained(rk::com::runtime::Component_singleton::get_worker()));
            }
            throw std::runtime_error("backend fault");
        }
        void search_stopped(const std::string&) override { ++stopped; }
        ox::com::runtime::Service_finder* finder{nullptr};  // set when the worker is free
        const std::shared_ptr<Test_instance> reported = std::make_shared<Test_instance>("2");
        std::atomic<int> stopped{0};
    };
    auto& worker = rk::com::runtime::Component_singleton::get_worker();
    for (const bool busy : {true, false}) {
        SCOPED_TRACE(busy ? "the worker busy" : "the worker free");
        const auto finder = std::make_shared<ox::com::runtime::Service_finder>(worker);
        Throwing_backend backend;
        if (!busy) backend.finder = finder.get();
        finder->add_backend(&backend);
        const auto instance = std::make_shared<Test_instance>();
        finder->offered(ox::com::runtime::Service_handle(instance, instance->service_info()));
        std::promise<void> release;
        if (busy) worker.post([released = release.get_future().share()] { released.wait_for(10s); });
        std::atomic<int> calls{0};
        std::promise<bool> threw;
        std::thread finding([&] {
            try {
                (void)finder->find(
                    [&](const std::vector<ox::com::runtime::Service_handle>&) {
                        ++calls;
                        return true;
                    },
                    "test::Remote", ox::com::runtime::Instance_id("*"));
                threw.set_value(false);
            } catch (const std::runtime_error&) {
                threw.set_value(true);
            }
        });
        auto outcome = threw.get_future();
        const bool returned = outcome.wait_for(5s) == std::future_status::ready;
        release.set_value();
        if (!returned) {
            finding.detach();  // stuck for good
            FAIL() << "the find did not return";
        }
        finding.join();
        EXPECT_TRUE(outcome.get());
        ASSERT_TRUE(Drained(worker));
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(backend.stopped.load(), 1);
        finder->remove_backend(&backend);
    }
}

// An instance that is lost just as its availability is read: the loss reaches the watches before
// the read's `true` is used, as when the loss comes on another thread in between.
class Lost_on_read final : public Test_instance {
public:
    bool available() const override {
        const bool read = Test_instance::available();
        if (read && !lost.exchange(true)) const_cast<Lost_on_read*>(this)->set_available(false);
        return read;
    }
    mutable std::atomic<bool> lost{false};
};

// A port being built on the instance keeps the state its watch heard last, never one read beside it.
TEST(RemoteInstance, APortBuiltAsItsInstanceIsLostKeepsTheLoss) {
    using namespace rk::com::cpp_binding::proxy;
    const auto instance = std::make_shared<Lost_on_read>();
    instance->set_available(true);
    Client_port port(ox::com::runtime::Service_handle(instance, instance->service_info()), 0);
    EXPECT_EQ(port.get_service_state(), instance->lost ? service_state_not_available : service_state_available);
}

// An offered endpoint of the runtime's registry in front of a provider, whose next subscribe
// returns (the provider having taken the subscription) only when the test lets it.
class Held_endpoint final : public rk::com::transport::Service_endpoint {
public:
    explicit Held_endpoint(std::shared_ptr<In_process_provider> provider) : m_Provider(std::move(provider)) {}

    // The future is ready once the held subscribe has reached the provider.
    std::future<void> hold_next() {
        m_Hold = true;
        return m_Entered.get_future();
    }
    void release() { m_Release.set_value(); }

    const rk::com::cpp_binding::Service_info& service_info() const noexcept override {
        return m_Provider->service_info();
    }
    rk::com::connector::Service_interface_description description() const noexcept override {
        return m_Provider->description();
    }
    std::unique_ptr<Subscription> subscribe(std::uint16_t eventId, rk::com::transport::Event_sink sink) override {
        auto subscription = m_Provider->subscribe(eventId, std::move(sink));
        if (m_Hold.exchange(false)) {
            m_Entered.set_value();
            m_Release.get_future().wait_for(10s);
        }
        return subscription;
    }
    bool call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                     rk::com::cpp_binding::Reply_callback reply) override {
        return m_Provider->call_method(methodId, callId, std::move(request), std::move(reply));
    }

private:
    std::shared_ptr<In_process_provider> m_Provider;
    std::atomic<bool> m_Hold{false};
    std::promise<void> m_Entered;
    std::promise<void> m_Release;
};

// The first offer of `serviceId` that the runtime's finder hands out.
ox::com::runtime::Service_handle found(const std::string& serviceId) {
    auto promise = std::make_shared<std::promise<ox::com::runtime::Service_handle>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto future = promise->get_future();
    const auto search = rk::com::runtime::Component_singleton::get_service_finder()->find(
        [promise, once](std::vector<ox::com::runtime::Service_handle> handles) {
            if (!handles.empty() && !once->exchange(true)) promise->set_value(handles.front());
            return true;
        },
        serviceId, ox::com::runtime::Instance_id("*"));
    return future.wait_for(10s) == std::future_status::ready ? future.get() : ox::com::runtime::Service_handle();
}

// A provider behind a held endpoint, offered and withdrawn in the runtime's registry.
struct Held_provider {
    Held_provider(const char* serviceId, const char* instanceId)
        : info{ox::com::runtime::Service_id(serviceId), ox::com::runtime::Instance_id(instanceId)},
          provider(In_process_provider::create(info, 1, &own)),
          endpoint(std::make_shared<Held_endpoint>(provider)) {}
    void offer() {
        provider->offer();
        rk::com::runtime::Component_singleton::get_service_registry().offer(endpoint);
    }
    void withdraw() {
        provider->stop_offer();
        rk::com::runtime::Component_singleton::get_service_registry().stop_offer(info);
    }

    const rk::com::cpp_binding::Service_info info;
    rk::com::transport::Service_registry own;  // the provider's own offers, seen by nobody
    const std::shared_ptr<In_process_provider> provider;
    const std::shared_ptr<Held_endpoint> endpoint;
};

// The provider is withdrawn (and in one case offered again) while an instance of the in-process
// discovery subscribes to it, after the provider has taken the subscription: that subscription,
// made on an offer that has ended, is not kept, and the state heard last is that of the offer now.
TEST(InProcessInstance, ASubscriptionMadeOnAnOfferThatEndedMeanwhileIsNotKept) {
    struct Case {
        const char* instance;
        bool offered_again;
        Subscription_state state;
    };
    const Case cases[] = {
        {"withdrawn", false, Subscription_state::subscription_pending},
        {"offered-again", true, Subscription_state::subscribed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        Held_provider p("test::HeldEndpoint", c.instance);
        const auto& provider = p.provider;
        const auto& endpoint = p.endpoint;
        p.offer();
        const auto handle = found("test::HeldEndpoint");
        ASSERT_TRUE(handle);
        const auto instance = handle.instance();
        Heard_states heard;
        std::atomic<int> samples{0};
        auto held = endpoint->hold_next();
        std::unique_ptr<Subscription> subscription;
        std::thread subscribing([&] {
            subscription = instance->subscribe(
                0, [&](const ox::com::runtime::Serialized_payload&) { ++samples; }, heard.sink());
        });
        EXPECT_EQ(held.wait_for(10s), std::future_status::ready);
        p.withdraw();
        if (c.offered_again) p.offer();
        endpoint->release();
        subscribing.join();

        ASSERT_FALSE(heard.states().empty());
        EXPECT_EQ(heard.states().back(), c.state);
        EXPECT_EQ(instance->available(), c.offered_again);
        EXPECT_EQ(provider->subscribers(0), c.offered_again ? 1U : 0U) << "the new offer's subscription is kept";
        provider->notify(0, {1});
        EXPECT_EQ(samples.load(), c.offered_again ? 1 : 0);
        subscription.reset();
        p.withdraw();
    }
}

// A new offer's subscription of an event whose last subscriber goes while the provider takes it:
// its end found nothing to end, and the subscription, once made, is not kept either.
TEST(InProcessInstance, ASubscriptionOfANewOfferIsNotKeptWhenItsEventIsUnwantedMeanwhile) {
    Held_provider p("test::UnwantedEndpoint", "1");
    p.offer();
    const auto handle = found("test::UnwantedEndpoint");
    ASSERT_TRUE(handle);
    const auto instance = handle.instance();
    auto subscription = instance->subscribe(0, {}, {});
    ASSERT_EQ(p.provider->subscribers(0), 1U);
    p.withdraw();
    auto held = p.endpoint->hold_next();
    std::thread offering([&] { p.offer(); });
    EXPECT_EQ(held.wait_for(10s), std::future_status::ready);
    subscription.reset();
    p.endpoint->release();
    offering.join();
    EXPECT_TRUE(instance->available());
    EXPECT_EQ(p.provider->subscribers(0), 0U) << "a subscription of an event nobody wants";
    p.withdraw();
}

}  // namespace
