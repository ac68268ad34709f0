// The search for instances of a consumed service: answers on the search's strand, traces, the end
// of a search, and a search that starts while an instance is withdrawn.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "ara/log/testing.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
using ara::log::LogLevel;

// Two services of their own, whose search ids no other test draws.
struct Id_probe {
    static constexpr const char* service_id = "tsro::test::idprobe::IdProbe";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0;
};
struct Other_id_probe {
    static constexpr const char* service_id = "tsro::test::idprobe::OtherIdProbe";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0;
};

// Each service counts its own: a search of another service in between takes none of its ids,
// whatever searches ran before.
TEST(ProxyDiscovery, SearchIdsCountPerService) {
    using Probe = ara::com::internal::proxy::Proxy<Id_probe>;
    using Other = ara::com::internal::proxy::Proxy<Other_id_probe>;
    const auto any = ox::com::runtime::Instance_id("*");
    auto first = Probe::StartFindService([](auto) {}, any);
    auto other = Other::StartFindService([](auto) {}, any);
    auto second = Probe::StartFindService([](auto) {}, any);
    EXPECT_EQ(second.id, first.id + 1);
    Probe::StopFindService(first);
    Other::StopFindService(other);
    Probe::StopFindService(second);
}

TEST(ProxyDiscovery, AnswersFollowTheOffersInOrderAndEndEmpty) {
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    auto one = provider("order-1");
    auto two = provider("order-2");
    Search search;
    one->offer();
    auto answer = search.answer(1);
    ASSERT_EQ(answer.size(), 1U);
    EXPECT_EQ(answer[0].get_instance_id().to_string(), "order-1");
    two->offer();
    answer = search.answer(2);
    ASSERT_EQ(answer.size(), 2U);
    EXPECT_EQ(answer[1].get_instance_id().to_string(), "order-2");
    one->stop_offer();
    two->stop_offer();
    EXPECT_EQ(search.answer(3).size(), 1U);
    EXPECT_TRUE(search.answer(4).empty()) << "the loss of the last instance is an empty answer";
    const auto before = answer[0];
    one->offer();
    answer = search.answer(5);
    ASSERT_EQ(answer.size(), 1U);
    EXPECT_FALSE(answer[0] == before) << "an offer that returns is a new handle";
    EXPECT_TRUE(answer[0] == answer[0]);
    one->stop_offer();
    search.stop();

    const auto texts = capture.Texts("ACOM");
    ASSERT_GE(texts.size(), 3U);
    EXPECT_EQ(texts.front().find(R"({"1_incident":{"1_id":"Find_service_start","2_service_id":{"1_id":"Service_id",)"
                                 R"("string":"tsro::test::consumedsample::ConsumedSample"},"3_instance_id":)"
                                 R"({"1_id":"Instance_id","2_string":"*"}},"2_data":{"1_string":")"),
              0U)
        << texts.front();
    EXPECT_NE(texts[1].find(R"("2_data":{"1_vector":[{"1_id":"Service_handle","2_service_id":{"1_id":"Service_id",)"
                            R"("string":"tsro::test::consumedsample::ConsumedSample"},"3_instance_id":)"
                            R"({"1_id":"Instance_id","2_string":"order-1"}}]}})"),
              std::string::npos)
        << texts[1];
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Find_service_stop",)", "ACOM"), 1U);
}

TEST(ProxyDiscovery, AnInstanceIdSelectsAndAStoppedSearchHearsNothing) {
    auto wanted = provider("select-a");
    auto other = provider("select-b");
    other->offer();
    Search search("select-a");
    wanted->offer();
    const auto answer = search.answer(1);
    ASSERT_EQ(answer.size(), 1U);
    EXPECT_EQ(answer[0].get_instance_id().to_string(), "select-a");
    search.stop();
    const auto answers = search.answers();
    wanted->stop_offer();
    wanted->offer();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(search.answers(), answers);
    wanted->stop_offer();
    other->stop_offer();
}

