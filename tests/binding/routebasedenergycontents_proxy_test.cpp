// RouteBasedEnergyContents through its generated proxy, against the in-process provider: the
// five events in field order, one event object per instance for all its proxies, when the
// receive handler is called, and the order in which a proxy is taken down.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "ara/log/testing.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
namespace rbec = nkt::services::routebasedenergycontents;
namespace rbec_dt = rbec::datatypes;
using Rbec = rbec::RouteBasedEnergyContents;
using RbecProxy = rbec::proxy::RouteBasedEnergyContentsProxy;
using RbecOffered = Offered_instance<Rbec, RbecProxy>;

// Gives the service and instance ids as a fragment of the expected trace text, without outer
// braces or commas at its ends; the caller puts the incident id before it and the further members
// after it.
std::string rbec_ids(const std::string& instance) {
    return R"("2_service_id":{"1_id":"Service_id","string":"nkt::services::routebasedenergycontents::)"
           R"(RouteBasedEnergyContents"},"3_instance_id":{"1_id":"Instance_id","2_string":")" +
           instance + R"("})";
}

// Calls f(field, event index) for the five fields in declaration order.
template <typename F>
void for_each_field(RbecProxy& p, F f) {
    // The index beside a field is the one the tests hand to provider->notify and subscribers. f
    // has to be generic, since the five fields differ in type.
    f(p.destinations, 0);
    f(p.rangeOnRouteValues, 1);
    f(p.routeBasedResidualEnergyValues, 2);
    f(p.rwmStatus, 3);
    f(p.targetSocChargings, 4);
}

// A value of field index k whose key member is `key`.
Bytes keyed(int k, std::uint32_t key) {
    // Builds a one-record value with just the key member set; the others stay absent. Index 3
    // takes a plain integer, the rest wrap the key in a type of their own, and an index outside 0
    // to 3 is treated as targetSocChargings.
    switch (k) {
        case 0: {
            rbec_dt::DT_destinations_struct r;
            r.identifier = rbec_dt::DT_RouteBasedEnergyContents_destinations_identifier{key};
            return serialized(Rbec::destinations::FieldType{r});
        }
        case 1: {
            rbec_dt::DT_rangeOnRouteValues_struct r;
            r.type = rbec_dt::DT_RouteBasedEnergyContents_rangeOnRouteValues_type{key};
            return serialized(Rbec::rangeOnRouteValues::FieldType{r});
        }
        case 2: {
            rbec_dt::DT_routeBasedResidualEnergyValues_struct r;
            r.type = rbec_dt::DT_RouteBasedEnergyContents_routeBasedResidualEnergyValues_type{key};
            return serialized(Rbec::routeBasedResidualEnergyValues::FieldType{r});
        }
        case 3: {
            rbec_dt::DT_rwmStatus_struct r;
            r.elementId = key;
            return serialized(Rbec::rwmStatus::FieldType{r});
        }
        default: {
            rbec_dt::DT_targetSocChargings_struct r;
            r.type = rbec_dt::DT_RouteBasedEnergyContents_targetSocChargings_type{key};
            return serialized(Rbec::targetSocChargings::FieldType{r});
        }
    }
}

// The newest cached sample as bytes on the wire.
template <typename Field>
Bytes newest(const Field& field) {
    // Empty bytes stand for an empty cache. They can't be mistaken for a keyed() value, which has
    // at least its length fields, so a comparison made too early fails rather than passes.
    const auto cached = field.get_cached_samples();
    return cached.empty() ? Bytes{} : serialized(*cached.back());
}

// subscribe_updating with one more counter in `calls`.
template <typename Field>
void subscribe_counted(Field& field, std::vector<std::unique_ptr<Calls>>& calls) {
    // The counter lives on the heap, so its address holds when the vector grows while earlier
    // handlers still count in theirs.
    subscribe_updating(field, *calls.emplace_back(std::make_unique<Calls>()));
}

