// ParkAssist: signal 515 of PDU 55 into its one notification record of type 2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ara/log/testing.h"
#include "interfaces/parkassist/parkassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Hex = std::vector<std::uint8_t>;

// Follows the single record through first reception, change, repetition, timeout and return, then
// sends a PDU the service does not map.
TEST_F(ServiceTest, ParkAssistFollowsSignal515OfPdu55) {
    ara::log::testing::LogCapture capture;
    auto sut = someip_services::MakeParkAssist();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{55, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::parkassist::ParkAssist::service_id,
                                                 nkt::services::parkassist::ParkAssist::instance_id);
    ASSERT_TRUE(client.available());
    auto events = client.subscribe(0);
    const Hex empty{0, 0, 0, 0};
    EXPECT_EQ(events->next(2s), empty);

    Hex pdu(8, 0);
    Receive(sut, 55, pdu);
    // Type and value take 2 tag bytes and 4 data bytes each, giving the record length 12. With its
    // 4-byte length field the array is 16.
    EXPECT_EQ(events->next(2s), (Hex{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 2, 0x20, 0x01, 0, 0, 0, 0}))
        << "the first reception publishes raw 0";
    com_matrix::PutRxSignal(pdu, 515, 255);
    Receive(sut, 55, pdu);
    const Hex value255{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 2, 0x20, 0x01, 0, 0, 0, 0xFF};
    EXPECT_EQ(events->next(2s), value255);
    // The payload is identical to the last one, so the reception must not publish again.
    Receive(sut, 55, pdu);
    EXPECT_FALSE(events->next(200ms).has_value());

    sut->OnPduReceived(55, true);
    EXPECT_EQ(events->next(2s), empty);
    // No new payload is written, so 255 is still the stored raw value, and the record returns
    // although nothing changed.
    sut->OnPduReceived(55, false);
    EXPECT_EQ(events->next(2s), value255);

    // PDU 54 is not in the list checked above. It must leave one log line and no event; the two
    // spaces before the number are part of the text.
    sut->OnPduReceived(54, false);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  54", "S2S"), 1u);
    EXPECT_FALSE(events->next(200ms).has_value());
}

}  // namespace
