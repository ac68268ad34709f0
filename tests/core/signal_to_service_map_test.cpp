/*
 * Tests how the map builds its receivers from a roster and hands each received PDU to those
 * registered for its id. FakeReceivers write their calls to a shared CallLog, and a LogCapture
 * holds the map's own log lines, so a test compares both with the exact sequence it expects. The
 * roster tests pass their inputs and observations through the global g_run, which StartRun must
 * reset before the map is constructed.
 */
#include "core/signal_to_service_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"
#include "fake_receiver.h"

namespace {

using core_test::Call;
using core_test::CallLog;
using core_test::FakeReceiver;

// Members are destroyed in reverse order: the map goes first, while the log its receivers refer to
// and the log capture still exist.
class SignalToServiceMapTest : public ::testing::Test {
protected:
    // A reception as the receive thread makes it: under the stack mutex.
    void Receive(PduIdType id, std::vector<std::uint8_t> bytes) {
        asr::StackLock const stack;
        // The info points into the by-value `bytes`, which lives until the call has returned.
        const PduInfoType info = core_test::Info(bytes);
        sut->OnPduReceived(id, &info);
    }

    ara::log::testing::LogCapture capture;
    CallLog log;
    std::unique_ptr<SignalToServiceMap> sut = std::make_unique<SignalToServiceMap>(core_test::kNoServices);
};

// Test services in place of the process's roster. The builders are plain functions, so what they
// see goes through this one record.
struct RosterRun {
    const ara::log::testing::LogCapture* capture = nullptr;
    CallLog* log = nullptr;
    bool clientFails = false;
    std::vector<std::vector<std::string>> linesSeen;  // the map's log lines when each builder ran
    std::vector<bool> publishedSeen;                  // whether m_Me was set then
    std::weak_ptr<FakeReceiver> service;
};
RosterRun g_run;

// A fresh record for one constructor run.
void StartRun(const ara::log::testing::LogCapture& capture, CallLog& log, bool clientFails) {
    // Assigning a new record also drops the lines and flags noted by an earlier run.
    g_run = RosterRun{};
    g_run.capture = &capture;
    g_run.log = &log;
    g_run.clientFails = clientFails;
}

// Snapshots what a builder can see at its start: the lines logged so far and whether the map is
// already published.
void Note() {
    g_run.linesSeen.push_back(g_run.capture->Texts("S2SM"));
    g_run.publishedSeen.push_back(SignalToServiceMap::m_Me != nullptr);
}
void TestServices(SignalToServiceMap& map) {
    Note();
    auto service = std::make_shared<FakeReceiver>("service", std::unordered_set<PduIdType>{25}, *g_run.log);
    // Only a weak pointer is kept, so the record does not prolong the service's life and a test
    // can see when the map lets go of it.
    g_run.service = service;
    map.AddServiceToMap(std::move(service));
}
void TestClients(SignalToServiceMap& map) {
    Note();
    map.AddServiceToMap(std::make_shared<FakeReceiver>("client", std::unordered_set<PduIdType>{26}, *g_run.log));
    // Thrown after the registration, so both receivers are already in the map when its constructor
    // fails.
    if (g_run.clientFails) throw std::runtime_error("client builder failed");
}
constexpr SomeIpRoster kTestRoster{&TestServices, &TestClients};

TEST_F(SignalToServiceMapTest, ConstructorRunsTheRosterBetweenItsLinesAndPublishesItselfLast) {
    // The fixture's own map has to go first, or m_Me could still point to it when the builders
    // look.
    sut.reset();
    StartRun(capture, log, false);
    // Drops the lines of the fixture's map, so that only those of the new one are compared.
    capture.Clear();
    sut = std::make_unique<SignalToServiceMap>(kTestRoster);
    EXPECT_EQ(SignalToServiceMap::m_Me, sut.get());
    EXPECT_NE(PduReceiver::m_Logger, nullptr);
    const std::vector<std::string> setUp{"Setting up communication map"};
    const std::vector<std::string> offered{"Setting up communication map", "All SOME/IP services offered"};
    // The service builder finds one line and the client builder two: the second line is logged
    // between the two builders.
    EXPECT_EQ(g_run.linesSeen, (std::vector<std::vector<std::string>>{setUp, offered}));
    EXPECT_EQ(g_run.publishedSeen, (std::vector<bool>{false, false}));
    EXPECT_EQ(capture.Texts("S2SM"),
              (std::vector<std::string>{"Setting up communication map", "All SOME/IP services offered",
                                        "All SOME/IP services and clients are offered"}));
    // Shows that the receivers added by both builders are really reachable through their ids.
    Receive(25, {1});
    Receive(26, {1});
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"service", 25, false}, {"client", 26, false}}));
}