TEST(RouteBasedEnergyContents, RangeOnRouteValuesExampleOnTheWireAndInItsTrace) {
    // Sixteen bytes follow the first length and twelve the second: two members of a 2-byte tag and
    // a 4-byte value. Tag 0x2000 carries type 1, tag 0x2001 carries 0x012C, which is 300.
    const Bytes example = {0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 1, 0x20, 0x01, 0, 0, 1, 0x2C};
    rbec_dt::DT_rangeOnRouteValues_struct r;
    r.type = rbec_dt::DT_RouteBasedEnergyContents_rangeOnRouteValues_type{1};
    r.value = 300;
    EXPECT_EQ(serialized(Rbec::rangeOnRouteValues::FieldType{r}), example);

    ara::log::testing::LogCapture capture;
    Calls calls;
    RbecOffered a("rbec-example");
    auto& field = a.proxy->rangeOnRouteValues;
    subscribe_updating(field, calls);
    a.provider->notify(1, example);
    ASSERT_TRUE(calls.wait(1));
    const auto cached = field.get_cached_samples();
    ASSERT_EQ(cached.size(), 1U);
    ASSERT_EQ(cached[0]->size(), 1U);
    EXPECT_EQ(static_cast<std::uint32_t>(*cached[0]->at(0).type), 1U);
    EXPECT_EQ(*cached[0]->at(0).value, 300U);
    // Wire type 2 with data ids 0 and 1 in the trace are the two parts of tags 0x2000 and 0x2001,
    // and event id 1 is the index given to notify.
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Event_update_rx",)" + rbec_ids("rbec-example") +
                                R"(,"4_event_id":1},"2_data":{"1_vector":[{"1_1WireType":2,"1_2DataID":0,)"
                                R"("1_3optional":1,"2_1WireType":2,"2_2DataID":1,"2_3optional":300}]}})",
                            "CBND"),
              1U);
}

TEST(RouteBasedEnergyContents, ThePortComesFirstAndEachEventReachesItsOwnField) {
    // The capture has to exist before the proxy, or the construction text would be missed.
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    std::vector<std::unique_ptr<Calls>> calls;  // outlives the proxy, whose handlers count in it
    RbecOffered a("rbec-order");
    const auto texts = capture.Texts("CBND");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), R"({"1_incident":{"1_id":"Service_proxy_constructed",)" + rbec_ids("rbec-order") +
                                 R"(,"4_struct4bytes":"1","5_utf8simple":"1"}})");
    for_each_field(*a.proxy, [&](auto& field, int k) {
        EXPECT_EQ(field.get_impl().notify.get_event().get_index(), k);
        subscribe_counted(field, calls);
    });
    // Keys 10 to 14 differ per field, so a sample that reached a neighbour would show by its key.
    for (int k = 0; k < 5; ++k) a.provider->notify(static_cast<std::uint16_t>(k), keyed(k, 10 + k));
    for_each_field(*a.proxy, [&](auto& field, int k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(calls[k]->wait(1));
        EXPECT_EQ(newest(field), keyed(k, 10 + k));
    });
}

TEST(RouteBasedEnergyContents, ASecondProxyOfTheInstanceSharesItsFiveEvents) {
    std::vector<std::unique_ptr<Calls>> calls;
    RbecOffered a("rbec-share");
    RbecProxy second(a.handle);
    const auto same = [](auto& x, auto& y) {
        return &x.get_impl().notify.get_event() == &y.get_impl().notify.get_event();
    };
    EXPECT_TRUE(same(a.proxy->destinations, second.destinations));
    EXPECT_TRUE(same(a.proxy->rangeOnRouteValues, second.rangeOnRouteValues));
    EXPECT_TRUE(same(a.proxy->routeBasedResidualEnergyValues, second.routeBasedResidualEnergyValues));
    EXPECT_TRUE(same(a.proxy->rwmStatus, second.rwmStatus));
    EXPECT_TRUE(same(a.proxy->targetSocChargings, second.targetSocChargings));
    for_each_field(*a.proxy, [&](auto& field, int) { subscribe_counted(field, calls); });
    // Counters 0 to 4 belong to the first proxy and 5 to 9 to the second, which is why the wait
    // below uses 5 + k.
    for_each_field(second, [&](auto& field, int) { subscribe_counted(field, calls); });
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(a.provider->subscribers(static_cast<std::uint16_t>(k)), 1U) << "one subscription per event";
        a.provider->notify(static_cast<std::uint16_t>(k), keyed(k, 20 + k));
    }
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(calls[k]->wait(1)) << k;
        EXPECT_TRUE(calls[5 + k]->wait(1)) << k;
    }
}