TEST(ProxyDiscovery, AThrowingOrSlowHandlerIsTracedAndTheNextAnswerStillArrives) {
    ara::log::testing::LogCapture capture(LogLevel::kWarn);
    auto p = provider("faulty-handler");
    std::atomic<int> calls{0};
    Search search("faulty-handler", [&](const std::vector<Handle>&) {
        if (++calls == 1) throw std::runtime_error("handler fault");
        std::this_thread::sleep_for(600ms);
    });
    p->offer();
    search.answer(1);
    p->stop_offer();
    search.answer(2);
    ASSERT_TRUE(Eventually([&] { return calls == 2 && capture.Count("Find_service_handler", "ACOM") == 2; }));
    const auto texts = capture.Texts("ACOM");
    EXPECT_EQ(texts[0].find(R"({"1_incident":{"1_id":"Find_service_handler_exception",)"), 0U) << texts[0];
    EXPECT_EQ(texts[1].find(R"({"1_incident":{"1_id":"Find_service_handler_performance",)"), 0U) << texts[1];
    EXPECT_NE(texts[1].find(R"("4_time":)"), std::string::npos) << texts[1];
}

// A search that starts tells itself of the offered instances one by one: 32 instances sort before
// the victim, so that its withdrawal, on another thread after 0-1.5 ms, often falls among them.
// No round may leave the withdrawn victim listed, nor lose the subscription of a proxy that
// follows it across its offers.
TEST(ProxyDiscovery, ASearchThatMeetsAWithdrawalKeepsNoStaleOffer) {
    ara::log::testing::LogCapture quiet(LogLevel::kWarn);  // thousands of search answers traced at info
#if defined(__SANITIZE_THREAD__)
    constexpr std::uint32_t kRounds = 30;  // ten times slower here, so that the first rounds meet it
#else
    constexpr std::uint32_t kRounds = 300;
#endif
    std::vector<std::shared_ptr<rk::com::transport::In_process_provider>> others;
    for (int i = 0; i < 32; ++i) {
        char instance[16];
        std::snprintf(instance, sizeof(instance), "race-%02d", i);
        others.push_back(provider(instance));
    }
    auto victim = provider("race-victim");
    // Nothing stays offered for the later tests, whichever round fails: each is offered once more
    // and withdrawn, which also ends an offer that a failed round left behind.
    struct Withdrawn {
        std::vector<std::shared_ptr<rk::com::transport::In_process_provider>> all;
        ~Withdrawn() {
            for (const auto& p : all) {
                p->offer();
                p->stop_offer();
            }
        }
    } withdrawn{others};
    withdrawn.all.push_back(victim);
    victim->offer();
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint32_t latest = 0;                 // guarded by mutex
    Proxy proxy(find_handle("race-victim"));  // after what its handler uses: it waits for the handler
    proxy.tariffs.set_receive_handler([&] {
        proxy.tariffs.update({});
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& sample : proxy.tariffs.get_cached_samples()) latest = *sample->at(0).elementId;
        }
        arrived.notify_all();
    });
    proxy.tariffs.subscribe(1, 1);
    std::minstd_rand random(7);
    for (std::uint32_t round = 1; round <= kRounds; ++round) {
        // Withdrawn at the end of each round: the search meets them as new offers.
        for (const auto& p : others) p->offer();
        const auto delay = std::chrono::microseconds(random() % 1500);
        std::thread withdraw([&] {
            std::this_thread::sleep_for(delay);
            victim->stop_offer();
        });
        { Search racing; }
        withdraw.join();
        {
            Search fresh;
            for (const auto& handle : fresh.answer(1)) {
                ASSERT_NE(handle.get_instance_id().to_string(), "race-victim") << "round " << round;
            }
        }
        victim->notify(kTariffsEvent, serialized(Tariffs{tariff(round)}));  // stored, sent with the offer
        victim->offer();
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return latest == round; }))
            << "round " << round << ": nothing after the offer";
        lock.unlock();
        for (const auto& p : others) p->stop_offer();
    }
}

}  // namespace
