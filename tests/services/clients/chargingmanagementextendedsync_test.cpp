// The ChargingManagementExtendedSync client against an in-process provider: its three notified
// fields into Tx I-PDUs 1, 8 and 12 to 15, its two Set fields from Rx I-PDUs 74, 76, 77, 92 and
// 96, and Tx I-PDU 1 shared with the RouteBasedEnergyContents client.
#include <gtest/gtest.h>

#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync_proxy.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"
#include "services/clients/someip_clients.h"
#include "tests/services/clients/client_test_support.h"

namespace {

using namespace client_test;
namespace cmes = nkt::services::chargingmanagementextendedsync;
namespace dt = cmes::datatypes;
using Profiles = dt::DT_activeChargingProfiles_struct;
using Timers = dt::DT_nextChargingTimers_struct;
using Preferred = dt::DT_preferredChargingTimes_struct;
using Modes = dt::DT_chargeModes_struct;
using Estimates = dt::DT_estimatedTimesAndInfos_struct;
// Drives the client in both directions over a scripted Com. Notifications from the in-process
// provider are checked as the raw values written into transmit signals, and scripted receive
// signals followed by Receive are checked as the serialized Set requests that the provider
// recorded. Deliver returns once the awaited log line has appeared and the stack mutex was free,
// so a Sent after it reads finished writes. The last test runs a second client on the same Com to
// show when a shared I-PDU is switched off. The enumerators are event indices for notify and
// subscribers.
enum Event : std::uint16_t { kProfiles = 0, kTimers = 3, kPreferred = 4 };
// Method indices, counted apart from the events: 4 is kPreferred as an event and kEstimatesSet as
// a method.
constexpr std::uint16_t kModesSet = 2;
constexpr std::uint16_t kEstimatesSet = 4;

// Leaves minSoc unset so that its default can be checked. The range of 70000 is above what 16 bits
// hold and comes out as 70000 - 65536 = 4464.
Profiles Profile(std::uint32_t targetSoc, std::uint32_t selection) {
    Profiles p;
    p.elementId = 1U;
    p.isOwnCurrentUsed = true;
    p.targetSoc = targetSoc;
    p.targetRange = 70000U;
    p.lastCustomerChargeModeSelection =
        dt::DT_ChargingManagementExtendedSync_activeChargingProfiles_lastCustomerChargeModeSelection{selection};
    p.generalAvailableHomeStorageCharging = true;
    return p;
}
// Sets only the key, the activation and the start hour; what the record leaves absent has to reach
// its signals as defaults.
Preferred Pref(std::uint32_t key, std::uint32_t startHour) {
    Preferred p;
    p.elementId = key;
    p.isActivated = true;
    p.startHour = startHour;
    return p;
}

class ChargingManagementExtendedSyncTest
    : public ClientFixture<cmes::ChargingManagementExtendedSync, &client_services::MakeChargingManagementExtendedSync> {
protected:
    ChargingManagementExtendedSyncTest() : ClientFixture("cmes") {}
};

TEST_F(ChargingManagementExtendedSyncTest, FieldsIntoTheirSignals) {
    EXPECT_EQ(m_Client->GetRxPdus(), (std::unordered_set<PduIdType>{74, 76, 77, 92, 96, kNoRxPduId}));
    Start();
    EXPECT_EQ(m_Client->ClientName(), "ChargingManagementExtendedSyncProxy]");
    // The first row passes unchanged. In the second, 300 keeps its low eight bits (300 - 256 =
    // 44), while selection 9 becomes 7, which is not truncation: the low three bits of 9 would
    // give 1.
    const std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint64_t> rows[] = {{80, 3, 80, 3},
                                                                                           {300, 9, 44, 7}};
    for (const auto& [soc, selection, socRaw, selectionRaw] : rows) {
        // The blank after the 9 ends the number, so lines for signals such as 90 or 93 do not
        // count.
        Deliver(kProfiles, std::vector<Profiles>{Profile(soc, selection)}, "SoSi - Send Signal  9 ");
        EXPECT_EQ(Sent(65), socRaw);
        EXPECT_EQ(Sent(4), selectionRaw);
    }
    EXPECT_EQ(Sent(78), 1U);
    EXPECT_EQ(Sent(64), 4464U);
    EXPECT_EQ(Sent(69), 126U) << "absent minSoc";
    EXPECT_EQ(Sent(9), 1U);
    Timers timers;
    timers.elementId = 1U;
    timers.nextChargingTimerYear = 2031U;
    Deliver(kTimers, std::vector<Timers>{timers}, "SoSi - Send Signal  40 ");
    EXPECT_EQ(Sent(40), 2031U);
    EXPECT_EQ(Sent(71), 2U) << "absent isClimatingNeeded";
    // Keys 1 to 4 have signals and key 5 has none. The records come out of key order, and each
    // start hour equals its key, so a record matched by position instead of by key would put a
    // wrong hour into a signal. The awaited line is the one for key 5.
    Deliver(kPreferred, std::vector<Preferred>{Pref(4, 4), Pref(1, 1), Pref(3, 3), Pref(2, 2), Pref(5, 5)},
            "No COM signals mapped to key property");
    const std::pair<Com_SignalIdType, std::uint64_t> starts[] = {{72, 1}, {80, 2}, {85, 3}, {90, 4}};
    for (const auto& [sig, hour] : starts) {
        EXPECT_EQ(Sent(sig), hour) << sig;
    }
    EXPECT_EQ(Sent(94), 1U);
    // No record sets the member behind this signal; 63 is also the init value written on loss.
    EXPECT_EQ(Sent(93), 63U);
}

TEST_F(ChargingManagementExtendedSyncTest, SetFieldsFromTheirPdus) {
    Start();
    // Once the provider counts a subscriber the client has found the service, so the receptions
    // below meet a connected client.
    ASSERT_TRUE(Eventually([&] { return m_Provider->subscribers(kProfiles) == 1U; }));
    scripted_com::Set<std::uint8_t>(685, 40);
    scripted_com::Set<std::uint8_t>(684, 2);
    // Scripted before I-PDU 76 is received, yet it shows only in the second record: a signal is
    // taken over when its own I-PDU arrives.
    scripted_com::Set<std::uint8_t>(693, 1);
    Receive(*m_Client, 76);
    // Lists just the members that I-PDU 76 supplies. Those with no scripted signal are present as
    // false, which serializes differently from an absent member.
    Modes first;
    first.elementId = 1U;
    first.chargeBcamThreshold = 40U;
    first.isBcamActivated = false;
    first.isBcamResetActivated = false;
    first.actualAvailableImmediateCharging = false;
    first.actualAvailableTimerCharging = false;
    first.actualAvailableTimerChargingClimatization = false;
    first.setCustomerChargeModeSelection =
        dt::DT_ChargingManagementExtendedSync_chargeModes_setCustomerChargeModeSelection{2};
    // Comparing the whole list also proves that this reception caused exactly one Set.
    ASSERT_TRUE(Eventually(
        [&] { return Calls(*m_Provider, kModesSet) == std::vector<Bytes>{serialized(std::vector<Modes>{first})}; }));
    // Rx I-PDU 77 completes the record.
    Receive(*m_Client, 77);
    // The second Set repeats the members from I-PDU 76 and adds those from 77, so the client keeps
    // one record and completes it across receptions.
    Modes both = first;
    both.actualAvailablePreferredChargingTimes = true;
    both.actualAvailableOnlyOwnCurrent = false;
    both.actualAvailableImmediateDischarging = false;
    both.actualAvailableHomeStorageCharging = false;
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kModesSet).size() == 2U; }));
    EXPECT_EQ(Calls(*m_Provider, kModesSet)[1], serialized(std::vector<Modes>{both}));

    // The only scripted signal of this record: the year goes through as 2030 without an offset,
    // and the other members are sent as 0 or false rather than left out.
    scripted_com::Set<std::uint16_t>(668, 2030);
    Receive(*m_Client, 74);
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kEstimatesSet).size() == 1U; }));
    const Bytes request = Calls(*m_Provider, kEstimatesSet)[0];
    Estimates expected;
    expected.elementId = 1U;
    expected.isEstimatedStartTimeRelevant = false;
    expected.estimatedStartTimeYear = 2030U;
    expected.estimatedStartTimeMonth = 0U;
    expected.estimatedStartTimeDay = 0U;
    expected.estimatedStartTimeHour = 0U;
    expected.estimatedStartTimeMinute = 0U;
    expected.isEstimatedFinishTimeRelevant = false;
    expected.estimatedFinishTimeYear = 0U;
    expected.estimatedFinishTimeMonth = 0U;
    expected.estimatedFinishTimeDay = 0U;
    expected.estimatedFinishTimeHour = 0U;
    expected.estimatedFinishTimeMinute = 0U;
    EXPECT_EQ(request, serialized(std::vector<Estimates>{expected}));
}

