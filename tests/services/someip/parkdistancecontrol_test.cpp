// ParkDistanceControl: the tone of PDU 57 in one record; notifications 1 from PDU 56 and 2, 3 from
// PDU 57, always in type order, each present while its PDU is alive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/parkdistancecontrol/parkdistancecontrol_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

// PDU 57 with the tone 525, 536, 526, 535 and the notification values 524, 537.
Bytes_t Parkhilfe04(std::uint32_t type, std::uint32_t volume, std::uint32_t pause, std::uint32_t direction,
                    std::uint32_t note2, std::uint32_t note3) {
    // The arguments follow the member order of the tone record, not the signal numbers: 536 comes
    // before 526, and 535 last.
    return PduOf(8, {{525, type}, {536, volume}, {526, pause}, {535, direction}, {524, note2}, {537, note3}});
}
Bytes_t Parkhilfe01(std::uint32_t note1) { return PduOf(8, {{519, note1}}); }

// Builds the expected bytes of notifications from type and value pairs in the order given, so the
// caller has to list them in type order.
Bytes_t Notes(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> typeValue) {
    // Each record adds 16 bytes, its 4-byte length and a 12-byte body. The total is written into
    // one byte, which holds up to 15 records: 15 * 16 = 240.
    Bytes_t out{0, 0, 0, static_cast<std::uint8_t>(16 * typeValue.size())};
    for (auto [type, value] : typeValue) {
        // Type and value fill only the lowest byte of their 4-byte big-endian numbers, enough for
        // the raw values used here.
        const Bytes_t one{0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, type, 0x20, 1, 0, 0, 0, value};
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// Keeps one service through the whole sequence, so each expectation depends on which of the two
// PDUs is alive at that step.
TEST_F(ServiceTest, ParkDistanceControlJoinsTwoPdusInTypeOrder) {
    auto sut = someip_services::MakeParkDistanceControl();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{56, 57, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::parkdistancecontrol::ParkDistanceControl::service_id,
                                                 nkt::services::parkdistancecontrol::ParkDistanceControl::instance_id);
    auto tone = client.subscribe(0);
    auto notes = client.subscribe(1);
    const Bytes_t empty{0, 0, 0, 0};
    EXPECT_EQ(tone->next(2s), empty);
    EXPECT_EQ(notes->next(2s), empty);

    // Every signal at its largest raw value: the widths come through unscaled.
    auto p57 = Parkhilfe04(7, 6, 255, 5, 15, 7);
    Receive(sut, 57, p57);
    // Five members of 6 bytes give the record length 30 (0x1E), and the length field makes 34
    // (0x22). After type 1 come 7, 6, 255 and 5 under tags 1 to 4.
    EXPECT_EQ(tone->next(2s), (Bytes_t{0, 0,    0, 0x22, 0, 0, 0, 0x1E, 0x20, 0, 0, 0, 0,    1,    0x20, 1, 0, 0, 0,
                                       7, 0x20, 2, 0,    0, 0, 6, 0x20, 3,    0, 0, 0, 0xFF, 0x20, 4,    0, 0, 0, 5}));
    EXPECT_EQ(notes->next(2s), Notes({{2, 15}, {3, 7}})) << "type 1 waits for PDU 56";
    Receive(sut, 56, Parkhilfe01(9));
    EXPECT_EQ(notes->next(2s), Notes({{1, 9}, {2, 15}, {3, 7}}));
    EXPECT_FALSE(tone->next(200ms).has_value()) << "PDU 56 leaves the tone alone";

    // Only toneType changes: the whole tone record, notifications unpublished.
    p57 = Parkhilfe04(3, 6, 255, 5, 15, 7);
    Receive(sut, 57, p57);
    // The 38 bytes are the array length field and the 34 bytes after it, so a change of one member
    // still leaves a complete record.
    EXPECT_EQ(Bytes(ValueOf(sut->Skeleton().accusticWarnings)).size(), 38u);
    EXPECT_EQ(*ValueOf(sut->Skeleton().accusticWarnings)[0].toneType, 3u);
    // Takes the event of this change off the queue, so that the silence checked below belongs to
    // the next reception.
    EXPECT_TRUE(tone->next(2s).has_value());
    EXPECT_FALSE(notes->next(200ms).has_value());
    // Bits no signal covers (byte 7): dispatched, nothing published.
    p57[7] = 0xC0;
    Receive(sut, 57, p57);
    EXPECT_FALSE(tone->next(200ms).has_value());
    // The 200 ms wait on the tone has already given a wrong event time to arrive, so no further
    // wait is needed.
    EXPECT_FALSE(notes->next(0ms).has_value());

    // The timeout of PDU 57 empties the tone and removes types 2 and 3, while type 1 stays with
    // its last value 9.
    sut->OnPduReceived(57, true);
    EXPECT_EQ(tone->next(2s), empty);
    EXPECT_EQ(notes->next(2s), Notes({{1, 9}}));
    sut->OnPduReceived(57, true);
    EXPECT_FALSE(notes->next(200ms).has_value()) << "silence publishes once";
    // The new value of PDU 56 must not bring types 2 and 3 back, although their last raw values
    // are still known.
    Receive(sut, 56, Parkhilfe01(4));
    EXPECT_EQ(notes->next(2s), Notes({{1, 4}})) << "PDU 56 while 57 is timed out";
    sut->OnPduReceived(56, true);
    EXPECT_EQ(notes->next(2s), empty);
    EXPECT_FALSE(tone->next(200ms).has_value());
    // PDU 56 is timed out by now, so the returning records are types 2 and 3 without type 1.
    Receive(sut, 57, p57);
    EXPECT_EQ(notes->next(2s), Notes({{2, 15}, {3, 7}})) << "the same payload after a timeout comes back";
    EXPECT_TRUE(tone->next(2s).has_value());
}

}  // namespace
