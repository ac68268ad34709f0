// OperationalSensorData: notifications from PDU 64, the three fluid-level flags from PDU 59.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/operationalsensordata/operationalsensordata_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

// PDU 59: 568 bit 0 (brake fluid), 569 bit 1 (washer fluid), 570 bit 2 (coolant), 571 bits 8-15.
Bytes_t Bcm01(unsigned coolant, unsigned washer, unsigned brake, std::uint8_t other = 0) {
    // Starting from zeros keeps every bit outside the four signals clear, so two calls differ only
    // in what their arguments set.
    Bytes_t pdu(8, 0);
    com_matrix::PutRxSignal(pdu, 570, coolant);
    com_matrix::PutRxSignal(pdu, 569, washer);
    com_matrix::PutRxSignal(pdu, 568, brake);
    // Signal 571 fills byte 1 alone while the three flags sit in byte 0, so this write cannot
    // disturb them.
    pdu[1] = other;
    return pdu;
}

// Walks each field through first reception, change, timeout and return, and checks after each step
// that the PDU of one field leaves the other alone.
TEST_F(ServiceTest, OperationalSensorDataFieldsEachFollowTheirOnePdu) {
    auto sut = someip_services::MakeOperationalSensorData();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{59, 64, kNoRxPduId}));
    rk::com::transport::In_process_client client(
        nkt::services::operationalsensordata::OperationalSensorData::service_id,
        nkt::services::operationalsensordata::OperationalSensorData::instance_id);
    auto notes = client.subscribe(0);
    auto sensors = client.subscribe(1);
    const Bytes_t empty{0, 0, 0, 0};
    // A new subscription delivers the current value first. Taking the empty array here means that
    // later next calls see updates only.
    EXPECT_EQ(notes->next(2s), empty);
    EXPECT_EQ(sensors->next(2s), empty);

    // An all-zero payload makes the first reception carry the same raw value as construction,
    // which a plain change check would suppress.
    Bytes_t wischer(8, 0);
    Receive(sut, 64, wischer);
    auto n = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(n.size(), 1u) << "the first reception publishes the value read at construction";
    EXPECT_EQ(static_cast<std::uint32_t>(*n[0].type), 0u);
    EXPECT_EQ(*n[0].value, 0u);
    EXPECT_EQ(notes->next(2s), Bytes(n));
    com_matrix::PutRxSignal(wischer, 594, 1);
    Receive(sut, 64, wischer);
    EXPECT_EQ(*ValueOf(sut->Skeleton().notifications)[0].value, 1u);

    // Washer and brake set bits 1 and 0, so byte 0 is 0x03. The record takes 6 bytes for elementId
    // and 3 for each flag, 15 in all, and its own length field makes 19.
    Receive(sut, 59, Bcm01(0, 1, 1));
    // Array length 19, record length 15: elementId 1, coolant false, washer true, brake true.
    EXPECT_EQ(sensors->next(2s), (Bytes_t{0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x0F, 0x20, 0x00, 0x00, 0x00,
                                          0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x03, 0x01}));
    // Byte 1 changes from 0 to 0x77, so the payload differs although no mapped signal does.
    Receive(sut, 59, Bcm01(0, 1, 1, 0x77));
    EXPECT_FALSE(sensors->next(200ms).has_value()) << "the flags did not change";
    Receive(sut, 59, Bcm01(1, 0, 1));
    auto s = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_TRUE(*s[0].isCoolantLevelBelowMinimum);
    EXPECT_FALSE(*s[0].isWasherFluidLevelBelowMinimum);
    EXPECT_TRUE(*s[0].isBrakeFluidBelowMinimum);
    EXPECT_EQ(sensors->next(2s), Bytes(s));

    // The second argument true reports a timeout. It empties sensorData, while notifications keeps
    // its record because PDU 64 is still alive.
    sut->OnPduReceived(59, true);
    EXPECT_EQ(sensors->next(2s), empty) << "no record of the constant alone";
    EXPECT_EQ(ValueOf(sut->Skeleton().notifications).size(), 1u);
    sut->OnPduReceived(64, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().notifications).empty());
    Receive(sut, 59, Bcm01(1, 0, 1));
    EXPECT_EQ(sensors->next(2s), Bytes(s)) << "the reception after a timeout publishes unchanged values";
}

}  // namespace
