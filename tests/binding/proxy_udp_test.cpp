// The proxy side over SOME/IP on ::1: the client transport against a small offering peer in
// this process (ephemeral ports only).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "ara/log/testing.h"
#include "os/os_call.h"
#include "rk/com/cpp_binding/proxy/client_port.h"
#include "rk/com/transport/someip_client_transport.h"
#include "tests/binding/offering_peer.h"
#include "tests/binding/proxy_test_support.h"
#include "tests/common/someip_sd.h"

namespace {

using namespace proxy_test;
using ox::com::Future_status;
using rk::com::transport::Someip_client_settings;
using rk::com::transport::Someip_client_transport;
constexpr std::uint16_t kTariffsGroup = 0x0002;
constexpr std::uint16_t kTariffsEventId = 0x8002;

class ProxyUdp : public ::testing::Test {
protected:
    void SetUp() override {
        // A reply on a loaded machine can take longer than the runtime's 2 s, which would read as
        // the runtime's "no reply"; no test here waits for that.
        timeout = rk::com::cpp_binding::proxy::Client_port::call_timeout_ms.exchange(10000);
        peer = std::make_unique<Offering_peer>(kSampleServiceId, std::vector<std::uint16_t>{1}, offer_ttl());
        Someip_client_settings settings;
        settings.sd_port = peer->sd_port();
        settings.subscription_ttl_s = 2;
        transport = std::make_unique<Someip_client_transport>(
            rk::com::runtime::Component_singleton::get_service_finder(), settings, kSampleDeployment);
        ASSERT_TRUE(transport->start());
        search = std::make_unique<Search>("*");
    }
    void TearDown() override {
        proxy.reset();
        search.reset();
        transport.reset();
        peer.reset();
        rk::com::cpp_binding::proxy::Client_port::call_timeout_ms = timeout;
    }
    // The peer's offer TTL in seconds.
    virtual std::uint32_t offer_ttl() const { return 3; }
    // The next answer of the search.
    std::vector<Handle> next_answer() { return search->answer(++answers); }
    // A proxy of the first instance found, subscribed to `tariffs` with a handler that updates
    // its cache and counts; the peer has its subscription.
    void subscribed_proxy() {
        handles = next_answer();
        ASSERT_EQ(handles.size(), 1U);
        proxy = std::make_unique<Proxy>(handles[0]);
        proxy->tariffs.set_receive_handler([this, raw = proxy.get()] {
            raw->tariffs.update({});
            calls.add();
        });
        proxy->tariffs.subscribe(1, 1);
        ASSERT_TRUE(Eventually([&] { return peer->subscribers(kTariffsGroup) == 1U; }));
    }

    Calls calls;
    std::vector<Handle> handles;
    std::unique_ptr<Proxy> proxy;
    std::unique_ptr<Offering_peer> peer;
    std::unique_ptr<Someip_client_transport> transport;
    std::unique_ptr<Search> search;
    std::size_t answers{0};
    std::chrono::milliseconds::rep timeout{0};
};

// Offers that end soon, for the tests of their renewal and expiry.
class ProxyUdpShortOffer : public ProxyUdp {
protected:
    std::uint32_t offer_ttl() const override { return 2; }
};

TEST_F(ProxyUdp, FindsAnyInstanceReceivesDecodedValuesAndSets) {
    const auto found = next_answer();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].get_instance_id().to_string(), "0x0001");
    Tariffs received;
    std::mutex mutex;
    Proxy sample(found[0]);
    sample.tariffs.set_receive_handler([&] {
        sample.tariffs.update({});
        {
            std::lock_guard<std::mutex> lock(mutex);
            received = *sample.tariffs.get_cached_samples().at(0);
        }
        calls.add();
    });
    sample.tariffs.subscribe(1, 1);
    ASSERT_TRUE(Eventually([&] { return peer->subscribers(kTariffsGroup) == 1U; }));
    Tariff t = tariff(42);
    t.duration = std::vector<std::uint32_t>{1, 2, 3};
    t.text16 = "udp";
    ASSERT_EQ(peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{t})), 1U);
    ASSERT_TRUE(calls.wait(1));
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(received.size(), 1U);
        EXPECT_EQ(*received[0].elementId, 42U);
        EXPECT_EQ(*received[0].text16, "udp");
    }

    Guard g;
    g.info = 7;
    auto echoed = sample.guards.Set(Guards{g});
    ASSERT_EQ(echoed.wait_for(10s), Future_status::ready);
    EXPECT_EQ(*echoed.get().at(0).info, 7);
    peer->set_reply(Offering_peer::Reply::error, 0x82);  // the runtime's "no reply" is not the peer's to give
    auto refused = sample.guards.Set(Guards{});
    ASSERT_EQ(refused.wait_for(10s), Future_status::ready);
    try {
        refused.get();
        ADD_FAILURE() << "no exception";
    } catch (const rk::com::Transport_exception& e) {
        EXPECT_EQ(e.error_code(), 0x8A);
    }
    peer->set_reply(Offering_peer::Reply::error, 0x00);  // an ERROR that says E_OK is no success
    auto odd = sample.guards.Set(Guards{});
    ASSERT_EQ(odd.wait_for(10s), Future_status::ready);
    try {
        odd.get();
        ADD_FAILURE() << "no exception";
    } catch (const rk::com::Transport_exception& e) {
        EXPECT_EQ(e.error_code(), 0x8A);
    }
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].header.method_id, 0x0101);
    EXPECT_EQ(requests[0].payload, (Bytes{0, 0, 0, 8, 0, 0, 0, 4, 0x10, 0x02, 0, 7}));
    EXPECT_NE(requests[0].header.session_id, requests[1].header.session_id);
}

