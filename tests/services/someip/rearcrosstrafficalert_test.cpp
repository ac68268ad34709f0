// RearCrossTrafficAlert: signal 458 of PDU 53 into its one notification record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/rearcrosstrafficalert/rearcrosstrafficalert_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Hex = std::vector<std::uint8_t>;

// Signal 455 defaults to 0, so a call with one argument changes signal 458 alone, and the second
// argument changes the payload without touching this service's input.
Hex Heckradar01Of(std::uint32_t raw458, std::uint32_t raw455 = 0) {
    Hex pdu(16, 0);
    com_matrix::PutRxSignal(pdu, 458, raw458);
    com_matrix::PutRxSignal(pdu, 455, raw455);  // read by SideAssist only
    return pdu;
}

// Checks the event, the Get reply and the skeleton value against each other through change,
// timeout and return of PDU 53.
TEST_F(ServiceTest, RearCrossTrafficAlertFollowsSignal458OfPdu53) {
    auto sut = someip_services::MakeRearCrossTrafficAlert();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{53, kNoRxPduId}));
    rk::com::transport::In_process_client client(
        nkt::services::rearcrosstrafficalert::RearCrossTrafficAlert::service_id,
        nkt::services::rearcrosstrafficalert::RearCrossTrafficAlert::instance_id);
    ASSERT_TRUE(client.available());
    auto events = client.subscribe(0);
    const Hex empty{0, 0, 0, 0};
    EXPECT_EQ(events->next(2s), empty);

    Receive(sut, 53, Heckradar01Of(42));
    // The last byte 0x2A is raw 42. Type 1 and the value take 6 bytes each, so the record length
    // is 12 and the array length 16.
    const Hex value42{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 1, 0x20, 0x01, 0, 0, 0, 0x2A};
    EXPECT_EQ(events->next(2s), value42);
    // The two payload bytes have no meaning for a Get. The reply must still be the current field
    // value, the same bytes as the event.
    auto reply = client.call(0, {0xDE, 0xAD});
    // The bounded wait makes a missing reply fail the test; a plain get would block.
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, value42) << "a Get with a payload is answered as one without";

    Receive(sut, 53, Heckradar01Of(42, 100));
    EXPECT_FALSE(events->next(200ms).has_value()) << "only a signal of another service changed";

    // The raw value goes from 42 to 255 and then to 0, so each pass is a real change and
    // publishes. Ending on 0 leaves that value for the timeout steps below.
    for (const std::uint32_t raw : {255u, 0u}) {
        Receive(sut, 53, Heckradar01Of(raw));
        const auto v = ValueOf(sut->Skeleton().notifications);
        ASSERT_EQ(v.size(), 1u);
        ASSERT_TRUE(v[0].value.has_value()) << "raw 0 is a present 0";
        EXPECT_EQ(*v[0].value, raw);
        EXPECT_EQ(events->next(2s), Bytes(v));
    }

    sut->OnPduReceived(53, true);
    EXPECT_EQ(events->next(2s), empty);
    sut->OnPduReceived(53, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a second timeout publishes nothing";
    // The stored raw value is still 0, equal to the one before the timeout, so the record comes
    // back because the PDU is alive again and not because of a change.
    sut->OnPduReceived(53, false);
    EXPECT_EQ(ValueOf(sut->Skeleton().notifications).size(), 1u) << "back with the unchanged raw value";
    EXPECT_TRUE(events->next(2s).has_value());
}

}  // namespace
