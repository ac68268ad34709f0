// HighVoltageBattery under threads: PDU 20 keeps arriving on a receive thread while PDU 19 times
// out on the timer worker, both through the real map; every published measurement value must be
// one of the states a field passes through (empty; PDU 19's members; PDU 20's; both).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "classic_stack/Com.h"
#include "interfaces/highvoltagebattery/highvoltagebattery.h"
#include "someip_stress_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace hvb = nkt::services::highvoltagebattery;
using Temp = hvb::datatypes::DT_temperatureMeasurements_struct;
using Volt = hvb::datatypes::DT_voltageMeasurements_struct;

struct Seen {
    unsigned empty{0}, pdu19Only{0}, pdu20Only{0}, both{0};
};

// Checks one published value: no element, or both elements with the same members present, the
// measurement pair and the number pair each whole, numbers from one PDU 20 (all equal).
template <typename Record, typename Measure, typename Kind, typename Number>
void Check(const std::vector<Record>& value, Measure Record::*measure, Kind Record::*kind, Number Record::*number,
           Seen& seen) {
    if (value.empty()) {
        ++seen.empty;
        return;
    }
    ASSERT_EQ(value.size(), 2u);
    const bool measured = (value[0].*measure).has_value();
    const bool numbered = value[0].moduleID.has_value();
    ASSERT_TRUE(measured || numbered) << "an element of the constant alone";
    for (unsigned i = 0; i < 2; ++i) {
        const auto& r = value[i];
        EXPECT_EQ(static_cast<std::uint32_t>(*r.meassurementType), i);
        EXPECT_EQ((r.*measure).has_value(), measured) << "element " << i;
        EXPECT_EQ((r.*kind).has_value(), measured) << "element " << i;
        EXPECT_EQ(r.moduleID.has_value(), numbered) << "element " << i;
        EXPECT_EQ((r.*number).has_value(), numbered) << "element " << i;
        if (numbered) {
            EXPECT_EQ(*r.moduleID, *value[0].moduleID);
            EXPECT_EQ(*(r.*number), *value[0].moduleID);
        }
    }
    ++(measured ? (numbered ? seen.both : seen.pdu19Only) : seen.pdu20Only);
}

TEST(HighVoltageBatteryStress, MeasurementsStayWholeWhilePdu20ArrivesAndPdu19TimesOut) {
    StressMap<hvb::HighVoltageBattery, &SignalToServiceMap::ConstructSomeIPServHighVoltageBattery> run;
    auto temps = run.Client().subscribe(3);
    auto volts = run.Client().subscribe(4);

    std::vector<std::uint8_t> bms11(8, 0);
    bms11[3] = 100;  // 130
    bms11[4] = 120;  // 131
    Seen t, v;
    DriveReceptions(
        3200ms, 1ms,
        [&](unsigned pass, std::chrono::milliseconds elapsed) {
            // PDU 19 (1 s supervision) in bursts of 150 ms every 1.4 s, so it times out in between.
            if (InBurst(elapsed, 1400ms, 150ms)) ReceiveUnderStackMutex(19, bms11);
            // PDU 20: one new number in 134, 135 and 176-181 every time.
            const auto counter = static_cast<std::uint8_t>(pass);
            std::vector<std::uint8_t> bms28(48, 0);
            bms28[0] = bms28[1] = counter;
            for (unsigned i = 34; i < 40; ++i) bms28[i] = counter;
            ReceiveUnderStackMutex(20, bms28);
        },
        [&] {
            ForEachValue<Temp>(temps, [&](const std::vector<Temp>& value) {
                Check(value, &Temp::temperature, &Temp::temperatureValueType, &Temp::sensorID, t);
            });
            ForEachValue<Volt>(volts, [&](const std::vector<Volt>& value) {
                Check(value, &Volt::voltage, &Volt::voltageValueType, &Volt::cellID, v);
            });
        });
    temps.reset();
    volts.reset();
    EXPECT_GT(t.both, 10u);
    EXPECT_GT(t.pdu20Only, 10u) << "PDU 19 never timed out while PDU 20 arrived";
    EXPECT_GT(v.both, 10u);
    EXPECT_GT(v.pdu20Only, 10u);
}

}  // namespace
