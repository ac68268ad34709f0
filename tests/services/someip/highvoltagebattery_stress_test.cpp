// HighVoltageBattery under threads: PDU 20 keeps arriving on a receive thread while PDU 19 times
// out on the timer worker, both through the real map; every published measurement value must be
// one of the states a field passes through (empty; PDU 19's members; PDU 20's; both).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "binding/deserialization.h"
#include "classic_stack/Com.h"
#include "core/signal_to_service_map.h"
#include "interfaces/highvoltagebattery/highvoltagebattery.h"
#include "rk/com/transport/in_process_client.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Temp = nkt::services::highvoltagebattery::datatypes::DT_temperatureMeasurements_struct;
using Volt = nkt::services::highvoltagebattery::datatypes::DT_voltageMeasurements_struct;

constexpr SomeIpRoster kHighVoltageBatteryOnly{
    +[](SignalToServiceMap& map) { map.ConstructSomeIPServHighVoltageBattery(); },
    +[](SignalToServiceMap&) {},
};

struct Seen {
    unsigned empty{0}, pdu19Only{0}, pdu20Only{0}, both{0};
};

// Checks one published value: no element, or both elements with the same members present, the
// measurement pair and the number pair each whole, numbers from one PDU 20 (all equal).
template <typename Record, typename Measure, typename Kind, typename Number>
void Check(const std::vector<std::uint8_t>& payload, Measure Record::*measure, Kind Record::*kind,
           Number Record::*number, Seen& seen) {
    const auto value = rk::com::someip::serialization::deserialize_field_value<Record>(payload);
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

TEST_F(ServiceTest, HighVoltageBatteryMeasurementsStayWholeWhilePdu20ArrivesAndPdu19TimesOut) {
    auto map = std::make_unique<SignalToServiceMap>(kHighVoltageBatteryOnly);
    rk::com::transport::In_process_client client(nkt::services::highvoltagebattery::HighVoltageBattery::service_id,
                                                 nkt::services::highvoltagebattery::HighVoltageBattery::instance_id);
    auto temps = client.subscribe(3);
    auto volts = client.subscribe(4);

    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<std::uint8_t> bms11(8, 0);
        bms11[3] = 100;  // 130
        bms11[4] = 120;  // 131
        std::uint8_t counter = 0;
        const auto start = std::chrono::steady_clock::now();
        while (!stop) {
            // PDU 19 (1 s supervision) in bursts of 150 ms every 1.4 s, so it times out in between.
            const auto phase =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count() %
                1400;
            if (phase < 150) ReceiveUnderStackMutex(19, bms11);
            // PDU 20: one new number in 134, 135 and 176-181 every time.
            std::vector<std::uint8_t> bms28(48, 0);
            ++counter;
            bms28[0] = bms28[1] = counter;
            for (unsigned i = 34; i < 40; ++i) bms28[i] = counter;
            ReceiveUnderStackMutex(20, bms28);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(3200ms);
    stop = true;
    receiver.join();

    Seen t, v;
    while (auto payload = temps->next(0ms)) {
        Check(*payload, &Temp::temperature, &Temp::temperatureValueType, &Temp::sensorID, t);
    }
    while (auto payload = volts->next(0ms)) {
        Check(*payload, &Volt::voltage, &Volt::voltageValueType, &Volt::cellID, v);
    }
    temps.reset();
    volts.reset();
    map.reset();
    EXPECT_GT(t.both, 10u);
    EXPECT_GT(t.pdu20Only, 10u) << "PDU 19 never timed out while PDU 20 arrived";
    EXPECT_GT(v.both, 10u);
    EXPECT_GT(v.pdu20Only, 10u);
}

}  // namespace