TEST_F(ProxyUdp, StopOfferGivesAnEmptyAnswerAndARenewedOfferBringsTheSubscriptionBack) {
    subscribed_proxy();
    peer->set_reply(Offering_peer::Reply::none);
    auto pending = proxy->guards.Set(Guards{});
    ASSERT_TRUE(peer->wait_requests(1, 10s));

    peer->stop_offer();
    EXPECT_TRUE(next_answer().empty());
    ASSERT_EQ(pending.wait_for(10s), Future_status::ready) << "the call ends with the offer";
    EXPECT_THROW(pending.get(), rk::com::Service_not_available_exception);
    EXPECT_THROW(proxy->guards.Set(Guards{}), rk::com::Service_not_available_exception);

    peer->offer_again();
    const auto again = next_answer();
    ASSERT_EQ(again.size(), 1U);
    EXPECT_FALSE(again[0] == handles[0]);
    ASSERT_TRUE(Eventually([&] { return peer->subscribers(kTariffsGroup) == 1U; })) << "subscribed again";
    ASSERT_TRUE(Eventually(
        [&] { return peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(1)})) && calls.count(); }));
}

// A provider killed and started again within its offer's TTL, from the same endpoints: its first
// message (session 1, the reboot flag) ends its earlier life's offer as a loss, the call in progress
// with it, and its new offer is found anew: a new handle, its field subscribed again.
TEST_F(ProxyUdp, AProvidersRestartEndsItsEarlierOfferAndItsNewOneIsFoundAnew) {
    subscribed_proxy();
    peer->set_reply(Offering_peer::Reply::none);
    auto pending = proxy->guards.Set(Guards{});
    ASSERT_TRUE(peer->wait_requests(1, 10s));

    peer->restart();
    EXPECT_TRUE(next_answer().empty()) << "the earlier life's offer lost";
    ASSERT_EQ(pending.wait_for(10s), Future_status::ready) << "its call ends with it";
    EXPECT_THROW(pending.get(), rk::com::Service_not_available_exception);
    const auto again = next_answer();
    ASSERT_EQ(again.size(), 1U);
    EXPECT_FALSE(again[0] == handles[0]);
    ASSERT_TRUE(Eventually([&] { return peer->subscribers(kTariffsGroup) == 1U; })) << "subscribed anew";
    ASSERT_TRUE(Eventually(
        [&] { return peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(2)})) && calls.count(); }));
    EXPECT_EQ(transport->counters().provider_restarts.load(), 1U);
}

// A provider that restarts and hears a renewal of its earlier life's subscription before it offers
// Acks it as a new one (with its value, which the client does not take: that Ack lost it the
// offer). Found again, the subscription is made anew (a StopSubscribe and a Subscribe), so the
// provider sends its value again, and the proxy has it.
TEST_F(ProxyUdp, AProviderThatTookARenewalAsNewAfterItsRestartSendsItsValueAgain) {
    peer->set_initial_value(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(5)}));
    subscribed_proxy();
    ASSERT_TRUE(calls.wait(1)) << "its first value";
    peer->restart(false);
    EXPECT_TRUE(next_answer().empty()) << "lost at the Ack of the renewal";
    EXPECT_EQ(next_answer().size(), 1U);
    EXPECT_TRUE(calls.wait(2)) << "its value again";
}

