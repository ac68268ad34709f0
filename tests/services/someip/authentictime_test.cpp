// AuthenticTime: two times records from PDU 68.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interfaces/authentictime/authentictime_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// Checks how one PDU is split into two records that share a quality byte, and how that byte
// decides their availability.
TEST_F(ServiceTest, AuthenticTimeTwoRecordsFromOnePdu) {
    auto sut = someip_services::MakeAuthenticTime();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{68, kNoRxPduId}));
    std::vector<std::uint8_t> pdu(23, 0);
    // The records come out in the opposite order to the signals: 631 and 633 fill v[0]
    // (1700000500, 2024), while 630 and 632 fill v[1] (1700000000, 2023).
    com_matrix::PutRxSignal(pdu, 630, 1700000000u);
    com_matrix::PutRxSignal(pdu, 631, 1700000500u);
    com_matrix::PutRxSignal(pdu, 632, 2023);
    com_matrix::PutRxSignal(pdu, 633, 2024);
    pdu[17] = 17;  // 639
    pdu[21] = 12;  // 643 month of record 1
    // The value 60 must pass through unchanged, not be cut to 59.
    pdu[22] = 60;  // 644 leap second
    Receive(sut, 68, pdu);
    auto v = ValueOf(sut->Skeleton().times);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 1u);
    EXPECT_EQ(*v[0].year, 2024u);
    EXPECT_EQ(*v[0].month, 12u);
    EXPECT_EQ(*v[0].second, 60u);
    EXPECT_EQ(*v[0].unixDate, 1700000500u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[1].type), 2u);
    EXPECT_EQ(*v[1].year, 2023u);
    EXPECT_EQ(*v[1].unixDate, 1700000000u);
    for (const auto& r : v) {
        EXPECT_EQ(*r.quality, 17u);
        EXPECT_EQ(static_cast<std::uint32_t>(*r.available), 4u);
    }
    // Only the quality byte changes: available goes from 4 to 1, while quality still reports the
    // raw 255.
    pdu[17] = 255;
    Receive(sut, 68, pdu);
    v = ValueOf(sut->Skeleton().times);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[1].available), 1u);
    EXPECT_EQ(*v[1].quality, 255u);
    // Both records depend on PDU 68 alone, so one timeout removes them together.
    sut->OnPduReceived(68, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().times).empty());
}

}  // namespace
