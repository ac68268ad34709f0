// SmartChargingStatisticSync through the real map: both fields read several PDUs, so receptions on
// the receive thread meet timeouts on the timer worker: PDUs 92-96 arrive while PDU 38 times out
// every 100 ms, and PDU 75 arrives while PDU 76 times out (its supervision is 20 s, so the run is
// that long). The core runs every receiver under the stack mutex; every published value must be
// whole: each PDU's members together or absent, each table one reception's 192 values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "classic_stack/Com.h"
#include "interfaces/smartchargingstatisticsync/smartchargingstatisticsync.h"
#include "someip_stress_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace scss = nkt::services::smartchargingstatisticsync;
namespace dt = scss::datatypes;

// A table PDU whose every 16-bit element (and 908's bytes in PDU 96) is v.
std::vector<std::uint8_t> Tables(unsigned length, std::uint16_t v) {
    std::vector<std::uint8_t> pdu(length, 0);
    for (unsigned i = 0; i < 384; ++i) {
        pdu[2 * i] = static_cast<std::uint8_t>(v);
        pdu[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    if (length == 965) {
        for (unsigned i = 768; i < 960; ++i) pdu[i] = static_cast<std::uint8_t>(v % 7);
    }
    return pdu;
}

// An absent table, or 192 equal values.
template <typename T>
bool Uniform(const ox::com::optional<std::vector<T>>& table) {
    const auto& v = *table;
    return !table || (v.size() == 192u && std::all_of(v.begin(), v.end(), [&](T e) { return e == v[0]; }));
}

struct SeenValues {
    unsigned coreWith76{0}, coreWithout76{0}, extWithSoc{0}, extWithoutSoc{0};
};

void CheckCore(const std::vector<dt::DT_chargingCoreInformations_struct>& value, SeenValues& seen) {
    if (value.empty()) return;
    ASSERT_EQ(value.size(), 1u);
    const auto& r = value[0];
    const bool from76 = r.connectionState.has_value();
    EXPECT_EQ(r.powerConsumptionAc.has_value(), from76);
    EXPECT_EQ(r.powerConsumptionDc.has_value(), from76);
    EXPECT_EQ(r.stateChargingManagementCore.has_value(), from76);
    ++(from76 ? seen.coreWith76 : seen.coreWithout76);
}

void CheckExtended(const std::vector<dt::DT_chargingExtendedInformations_struct>& value, SeenValues& seen) {
    if (value.empty()) return;
    ASSERT_EQ(value.size(), 1u);
    const auto& r = value[0];
    // Each PDU's members together, each table one reception's values.
    EXPECT_EQ(r.cpPower.has_value(), r.cpDuration.has_value());
    EXPECT_EQ(r.cpLastSlot.has_value(), r.cpDuration.has_value());
    EXPECT_EQ(r.pptCost1.has_value(), r.pptDuration.has_value());
    EXPECT_EQ(r.pptCost3.has_value(), r.pptCost2.has_value());
    EXPECT_EQ(r.pptStartPower1.has_value(), r.pptPowerLimit.has_value());
    EXPECT_EQ(r.costMultiplier.has_value(), r.pptStartPower2.has_value());
    EXPECT_EQ(r.currency.has_value(), r.pptStartPower2.has_value());
    EXPECT_EQ(r.isRenegotiationEvNeeded.has_value(), r.pptStartPower2.has_value());
    for (bool whole : {Uniform(r.cpDuration), Uniform(r.cpPower), Uniform(r.pptDuration), Uniform(r.pptCost1),
                       Uniform(r.pptCost2), Uniform(r.pptCost3), Uniform(r.pptPowerLimit), Uniform(r.pptStartPower1),
                       Uniform(r.pptStartPower2), Uniform(r.pptStartPower3), Uniform(r.costMultiplier)}) {
        EXPECT_TRUE(whole);
    }
    if (r.cpDuration) {
        EXPECT_EQ((*r.cpPower)[0], static_cast<int>((*r.cpDuration)[0]) * 100 - 50000) << "one reception's tables";
    }
    ++(r.actualSoc ? seen.extWithSoc : seen.extWithoutSoc);
}

TEST(SmartChargingStatisticSyncStress, RecordsStayWholeWhileReceptionsMeetTimeoutsOfOtherPdus) {
    StressMap<scss::SmartChargingStatisticSync, &SignalToServiceMap::ConstructSomeIPServSmartChargingStatisticSync> run;
    auto core = run.Client().subscribe(0);
    auto ext = run.Client().subscribe(1);

    const auto cms2 = PduOf(9, {{682, 10}, {683, 20}, {686, 3}, {687, 1}});
    const PduIdType tables[] = {92, 93, 94, 95, 96};
    const unsigned lengths[] = {770, 768, 768, 768, 965};
    SeenValues seen;
    DriveReceptions(
        21500ms, 2ms,
        [&](unsigned pass, std::chrono::milliseconds elapsed) {
            if (pass == 1) ReceiveUnderStackMutex(76, cms2);  // once: it times out after 20 s while 75 keeps arriving
            ReceiveUnderStackMutex(75, std::vector<std::uint8_t>{static_cast<std::uint8_t>(pass)});
            const unsigned k = pass % 5u;
            ReceiveUnderStackMutex(tables[k], Tables(lengths[k], static_cast<std::uint16_t>(pass % 2000u)));
            // PDU 38 (100 ms supervision) in bursts of 150 ms every 400 ms, so it times out in between.
            if (InBurst(elapsed, 400ms, 150ms)) ReceiveUnderStackMutex(38, PduOf(32, {{264, pass % 200u}}));
        },
        [&] {
            ForEachValue<dt::DT_chargingCoreInformations_struct>(core, [&](const auto& v) { CheckCore(v, seen); });
            ForEachValue<dt::DT_chargingExtendedInformations_struct>(ext,
                                                                     [&](const auto& v) { CheckExtended(v, seen); });
        });
    core.reset();
    ext.reset();
    EXPECT_GT(seen.coreWith76, 10u);
    EXPECT_GT(seen.coreWithout76, 0u) << "PDU 76 never timed out while PDU 75 arrived";
    EXPECT_GT(seen.extWithSoc, 10u);
    EXPECT_GT(seen.extWithoutSoc, 10u) << "PDU 38 never timed out while PDUs 92-96 arrived";
}

}  // namespace
