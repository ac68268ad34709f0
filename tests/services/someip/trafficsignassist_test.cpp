// TrafficSignAssist: six signals of PDU 50 and a constant in one record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "gateway/com_signal_table.h"
#include "interfaces/trafficsignassist/trafficsignassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;
using gateway::RxSignal;

// The widths the mapping relies on: three flags, 8-bit sign, 3-bit hint text, 2-bit isVzeOff.
static_assert(RxSignal(428).bits == 1 && RxSignal(429).bits == 1 && RxSignal(426).bits == 1);
// These widths give the top values used in the cases below: 255 for 8 bits, 7 for 3 bits and 3 for
// 2 bits.
static_assert(RxSignal(427).bits == 8 && RxSignal(425).bits == 3 && RxSignal(431).bits == 2);
static_assert(RxSignal(425).ipdu == 50 && RxSignal(431).ipdu == 50);

using Signals = std::vector<std::pair<Com_SignalIdType, std::uint32_t>>;
// Signals that are not listed stay 0, and if an id is listed twice the later value wins.
Bytes_t Vze04(const Signals& signals) {
    Bytes_t pdu(32, 0);
    for (const auto& [sig, raw] : signals) com_matrix::PutRxSignal(pdu, sig, raw);
    return pdu;
}

TEST_F(ServiceTest, TrafficSignAssistFollowsPdu50) {
    auto sut = someip_services::MakeTrafficSignAssist();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{50, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::trafficsignassist::TrafficSignAssist::service_id,
                                                 nkt::services::trafficsignassist::TrafficSignAssist::instance_id);
    auto events = client.subscribe(0);
    const Bytes_t empty{0, 0, 0, 0};
    EXPECT_EQ(events->next(2s), empty);

    const Signals example{{428, 1}, {427, 90}, {425, 3}, {426, 1}, {431, 2}};
    Receive(sut, 50, Vze04(example));
    // Array length 0x22 is 34, the 4-byte record length plus 30 bytes of members. 427 shows up as
    // 5A (90) behind tag 2002, 425 as 3 behind 2004 and 431 as 2 behind 0006. Tag 0003 carries 0
    // because the example leaves out 429.
    const Bytes_t exampleBytes{0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x1E, 0x20, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x01, 0x01, 0x20, 0x02, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x03, 0x00,
                               0x20, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05, 0x01, 0x00, 0x06, 0x02};
    EXPECT_EQ(events->next(2s), exampleBytes);
    auto sameWith430 = example;
    sameWith430.emplace_back(430, 0xAB);
    // The payload differs from the previous one, but the record built from it does not, and only a
    // changed record is published.
    Receive(sut, 50, Vze04(sameWith430));
    EXPECT_FALSE(events->next(200ms).has_value()) << "430 is mapped to nothing";

    // One signal at a time, each at the top of its width; every change republishes the record.
    struct Case {
        Com_SignalIdType sig;
        std::uint32_t raw;
    };
    // Every raw value must differ from the one in now, or no event would come. 428 and 426 are
    // already 1 in the example, so they go to 0 instead.
    const Case cases[] = {{429, 1}, {427, 255}, {425, 7}, {431, 3}, {428, 0}, {426, 0}};
    Signals now = example;
    // The loop below only alters signals already in the list, so without this entry the case for
    // 429 would change nothing.
    now.emplace_back(429, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        for (auto& [sig, raw] : now) {
            if (sig == c.sig) raw = c.raw;
        }
        Receive(sut, 50, Vze04(now));
        ASSERT_TRUE(events->next(2s).has_value());
    }
    // Changes pile up in now, so after the loop this one record shows the last value of all six
    // signals.
    const auto v = ValueOf(sut->Skeleton().trafficSignNotifications);
    ASSERT_EQ(v.size(), 1u);
    // No signal feeds type, so it is 0 whatever the payload holds.
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 0u);
    EXPECT_FALSE(*v[0].isTrafficSignWarningActive);
    EXPECT_EQ(*v[0].trafficSign, 255u);
    EXPECT_TRUE(*v[0].isGongActive);
    EXPECT_EQ(*v[0].trafficSignHintText, 7u);
    EXPECT_FALSE(*v[0].isSpeedChangeActive);
    EXPECT_EQ(*v[0].isVzeOff, 3u);

    sut->OnPduReceived(50, true);
    EXPECT_EQ(events->next(2s), empty);
    // The field is already empty after the first timeout, so a second one has nothing new to
    // publish.
    sut->OnPduReceived(50, true);
    EXPECT_FALSE(events->next(200ms).has_value());
    Receive(sut, 50, Vze04(now));
    EXPECT_EQ(events->next(2s), Bytes(v)) << "the reception after a timeout publishes unchanged values";
    sut->OnPduReceived(51, false);
    EXPECT_EQ(ValueOf(sut->Skeleton().trafficSignNotifications).size(), 1u) << "an unknown PDU changes nothing";
}

}  // namespace
