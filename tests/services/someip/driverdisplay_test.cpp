// DriverDisplay: notifications records from PDUs 14 and 15.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/driverdisplay/driverdisplay_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Receives PDU 15 before PDU 14 and checks that the records are ordered by type, not by arrival,
// and that a timeout removes only the record of its own PDU.
TEST_F(ServiceTest, DriverDisplayKeepsRecordOrderAndLosesTheTimedOutRecord) {
    auto sut = someip_services::MakeDriverDisplay();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{14, 15, kNoRxPduId}));
    std::vector<std::uint8_t> kombi(8, 0);
    // Signal 119 supplies type 1, and 118 from PDU 14 supplies type 0.
    com_matrix::PutRxSignal(kombi, 119, 1);
    Receive(sut, 15, kombi);
    auto v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 1u);
    EXPECT_EQ(*v[0].value, 1u);
    std::vector<std::uint8_t> display(8, 0);
    com_matrix::PutRxSignal(display, 118, 1);
    Receive(sut, 14, display);
    v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 0u) << "type 0 first, whichever PDU came first";
    // The type 1 record from PDU 15 leaves, and type 0 stays in front.
    sut->OnPduReceived(15, true);
    v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 0u);
}

}  // namespace
