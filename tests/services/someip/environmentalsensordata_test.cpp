// EnvironmentalSensorData: one sensorData record from PDUs 61 and 63.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/environmentalsensordata/environmentalsensordata_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Merges PDUs 61 and 63 into one sensorData record and checks how a raw value is split into a
// physical value, a logical value and a value type. Each PDU owns its own members: a timeout
// clears only those, and the record disappears when both PDUs are gone.
TEST_F(ServiceTest, EnvironmentalSensorDataFromTwoPdus) {
    auto sut = someip_services::MakeEnvironmentalSensorData();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{61, 63, kNoRxPduId}));
    std::vector<std::uint8_t> climate(8, 0);
    // Raw 100 is reported as logical value 100 with value type 4, while the temperature itself
    // reads 0.
    climate[0] = 100;  // 581
    climate[1] = 1;    // 582: bit 8
    Receive(sut, 61, climate);
    auto v = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].elementId, 1u);
    EXPECT_EQ(*v[0].outdoorRawTemperature, 0.0f);
    EXPECT_EQ(*v[0].outdoorRawTemperatureLogicalValue, 100u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].outdoorRawTemperatureValueType), 4u);
    EXPECT_TRUE(*v[0].isOutdoorRawTemperatureFailure);
    EXPECT_FALSE(v[0].preciptationLogicalValue.has_value()) << "PDU 63 not yet received";

    std::vector<std::uint8_t> rain(8, 0);
    rain[3] = 15;  // 587
    Receive(sut, 63, rain);
    // Raw 254 is reported as a temperature of 254 with value type 1. Receiving PDU 61 again must
    // also keep the members from PDU 63.
    climate[0] = 254;
    Receive(sut, 61, climate);
    v = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].outdoorRawTemperature, 254.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].outdoorRawTemperatureValueType), 1u);
    EXPECT_EQ(*v[0].preciptationLogicalValue, 15u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].preciptationValueType), 2u);

    // PDU 61 is still present, so the record stays with its temperature members.
    sut->OnPduReceived(63, true);
    v = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].preciptationValueType.has_value());
    EXPECT_TRUE(v[0].outdoorRawTemperature.has_value());
    sut->OnPduReceived(61, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().sensorData).empty());
}

}  // namespace