TEST_F(ProxyUdpShortOffer, ASilentProviderExpiresAndSubscriptionsAreRenewed) {
    subscribed_proxy();
    ASSERT_TRUE(Eventually([&] { return peer->subscribe_entries() >= 3U; }, 4s)) << "renewed at half its TTL";
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(search->answers(), 1U) << "the live provider's offer is renewed";
    peer->go_silent();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(next_answer().empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms) << "after the offer's TTL of 2 s";
}

TEST_F(ProxyUdpShortOffer, AProxyFollowsItsInstanceWhenTheSearchHasEnded) {
    subscribed_proxy();
    search->stop();
    std::this_thread::sleep_for(2500ms);  // beyond the offer's TTL: it is renewed all the same
    auto echoed = proxy->guards.Set(Guards{});
    ASSERT_EQ(echoed.wait_for(10s), Future_status::ready);
    EXPECT_NO_THROW(echoed.get());
    ASSERT_TRUE(Eventually(
        [&] { return peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(3)})) && calls.count(); }));
}

TEST_F(ProxyUdp, InputFromOtherEndpointsIsDroppedAndCounted) {
    subscribed_proxy();
    rk::com::transport::Udp_socket stranger;
    ASSERT_TRUE(stranger.open("::1", 0));
    peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(9)}), &stranger);
    ASSERT_TRUE(Eventually([&] { return transport->counters().foreign >= 1U; }));
    const auto local = rk::com::transport::make_address("::1", transport->local_port());
    stranger.send_to(Bytes{1, 2, 3}, local);
    ASSERT_TRUE(Eventually([&] { return transport->counters().malformed >= 1U; }));
    peer->notify(kTariffsGroup, kTariffsEventId, Bytes{0xFF});  // undecodable: traced, not stored
    peer->notify(kTariffsGroup, kTariffsEventId, serialized(Tariffs{tariff(10)}));
    ASSERT_TRUE(calls.wait(1));
    EXPECT_EQ(calls.count(), 1);
    EXPECT_EQ(*proxy->tariffs.get_cached_samples().at(0)->at(0).elementId, 10U);
}

// Offers fed straight to the transport (no thread): from which SD endpoints they are taken, and
// how a flapping provider's offers wait for the gap after a loss.
class ProxyUdpOffers : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint16_t kProviderPort = 40501;

    void start(Someip_client_settings settings) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            found = 0;
            instances.clear();
        }
        transport = std::make_unique<Someip_client_transport>(finder, settings, kSampleDeployment);
        transport->search_started(std::string(kSampleDeployment[0].service_id_text));
        search = finder->find(
            [this](std::vector<ox::com::runtime::Service_handle> handles) {
                std::lock_guard<std::mutex> lock(mutex);
                found = handles.size();
                instances.clear();
                for (const auto& handle : handles) instances.push_back(handle.instance_id().to_string());
                return true;
            },
            std::string(kSampleDeployment[0].service_id_text), ox::com::runtime::Instance_id("*"));
    }
    void TearDown() override {
        search.reset();
        transport.reset();
    }
    // An OfferService (ttl > 0) or StopOffer of instance 1 from `from`, naming a service endpoint.
    void sd(const char* address, std::uint16_t port, std::uint32_t ttl, std::uint16_t instance = 1) {
        sd(address, port, std::vector<std::uint32_t>{ttl}, instance);
    }
    // Such entries in one datagram, in the order of their TTLs.
    void sd(const char* address, std::uint16_t port, const std::vector<std::uint32_t>& ttls,
            std::uint16_t instance = 1) {
        std::vector<test_common::SdEntryAt> entries;
        for (const auto ttl : ttls) {
            entries.push_back(
                {test_common::OfferEntry(kSampleServiceId, ttl, instance), test_common::EndpointOption("::1", 40999)});
        }
        transport->handle_datagram(test_common::SdDatagram(test_common::SdMessage(entries), ++session),
                                   rk::com::transport::make_address(address, port));
    }
    // An offer of instance 1 from [::1]:port in an SD message of that session id, with or without
    // the reboot flag.
    void offer_at(std::uint16_t port, std::uint16_t sessionId, bool reboot, std::uint32_t ttl) {
        auto m = test_common::SdMessage(
            {{test_common::OfferEntry(kSampleServiceId, ttl, 1), test_common::EndpointOption("::1", 40999)}});
        if (!reboot) m.flags = rk::com::someip::sd_flag_unicast;
        transport->handle_datagram(test_common::SdDatagram(m, sessionId),
                                   rk::com::transport::make_address("::1", port));
    }
    // The instance ids of the search's last answer.
    std::vector<std::string> answered() {
        std::lock_guard<std::mutex> lock(mutex);
        return instances;
    }
    // Instances in the search's last answer, once the finder's strand has handed it on.
    std::size_t offered(std::size_t expected) {
        Eventually([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return found == expected;
        });
        std::lock_guard<std::mutex> lock(mutex);
        return found;
    }

    std::shared_ptr<ox::com::runtime::Service_finder> finder =
        rk::com::runtime::Component_singleton::get_service_finder();
    std::unique_ptr<Someip_client_transport> transport;
    std::shared_ptr<ox::com::runtime::Service_finder::Subscription_handle> search;
    std::mutex mutex;
    std::size_t found{0};                // guarded by mutex
    std::vector<std::string> instances;  // guarded by mutex
    std::uint16_t session{0};
};