// The fields go in reverse order, each unsubscribed and drained before the next: while the
// handler of rangeOnRouteValues runs, the three fields after it are gone and destinations is
// still subscribed.
TEST(RouteBasedEnergyContents, TheProxyGoesFromTargetSocChargingsToDestinations) {
    std::vector<std::unique_ptr<Calls>> calls;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    RbecOffered a("rbec-teardown");
    for_each_field(*a.proxy, [&](auto& field, int) { subscribe_counted(field, calls); });
    // This handler may run once: a second entered.set_value() would throw, so the test sends a
    // single sample to index 1.
    a.proxy->rangeOnRouteValues.set_receive_handler([&] {
        entered.set_value();
        released.wait();
    });
    // Without this wait, a count of zero further down could also mean that a subscription had not
    // been made yet.
    for (std::uint16_t k = 0; k < 5; ++k) ASSERT_TRUE(Eventually([&] { return a.provider->subscribers(k) == 1U; }));
    a.provider->notify(1, keyed(1, 1));
    entered.get_future().wait();
    std::atomic<bool> gone{false};
    // reset() blocks until the running handler returns, and that handler waits for release, which
    // this thread sets. Called here directly, it would never come back.
    std::thread destroyer([&] {
        a.proxy.reset();
        gone = true;
    });
    // From here to join() the checks are EXPECT, not ASSERT: an early return would destroy a
    // joinable std::thread, which ends the process. Index 1 counts among the zeros, as its field
    // unsubscribes before it waits for its handler.
    EXPECT_TRUE(Eventually([&] {
        return a.provider->subscribers(4) + a.provider->subscribers(3) + a.provider->subscribers(2) +
                   a.provider->subscribers(1) ==
               0U;
    }));
    // Gives a teardown that does not wait the time to reach destinations; without the pause the
    // next two checks could pass too early.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.provider->subscribers(0), 1U) << "destinations waits for the running handler";
    EXPECT_FALSE(gone);
    release.set_value();
    destroyer.join();
    EXPECT_EQ(a.provider->subscribers(0), 0U);
}

TEST(RouteBasedEnergyContents, WhenTheReceiveHandlerIsCalled) {
    Calls calls;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    RbecOffered a("rbec-timing");
    auto& field = a.proxy->targetSocChargings;
    a.provider->notify(4, keyed(4, 1));  // held by the provider, sent at subscription
    field.subscribe(1, 1);
    // The held sample must have arrived before the handler is set, or it could trigger the call
    // that the test expects not to happen.
    ASSERT_TRUE(Eventually([&] { return field.get_impl().notify.get_event().end_index() == 1; }));
    field.set_receive_handler([&] {
        calls.add();
        // The first call blocks, and a later one would still be counted; the guard also keeps the
        // promise from being set twice.
        if (calls.count() == 1) {
            entered.set_value();
            released.wait();
        }
        field.update({});
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.count(), 0) << "a handler set after the subscription waits for the next sample";
    a.provider->notify(4, keyed(4, 2));
    entered.get_future().wait();
    a.provider->notify(4, keyed(4, 3));  // before the running handler's update: taken by it
    a.provider->notify(4, keyed(4, 4));
    // Four is the held sample plus the three notified since. They must be in before the release,
    // so that the single update finds them together.
    ASSERT_TRUE(Eventually([&] { return field.get_impl().notify.get_event().end_index() == 4; }));
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return newest(field) == keyed(4, 4); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.count(), 1) << "no further call";
}

}  // namespace