TEST_F(ChargingManagementExtendedSyncTest, LossKeepsTxPdu1OnWhileRouteBasedEnergyContentsWantsIt) {
    // Has its own instance id and offer, so either service can be lost while the other stays up.
    auto rbecProvider = ProviderOf<nkt::services::routebasedenergycontents::RouteBasedEnergyContents>("rbec-shared");
    auto rbec = client_services::MakeRouteBasedEnergyContents();
    rbecProvider->offer();
    rbec->StartProxy();
    Start();
    Deliver(kProfiles, std::vector<Profiles>{Profile(80, 3)}, "SoSi - Send Signal  9 ");
    m_Provider->stop_offer();
    // The I-PDU checks below follow this init value line, which belongs to the loss handling.
    ASSERT_TRUE(Until([&] { return m_Capture.Count("set init value [ 63 ] for Signal with ID 93", "S2S") > 0; }));
    for (const PduIdType pdu : {8, 12, 13, 14, 15}) {
        EXPECT_EQ(m_Capture.Count("Set transmission mode to [ false ] for PDU id " + std::to_string(pdu), "S2S"), 1U);
    }
    // Compares line ends because the text for I-PDU 1 is also the beginning of the lines for 12 to
    // 15, which have just been logged.
    EXPECT_EQ(Ending("Set transmission mode to [ false ] for PDU id 1"), 0U);
    // Signal 4 held 3 after the delivery, so 7 shows that the loss wrote its default although
    // I-PDU 1 stays on.
    EXPECT_EQ(Sent(4), 7U);
    // Losing the other client too switches it off.
    rbecProvider->stop_offer();
    ASSERT_TRUE(Until([&] { return Ending("Set transmission mode to [ false ] for PDU id 1") > 0; }));
    rbec.reset();
}

}  // namespace
