// The RouteBasedEnergyContents client against an in-process provider: its five fields into the
// 14 signals of Tx I-PDUs 1 to 3, the scaled members, and loss.
#include <gtest/gtest.h>

#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"
#include "services/clients/someip_clients.h"
#include "tests/services/clients/client_test_support.h"

namespace {

using namespace client_test;
namespace rbec = nkt::services::routebasedenergycontents;
namespace rbec_dt = rbec::datatypes;
using Destination = rbec_dt::DT_destinations_struct;
using Range = rbec_dt::DT_rangeOnRouteValues_struct;
using Residual = rbec_dt::DT_routeBasedResidualEnergyValues_struct;
using Status = rbec_dt::DT_rwmStatus_struct;
using TargetSoc = rbec_dt::DT_targetSocChargings_struct;
// Sends one notification after another and reads the resulting raw signal values, then takes the
// provider away and brings it back. The rows sit on both sides of each scaling limit, because a
// value outside the range is not scaled. Records are matched to signals by their identifier or
// type, not by position. The enumerators are the event indices passed to notify and count up from
// 0, so their order must not change.
enum RbecEvent : std::uint16_t { kDestinations, kRanges, kResiduals, kStatus, kTargetSoc };

// Type, travel time and charging power are fixed at 2, 600 and 150, three different numbers, so a
// mix-up between their signals would show.
Destination Dest(std::uint32_t id, std::uint32_t distance, std::uint32_t reserve) {
    Destination d;
    d.identifier = rbec_dt::DT_RouteBasedEnergyContents_destinations_identifier{id};
    d.type = rbec_dt::DT_RouteBasedEnergyContents_destinations_type{2};
    d.distanceToDestination = distance;
    d.remainingTravelTimeToDestination = 600U;
    d.maxChargingPower = 150U;
    d.predictedEnergyReserveAtDestination = reserve;
    return d;
}
Residual Res(std::uint32_t type, float value) {
    Residual r;
    r.type = rbec_dt::DT_RouteBasedEnergyContents_routeBasedResidualEnergyValues_type{type};
    r.value = value;
    return r;
}
Range Rng(std::uint32_t type, std::uint32_t value) {
    Range r;
    r.type = rbec_dt::DT_RouteBasedEnergyContents_rangeOnRouteValues_type{type};
    r.value = value;
    return r;
}

class RouteBasedEnergyContentsTest
    : public ClientFixture<rbec::RouteBasedEnergyContents, &client_services::MakeRouteBasedEnergyContents> {
protected:
    RouteBasedEnergyContentsTest() : ClientFixture("rbec") {}
    // Offers and starts before each test body, so the bodies begin with a delivery or with checks
    // on the started client.
    void SetUp() override { Start(); }
};

TEST_F(RouteBasedEnergyContentsTest, FieldsIntoTheirSignals) {
    EXPECT_TRUE(m_Client->GetRxPdus().empty());
    EXPECT_EQ(m_Client->ClientName(), "RouteBasedEnergyContentsProxy]");
    // The reserve is divided by 5 and cut off: 100000 gives 20000, and 9 gives 1. 100001 lies just
    // outside the range and is written as it is.
    const std::pair<std::uint32_t, std::uint64_t> reserves[] = {{100000, 20000}, {9, 1}, {0, 0}, {100001, 100001}};
    for (const auto& [reserve, raw] : reserves) {
        Deliver(kDestinations, std::vector<Destination>{Dest(0, 70000, reserve)}, "SoSi - Send Signal  3 ");
        EXPECT_EQ(Sent(3), raw) << reserve;
    }
    // The distance of 70000 is cut to 16 bits, 70000 - 65536 = 4464.
    EXPECT_EQ(Sent(14), 4464U);
    EXPECT_EQ(Sent(15), 2U);
    EXPECT_EQ(Sent(2), 600U);
    EXPECT_EQ(Sent(1), 150U);
    // The value is multiplied by 20 and rounded: 3275.95 gives 65519, and 0.125 gives 2.5 and then
    // 3. 3276.0 would give 65520, is out of range and goes out as 3276. A negative value gives 0.
    const std::pair<float, std::uint64_t> residuals[] = {
        {3275.95F, 65519}, {1.0F, 20}, {0.125F, 3}, {3276.0F, 3276}, {-1.0F, 0}};
    for (const auto& [value, raw] : residuals) {
        Deliver(kResiduals, std::vector<Residual>{Res(1, value)}, "SoSi - Send Signal  18 ");
        EXPECT_EQ(Sent(18), raw) << value;
    }
    // After this, both signals are empty until the ranges delivery writes them.
    Forget(17);
    Forget(12);
    // Type 1 goes to signal 17 and type 0 to signal 12, whatever their order in the list. Type 2
    // has no signal, and its log line is the one awaited.
    Deliver(kRanges, std::vector<Range>{Rng(1, 7), Rng(0, 8), Rng(2, 9)}, "No COM signals mapped to key property");
    EXPECT_EQ(Sent(17), 7U);
    EXPECT_EQ(Sent(12), 8U);
    Status status;
    status.elementId = 1U;
    status.customerActionTrigger = 300U;
    status.isSocOverruled = true;
    status.isRecalculationInformationActive = false;
    Deliver(kStatus, std::vector<Status>{status}, "SoSi - Send Signal  21 ");
    // The trigger of 300 keeps only its low eight bits, 300 - 256 = 44.
    EXPECT_EQ(Sent(19), 44U);
    EXPECT_EQ(Sent(20), 0U) << "absent routeGuidanceState";
    EXPECT_EQ(Sent(22), 1U);
    EXPECT_EQ(Sent(21), 0U);
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [", "S2S"), 0U);
}

TEST_F(RouteBasedEnergyContentsTest, LossWritesEveryDefaultAndOneFieldBringsItsPduBack) {
    Deliver(kDestinations, std::vector<Destination>{Dest(0, 1, 5)}, "SoSi - Send Signal  3 ");
    m_Provider->stop_offer();
    ASSERT_TRUE(Until([&] { return m_Capture.Count("set init value [ 0 ] for Signal with ID 16", "S2S") > 0; }));
    // Covers all 14 signals although only destinations was delivered, so the loss has to write the
    // defaults of fields that never had a value. The defaults differ by signal: 0, 1023, 32767 or
    // 65535.
    const std::pair<Com_SignalIdType, std::uint64_t> defaults[] = {
        {15, 0},     {16, 0},     {19, 0},     {20, 0},     {21, 0},   {22, 0},   {12, 65535},
        {13, 65535}, {14, 65535}, {17, 65535}, {18, 65535}, {1, 1023}, {2, 1023}, {3, 32767}};
    for (const auto& [sig, raw] : defaults) {
        EXPECT_EQ(Sent(sig), raw) << sig;
    }
    // Five fields share these three I-PDUs, yet each I-PDU is switched off a single time.
    for (const PduIdType pdu : {1, 2, 3}) {
        EXPECT_EQ(m_Capture.Count("Set transmission mode to [ false ] for PDU id " + std::to_string(pdu), "S2S"), 1U);
    }
    m_Provider->offer();
    TargetSoc soc;
    soc.type = rbec_dt::DT_RouteBasedEnergyContents_targetSocChargings_type{0};
    soc.value = 80;
    // Waits for the value itself: the destinations value, replayed to the new subscription, may
    // switch PDU 2 on first.
    Deliver(kTargetSoc, std::vector<TargetSoc>{soc}, "SoSi - Send Signal  16 ");
    // Signal 16 held its default 0 after the loss, so 80 can only come from the new subscription.
    EXPECT_EQ(Sent(16), 80U);
    EXPECT_TRUE(Until([&] { return m_Capture.Count("Set transmission mode to [ true ] for PDU id 2", "S2S") > 0; }));
}

}  // namespace
