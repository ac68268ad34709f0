// AntiTheftSystem: one systemStatus record from PDUs 72 and 73 and signal 647 of PDU 69, which
// BlinkingLight reads too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/antitheftsystem/antitheftsystem_skeleton.h"
#include "interfaces/blinkinglight/blinkinglight_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Builds one status record step by step from separate PDUs, then checks that a signal used by two
// services reaches both and that timeouts empty the field.
TEST_F(ServiceTest, AntiTheftSystemSharesSignal647WithBlinkingLight) {
    auto blink = someip_services::MakeBlinkingLight();
    auto alarm = someip_services::MakeAntiTheftSystem();
    EXPECT_EQ(alarm->GetRxPdus(), (Pdus{69, 72, 73, kNoRxPduId}));

    // With only PDU 72 received, members fed by other PDUs stay without a value rather than false,
    // so a client can tell unknown from inactive.
    Receive(alarm, 72, {0x01});
    auto status = ValueOf(alarm->Skeleton().systemStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(*status[0].elementId, 1u);
    EXPECT_TRUE(*status[0].isAntiTheftSystemArmed);
    EXPECT_FALSE(status[0].alarmReason.has_value());
    EXPECT_FALSE(status[0].isAntiTheftSystemAlarming.has_value());

    // One reception of PDU 69 reaches both services.
    std::vector<std::uint8_t> flasher(2, 0);
    com_matrix::PutRxSignal(flasher, 647, 1);
    PduInfoType info{flasher.data(), 2};
    // Com takes the bytes once, then each service is notified on its own; both read signal 647
    // from what Com stored.
    Com_RxIndication(69, &info);
    blink->OnPduReceived(69, false);
    alarm->OnPduReceived(69, false);
    EXPECT_TRUE(*ValueOf(blink->Skeleton().blinkingModes)[5].isActive);
    EXPECT_TRUE(*ValueOf(alarm->Skeleton().systemStatus)[0].isAntiTheftSystemAlarming);

    // PDUs 72 and 69 are the two that arrived, so once both time out nothing keeps the record; 73
    // needs no timeout of its own.
    alarm->OnPduReceived(72, true);
    alarm->OnPduReceived(69, true);
    EXPECT_TRUE(ValueOf(alarm->Skeleton().systemStatus).empty()) << "PDU 73 never arrived";
}

}  // namespace
