// BlinkingLight: fifteen blinkingModes records from PDU 69.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/blinkinglight/blinkinglight_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Sends PDU 69 with single signal bits set and checks that the field always gets all fifteen
// records, where a signal changes only isActive while mode and requester are constants of the
// record. A timeout then empties the whole field.
TEST_F(ServiceTest, BlinkingLightFifteenModesFromPdu69) {
    auto sut = someip_services::MakeBlinkingLight();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{69, kNoRxPduId}));

    std::vector<std::uint8_t> flasher(2, 0);
    com_matrix::PutRxSignal(flasher, 647, 1);
    Receive(sut, 69, flasher);
    auto modes = ValueOf(sut->Skeleton().blinkingModes);
    ASSERT_EQ(modes.size(), 15u);
    // Indexed by mode - 1: mode 3 has requester 3, mode 15 has requester 7.
    const std::uint32_t requesters[] = {1, 1, 3, 5, 5, 6, 9, 4, 10, 2, 12, 8, 1, 1, 7};
    for (std::uint32_t n = 0; n < 15; ++n) {
        EXPECT_EQ(static_cast<std::uint32_t>(*modes[n].mode), n + 1);
        EXPECT_EQ(static_cast<std::uint32_t>(*modes[n].requester), requesters[n]);
        EXPECT_EQ(*modes[n].isActive, n == 5) << "only mode 6 (signal 647)";
    }

    // Signal 647 stays set in the same buffer. Index 10 is mode 11.
    com_matrix::PutRxSignal(flasher, 655, 1);  // record 11
    Receive(sut, 69, flasher);
    EXPECT_TRUE(*ValueOf(sut->Skeleton().blinkingModes)[10].isActive);

    sut->OnPduReceived(69, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().blinkingModes).empty());
}

}  // namespace
