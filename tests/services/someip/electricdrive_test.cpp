// ElectricDrive: electricDrives records from PDUs 27 to 30, notifications from PDU 36.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/electricdrive/electricdrive_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Builds electricDrives records out of several PDUs and checks the scaling of raw values and the
// life of a record. PDUs 27 and 28 each supply some members of drive 1; a timeout clears the
// members of its PDU, and the record goes once neither PDU is present. PDU 29 brings drive 2, and
// PDU 36 feeds only notifications.
TEST_F(ServiceTest, ElectricDriveStaysConsistentWhenOneOfTwoPdusTimesOut) {
    auto sut = someip_services::MakeElectricDrive();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{27, 28, 29, 30, 36, kNoRxPduId}));
    std::vector<std::uint8_t> fast(32, 0);
    fast[0] = 3;                                // 206 mode
    com_matrix::PutRxSignal(fast, 207, 2046);   // torque
    // Physical values differ from raw ones: 32765 reads as 22765 rpm, torque 2046 as 0, voltage
    // 4000 as 1000 and DC current 0 as -1023.
    com_matrix::PutRxSignal(fast, 208, 32765);  // speed
    com_matrix::PutRxSignal(fast, 209, 4000);   // voltage
    com_matrix::PutRxSignal(fast, 210, 0);      // DC current
    Receive(sut, 27, fast);
    auto v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].driveID, 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].currentMode), 3u);
    EXPECT_EQ(*v[0].currentTorque, 0.0f);
    EXPECT_EQ(*v[0].currentSpeedrpm, 22765.0f);
    EXPECT_EQ(*v[0].currentVoltage, 1000.0f);
    EXPECT_EQ(*v[0].currentDCCurrent, -1023.0f);
    EXPECT_FALSE(v[0].currentTemperatureEM.has_value());

    std::vector<std::uint8_t> slow(8, 0);
    com_matrix::PutRxSignal(slow, 213, 510);  // EM temperature, unscaled
    // Raw 60 reads as 20 and, further down, 61 as 21, which is an offset of -40.
    slow[2] = 60;                             // 214 inverter temperature
    Receive(sut, 28, slow);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].currentTemperatureEM, 510);
    EXPECT_EQ(*v[0].currentTemperatureInv, 20);

    // PDU 27 times out while PDU 28 keeps arriving with new values.
    sut->OnPduReceived(27, true);
    // The new value shows that drive 1 is still updated from PDU 28 while the members of PDU 27
    // are absent.
    slow[2] = 61;
    Receive(sut, 28, slow);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].currentMode.has_value());
    EXPECT_FALSE(v[0].currentVoltage.has_value());
    EXPECT_EQ(*v[0].currentTemperatureInv, 21);
    EXPECT_EQ(*v[0].driveID, 1u);

    Receive(sut, 29, fast);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(*v[1].driveID, 2u);
    // PDU 27 is already out, so drive 1 loses its last source and drive 2 moves to index 0.
    sut->OnPduReceived(28, true);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].driveID, 2u);
    EXPECT_TRUE(ValueOf(sut->Skeleton().notifications).empty()) << "PDU 36 feeds only notifications";

    std::vector<std::uint8_t> motor(8, 0);
    motor[3] = 4;
    motor[4] = 5;
    Receive(sut, 36, motor);
    const auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*notes[0].type), 0u);
    EXPECT_EQ(*notes[0].value, 4u);
    EXPECT_EQ(*notes[1].value, 5u);
}

}  // namespace