TEST_F(ProxyUdpOffers, OffersAndStopOffersAreTakenOnlyFromTheProvidersSdEndpoints) {
    struct Case {
        const char* name;
        std::vector<Someip_client_settings::Sd_endpoint> providers;  // empty: the one SD endpoint
        const char* address;
        std::uint16_t port;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"the SD endpoint", {}, "::1", kProviderPort, true},
        {"another port of its host", {}, "::1", kProviderPort + 1, false},
        {"another address, the same port", {}, "fd00::2", kProviderPort, false},
        {"a listed provider", {{"::1", 40600}, {"fd00::2", 40601}}, "fd00::2", 40601, true},
        {"the SD endpoint when not listed", {{"::1", 40600}}, "::1", kProviderPort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Someip_client_settings settings;
        settings.sd_port = kProviderPort;
        settings.provider_sd_endpoints = c.providers;
        start(settings);
        sd(c.address, c.port, 3);
        EXPECT_EQ(transport->counters().not_a_provider.load(), c.taken ? 0U : 1U);
        std::this_thread::sleep_for(50ms);  // an answer would be on its way by now
        EXPECT_EQ(offered(c.taken ? 1U : 0U), c.taken ? 1U : 0U);
        search.reset();
        transport.reset();
    }
}

TEST_F(ProxyUdpOffers, AStrangersStopOfferLeavesTheProvidersOfferAlone) {
    Someip_client_settings settings;
    settings.sd_port = kProviderPort;
    start(settings);
    sd("::1", kProviderPort, 3);
    ASSERT_EQ(offered(1), 1U);
    sd("::1", kProviderPort + 1, 0);
    sd("fd00::2", kProviderPort, 0);
    EXPECT_EQ(transport->counters().not_a_provider.load(), 2U);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(offered(1), 1U);
}

TEST_F(ProxyUdpOffers, AnOfferSoonAfterALossWaitsForTheGapAndTheProvidersLastWordHolds) {
    Someip_client_settings settings;
    settings.sd_port = kProviderPort;
    settings.min_offer_gap_ms = 60000;  // far beyond the test's run: only run_timers ends it
    start(settings);
    constexpr std::uint32_t kForever = 0xFFFFFF;  // offers that outlive the moved-on timers
    sd("::1", kProviderPort, kForever);
    ASSERT_EQ(offered(1), 1U);
    sd("::1", kProviderPort, 0);
    ASSERT_EQ(offered(0), 0U);
    for (int flap = 0; flap < 5; ++flap) {
        sd("::1", kProviderPort, kForever);
        sd("::1", kProviderPort, 0);
    }
    sd("::1", kProviderPort, kForever);
    sd("::1", kProviderPort, kForever, 2);  // another instance of the service waits too
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(offered(0), 0U) << "held within the gap";
    transport->run_timers(Clock::now() + 61s);
    EXPECT_EQ(offered(2), 2U) << "the last word, offers, once the gap has passed";
    sd("::1", kProviderPort, 0, 2);
    ASSERT_EQ(offered(1), 1U);

    // Lost again, then a StopOffer last: nothing is taken at the end of the gap.
    sd("::1", kProviderPort, 0);
    ASSERT_EQ(offered(0), 0U);
    sd("::1", kProviderPort, kForever);
    sd("::1", kProviderPort, 0);
    transport->run_timers(Clock::now() + 61s);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(offered(0), 0U);
}

