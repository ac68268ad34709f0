// ChassisDynamometerMode: PDU 78 into two notifications records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/chassisdynamometermode/chassisdynamometermode_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Sends one-byte payloads for PDU 78 and checks that the two 4-bit signals land in separate
// records, type 1 then type 2, and that a raw value of 0 still counts as present.
TEST_F(ServiceTest, ChassisDynamometerModeKeepsBothRecords) {
    auto dyno = someip_services::MakeChassisDynamometerMode();
    EXPECT_EQ(dyno->GetRxPdus(), (Pdus{78, kNoRxPduId}));
    Receive(dyno, 78, {0x00});
    auto modes = ValueOf(dyno->Skeleton().notifications);
    // ASSERT stops the test here, so the indexing further down cannot go out of range.
    ASSERT_EQ(modes.size(), 2u) << "both records also when both raw values are 0";
    Receive(dyno, 78, {0x5F});  // 697 = 15 (bits 0..3), 698 = 5 (bits 4..7)
    modes = ValueOf(dyno->Skeleton().notifications);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[0].type), 1u);
    EXPECT_EQ(*modes[0].value, 15u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[1].type), 2u);
    EXPECT_EQ(*modes[1].value, 5u);
}

}  // namespace