TEST_F(SignalToServiceMapTest, FailingBuilderLeavesTheConstructorAndReleasesWhatWasBuilt) {
    sut.reset();
    StartRun(capture, log, true);
    capture.Clear();
    // The object never comes to life, so its destructor does not run; what was built is released
    // by the unwinding of its members.
    EXPECT_THROW(SignalToServiceMap{kTestRoster}, std::runtime_error);
    EXPECT_EQ(SignalToServiceMap::m_Me, nullptr);
    // The map held the only lasting reference to the service, so an expired pointer shows that the
    // receivers were released.
    EXPECT_TRUE(g_run.service.expired());
    EXPECT_FALSE(capture.Contains("All SOME/IP services and clients are offered", "S2SM"));
}

TEST_F(SignalToServiceMapTest, ReceiversOfOneIdRunInRegistrationOrderAndSharedOnesOncePerId) {
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("a", std::unordered_set<PduIdType>{25}, log));
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("b", std::unordered_set<PduIdType>{25, 26}, log));
    Receive(25, {1});
    Receive(26, {1});
    // Id 25 reaches "a" and then "b", in the order they were added; "b" is called again for 26,
    // but only once per reception.
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"a", 25, false}, {"b", 25, false}, {"b", 26, false}}));
}

TEST_F(SignalToServiceMapTest, PdulessReceiverIsKeptAliveAndNeverCalled) {
    auto receiver = std::make_shared<FakeReceiver>("none", std::unordered_set<PduIdType>{}, log);
    std::weak_ptr<FakeReceiver> watch = receiver;
    // The move leaves the map as the only owner, so `watch` shows whether the map keeps a receiver
    // without ids.
    sut->AddServiceToMap(std::move(receiver));
    EXPECT_EQ(capture.Count("AddServiceToMap add first service", "S2SM"), 1u);
    Receive(25, {1});
    EXPECT_TRUE(log.Calls().empty());
    EXPECT_FALSE(watch.expired());
    sut.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(SignalToServiceMapTest, UnregisteredIdIsOnlyLoggedAndNullArgumentsAreRejected) {
    Receive(99, {1});
    EXPECT_EQ(capture.Count("No service for PDU  99", "S2SM"), 1u);
    sut->AddServiceToMap(nullptr);
    sut->OnPduReceived(99, nullptr);
    // Two lines, one from each call above: the null receiver and the null PDU info.
    EXPECT_EQ(capture.Count("Called with nullptr: ", "S2SM"), 2u);
}

// Small ids are looked up in a table of the registered ones, the highest ids in the map: both
// find exactly the registered ids, whatever lies between them or beyond the highest.
TEST_F(SignalToServiceMapTest, EveryRegisteredIdIsFoundAndNoOtherOneOverTheWholeIdRange) {
    // Includes both ends of the 16-bit id range, 0 and 65535, and the adjacent pair 4095 and 4096.
    const std::vector<PduIdType> registered{0, 3, 25, 4095, 4096, 65535};
    for (const PduIdType id : registered) {
        sut->AddServiceToMap(std::make_shared<FakeReceiver>("r", std::unordered_set<PduIdType>{id}, log));
    }
    // Mostly direct neighbours of registered ids, such as 24 and 26 around 25, where a lookup that
    // is off by one would hit; 5000 lies in the wide gap.
    const std::vector<PduIdType> others{1, 24, 26, 4094, 4097, 5000, 65534};
    for (const PduIdType id : others) {
        Receive(id, {1});
    }
    // Checked before any registered id is received, so a single wrong match would show.
    EXPECT_TRUE(log.Calls().empty());
    for (const PduIdType id : others) {
        EXPECT_EQ(capture.Count("No service for PDU  " + std::to_string(id), "S2SM"), 1u) << id;
    }
    std::vector<Call> expected;
    for (const PduIdType id : registered) {
        Receive(id, {1});
        expected.push_back({"r", id, false});
    }
    EXPECT_EQ(log.Calls(), expected);
}

TEST_F(SignalToServiceMapTest, CalloutForwardsToTheMapAndAlwaysReturnsOne) {
    sut->AddServiceToMap(std::make_shared<FakeReceiver>("a", std::unordered_set<PduIdType>{91}, log));
    std::vector<std::uint8_t> bytes{7};
    const PduInfoType info = core_test::Info(bytes);
    {
        asr::StackLock const stack;
        // The leading :: selects the global callout, not a member of the map.
        EXPECT_EQ(::OnPduReceived(91, &info), 1);
        EXPECT_EQ(::OnPduReceived(91, nullptr), 1);
    }
    // One entry for two callouts: the null info returned 1 as well but reached no receiver.
    EXPECT_EQ(log.Calls(), (std::vector<Call>{{"a", 91, false}}));
    sut.reset();
    EXPECT_EQ(::OnPduReceived(91, &info), 1);  // no map: ignored
}

}  // namespace