// Which of a provider's SD messages tell its restart: the reboot flag with a session id not above
// its last, or set again after it was cleared. Its session ids' wrap (the flag cleared) is none, and
// another provider's restart leaves this one's offer alone.
TEST_F(ProxyUdpOffers, AProvidersRestartIsTheRebootFlagWithASessionNotAboveItsLast) {
    constexpr std::uint16_t kOther = kProviderPort + 1;
    struct Message {
        std::uint16_t port;
        std::uint16_t session;
        bool reboot;
    };
    struct Case {
        const char* name;
        std::vector<Message> then;  // after sessions 1 to 5 with the flag, from the provider
        bool lost;
    };
    const Case cases[] = {
        {"session 1 again", {{kProviderPort, 1, true}}, true},
        {"its last session again", {{kProviderPort, 5, true}}, true},
        {"the next session", {{kProviderPort, 6, true}}, false},
        {"the wrap", {{kProviderPort, 0xFFFF, true}, {kProviderPort, 1, false}, {kProviderPort, 2, false}}, false},
        {"the flag set again after it was cleared",
         {{kProviderPort, 0xFFFF, true}, {kProviderPort, 1, false}, {kProviderPort, 2, true}},
         true},
        {"another provider's restart", {{kOther, 1, true}, {kOther, 1, true}}, false},
    };
    constexpr std::uint32_t kForever = 0xFFFFFF;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Someip_client_settings settings;
        settings.provider_sd_endpoints = {{"::1", kProviderPort}, {"::1", kOther}};
        start(settings);
        for (std::uint16_t id = 1; id <= 5; ++id) offer_at(kProviderPort, id, true, kForever);
        ASSERT_EQ(offered(1), 1U);
        for (const auto& m : c.then) offer_at(m.port, m.session, m.reboot, kForever);
        EXPECT_EQ(transport->counters().provider_restarts.load(), c.lost ? 1U : 0U);
        if (c.lost) {
            EXPECT_EQ(offered(0), 0U) << "lost; its new life's offer waits for the gap";
            transport->run_timers(Clock::now() + 1s);
        }
        EXPECT_EQ(offered(1), 1U);
        search.reset();
        transport.reset();
    }
}

// The provider's StopOffer that comes once the gap has passed, before a timer pass took the offer
// that waited for it: the StopOffer is the provider's last word, not the offer.
TEST_F(ProxyUdpOffers, AStopOfferJustAfterTheGapTakesBackTheOfferThatWaited) {
    Someip_client_settings settings;
    settings.sd_port = kProviderPort;
    settings.min_offer_gap_ms = 100;
    start(settings);
    sd("::1", kProviderPort, 3);
    ASSERT_EQ(offered(1), 1U);
    sd("::1", kProviderPort, 0);
    sd("::1", kProviderPort, 3);         // waits for the gap
    std::this_thread::sleep_for(150ms);  // the gap has passed; no thread runs the timers here
    sd("::1", kProviderPort, 0);
    transport->run_timers(Clock::now());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(offered(0), 0U);
}

