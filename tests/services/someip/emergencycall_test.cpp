// EmergencyCall: PDU 2 into the notifications record.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/emergencycall/emergencycall_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Sends PDU 2 with only signal 12 set and checks that it becomes the single notifications record,
// type 0, with its value unscaled.
TEST_F(ServiceTest, EmergencyCallTakesSignal12) {
    auto call = someip_services::MakeEmergencyCall();
    EXPECT_EQ(call->GetRxPdus(), (Pdus{2, kNoRxPduId}));
    std::vector<std::uint8_t> pdu2(8, 0);
    // Byte 3 holds bits 24 to 31, so the signal reads 200.
    pdu2[3] = 200;  // signal 12: bits 24..31
    Receive(call, 2, pdu2);
    auto notes = ValueOf(call->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*notes[0].type), 0u);
    EXPECT_EQ(*notes[0].value, 200u);
}

}  // namespace
