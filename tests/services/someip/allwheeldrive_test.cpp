// AllWheelDrive: PDU 36 into the notifications record, published on change and read by Get.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ara/log/testing.h"
#include "interfaces/allwheeldrive/allwheeldrive_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;

// Takes one service through reception, repeat, timeout and return, watching the same field through
// a subscription and a Get. Each expected event is consumed before the next step, because a
// leftover one would be returned by a later next() and compared with the wrong value.
TEST_F(ServiceTest, AllWheelDrivePublishesOnChangeAndAnswersGet) {
    ara::log::testing::LogCapture capture;
    auto sut = someip_services::MakeAllWheelDrive();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{36, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::allwheeldrive::AllWheelDrive::service_id,
                                                 nkt::services::allwheeldrive::AllWheelDrive::instance_id);
    ASSERT_TRUE(client.available());
    auto events = client.subscribe(0);
    using Value = nkt::services::allwheeldrive::AllWheelDrive::notifications::FieldType;
    EXPECT_EQ(events->next(2s), Bytes(Value{})) << "empty before the first reception";

    std::vector<std::uint8_t> pdu(8, 0);
    // Byte 2 carries the value unscaled: 42 here comes out as 42 in the record of type 1.
    pdu[2] = 42;
    Receive(sut, 36, pdu);
    const auto value = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*value[0].type), 1u);
    EXPECT_EQ(*value[0].value, 42u);
    EXPECT_EQ(events->next(2s), Bytes(value));
    auto reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, Bytes(value));

    // Notifies the service without handing Com new bytes, so it reads 42 again and the record
    // equals the last published one.
    sut->OnPduReceived(36, false);
    EXPECT_FALSE(events->next(200ms).has_value()) << "unchanged signal: nothing published";

    sut->OnPduReceived(36, true);
    EXPECT_EQ(events->next(2s), Bytes(Value{})) << "timeout: the record leaves";
    // The record is already gone, so a second timeout leaves the value empty and must not publish
    // it again.
    sut->OnPduReceived(36, true);
    EXPECT_FALSE(events->next(200ms).has_value());

    // No bytes are delivered here either: 42 can return only because the timeout dropped the
    // record, not the signal value.
    sut->OnPduReceived(36, false);
    EXPECT_EQ(events->next(2s), Bytes(value)) << "the record returns with the old value";

    // 99 is not in GetRxPdus(), so the call only has to log one message.
    sut->OnPduReceived(99, false);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  99", "S2S"), 1u);
}

}  // namespace