// A new offer once the gap has passed, and its StopOffer in the same datagram, both before a timer
// pass took the offer that waited for the gap. The new offer replaced a waiting one of its own SD
// endpoint, and the StopOffer ends them both, so that nothing is taken once the next gap has
// passed; another provider's offer, never withdrawn, is taken then.
TEST_F(ProxyUdpOffers, AStopOfferOfTheOfferThatReplacedAWaitingOneEndsBoth) {
    constexpr std::uint16_t kOther = kProviderPort + 1;
    struct Case {
        const char* name;
        std::uint16_t waiting_from;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {"the same provider", kProviderPort, {"0x0002"}},
        {"another provider", kOther, {"0x0001", "0x0002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Someip_client_settings settings;
        settings.provider_sd_endpoints = {{"::1", kProviderPort}, {"::1", kOther}};
        settings.min_offer_gap_ms = 100;
        start(settings);
        constexpr std::uint32_t kForever = 0xFFFFFF;  // a waiting offer that outlives the moved-on timers
        sd("::1", kProviderPort, kForever);
        ASSERT_EQ(offered(1), 1U);
        sd("::1", kProviderPort, 0);
        sd("::1", c.waiting_from, kForever);  // waits for the gap
        std::this_thread::sleep_for(150ms);   // the gap has passed; no thread runs the timers here
        sd("::1", kProviderPort, {kForever, 0});
        const auto now = Clock::now();
        transport->run_timers(now);
        transport->run_timers(now + 1s);  // the StopOffer's gap has passed
        // Instance 2's offer, its answer after any the timers made.
        sd("::1", kProviderPort, kForever, 2);
        ASSERT_TRUE(Eventually([&] {
            const auto ids = answered();
            return std::find(ids.begin(), ids.end(), "0x0002") != ids.end();
        }));
        auto ids = answered();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.answer);
        search.reset();
        transport.reset();
    }
}

TEST(ProxyUdpLimits, InstancesBeyondTheLimitAreDropped) {
    Offering_peer peer(kSampleServiceId, {1, 2, 3, 4, 5, 6});
    Someip_client_settings settings;
    settings.sd_port = peer.sd_port();
    settings.max_instances_per_service = 4;
    Someip_client_transport transport(rk::com::runtime::Component_singleton::get_service_finder(), settings,
                                      kSampleDeployment);
    ASSERT_TRUE(transport.start());
    Search search("*");
    ASSERT_TRUE(Eventually([&] { return transport.counters().offers_dropped >= 2U; }));
    ASSERT_TRUE(Eventually([&] { return search.answers() >= 1U && search.answer(search.answers()).size() == 4U; }));
    search.stop();
}

// The client's Subscribe is sent under its transport's lock; this sendto then holds that lock until
// the peer's Ack has reached the client's receive thread, which waits for the lock. The Ack is
// handled as soon as the subscribing thread lets go: no later report may undo its "subscribed".
ssize_t held_subscribe(int fd, const void* buffer, size_t length, int flags, const sockaddr* to, socklen_t toLength) {
    const auto sent = tsro::os::RealApi().sendto(fd, buffer, length, flags, to, toLength);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // An SD message (0xFFFF 0x8100) whose first entry is a Subscribe (0x06) with a TTL.
    const bool subscribe = length >= 40 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0x81 &&
                           bytes[3] == 0x00 && bytes[24] == 0x06 && (bytes[33] | bytes[34] | bytes[35]) != 0;
    if (subscribe) std::this_thread::sleep_for(20ms);
    return sent;
}

class ProxyUdpHeldSubscribe : public ProxyUdp {
protected:
    void SetUp() override {
        static const tsro::os::Api table = [] {
            tsro::os::Api api = tsro::os::RealApi();
            api.sendto = held_subscribe;
            return api;
        }();
        held.emplace(table);  // before any thread that uses sockets
        ProxyUdp::SetUp();
    }
    void TearDown() override {
        ProxyUdp::TearDown();
        held.reset();
    }
    std::optional<tsro::os::ScopedApi> held;
};

TEST_F(ProxyUdpHeldSubscribe, NoPendingIsHeardAfterTheAckOfASubscribe) {
    using rk::com::cpp_binding::Subscription_state;
    handles = next_answer();
    ASSERT_EQ(handles.size(), 1U);
    const auto instance = handles[0].get_service_handle().instance();
    for (int round = 1; round <= 50; ++round) {
        std::mutex mutex;
        std::vector<Subscription_state> heard;  // guarded by mutex
        const auto acked = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return std::find(heard.begin(), heard.end(), Subscription_state::subscribed) != heard.end();
        };
        auto subscription = instance->subscribe(kTariffsEvent, {}, [&](Subscription_state s) {
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back(s);
        });
        ASSERT_TRUE(Eventually(acked)) << "round " << round;
        std::this_thread::sleep_for(20ms);  // a late "pending" would be heard by now
        {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(heard.back(), Subscription_state::subscribed) << "round " << round << ": pending after the Ack";
        }
        subscription.reset();
        ASSERT_TRUE(Eventually([&] { return peer->subscribers(kTariffsGroup) == 0U; }));
    }
}

}  // namespace
