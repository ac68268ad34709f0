// RearRadarSystem: the acoustic warning flags and the notification codes of PDU 53, each field
// four records in its fixed signal order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "gateway/com_signal_table.h"
#include "interfaces/rearradarsystem/rearradarsystem_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Hex = std::vector<std::uint8_t>;
using Signals = std::vector<std::pair<Com_SignalIdType, std::uint32_t>>;

// The flags are one bit wide, the codes 3 (450), 5 (457) and 4 bits (454, 439), all in PDU 53.
constexpr bool WidthsMatchTheComMatrix() {
    // The values used below rely on these widths: 31 fits signal 457 only because it has 5 bits.
    constexpr std::pair<Com_SignalIdType, unsigned> widths[] = {{435, 1}, {436, 1}, {437, 1}, {438, 1},
                                                                {450, 3}, {457, 5}, {454, 4}, {439, 4}};
    for (const auto& [sig, bits] : widths) {
        // Both the PDU and the width are compared, so a signal moved to another PDU fails just as
        // a resized one does.
        if (gateway::RxSignal(sig).ipdu != 53 || gateway::RxSignal(sig).bits != bits) return false;
    }
    return true;
}
// Evaluated while compiling, so a change in the signal table stops the build before the test can
// run with values that no longer fit.
static_assert(WidthsMatchTheComMatrix());

// Signals left out of the list are 0, so a caller has to repeat those that should keep their value
// from one reception to the next.
Hex Heckradar01(const Signals& signals) {
    Hex pdu(16, 0);
    for (const auto& [sig, raw] : signals) com_matrix::PutRxSignal(pdu, sig, raw);
    return pdu;
}

// Gives the records different values, so that two swapped signals would show, then changes the
// inputs of one field to prove that the other stays quiet.
TEST_F(ServiceTest, RearRadarSystemMapsEachRecordToItsSignal) {
    auto sut = someip_services::MakeRearRadarSystem();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{53, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::rearradarsystem::RearRadarSystem::service_id,
                                                 nkt::services::rearradarsystem::RearRadarSystem::instance_id);
    ASSERT_TRUE(client.available());
    auto warnings = client.subscribe(0);
    auto notes = client.subscribe(1);
    const Hex empty{0, 0, 0, 0};
    EXPECT_EQ(warnings->next(2s), empty);
    EXPECT_EQ(notes->next(2s), empty);

    // Record k of accusticWarnings reads 437, 438, 435, 436; of notifications 450, 457, 454, 439.
    Receive(sut, 53, Heckradar01({{438, 1}, {450, 7}, {457, 31}, {454, 15}, {439, 9}}));
    // isActive false, true, false, false: 00 00 00 34, then per record 9 bytes after its length.
    Hex expected{0, 0, 0, 0x34};
    for (std::uint8_t k = 1; k <= 4; ++k) {
        // The record length 9 covers 6 bytes for the type and 3 for the flag. With its length
        // field a record is 13 bytes, and four of them give 52 (0x34).
        const Hex record{0, 0, 0, 9, 0x20, 0x00, 0, 0, 0, k, 0x00, 0x01, static_cast<std::uint8_t>(k == 2 ? 1 : 0)};
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(warnings->next(2s), expected);
    const auto n = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(n.size(), 4u);
    // Listed in record order, from signals 450, 457, 454 and 439, which is not the numeric order
    // of the signals.
    const std::uint32_t codes[4] = {7, 31, 15, 9};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(static_cast<std::uint32_t>(*n[k].type), k + 1);
        EXPECT_EQ(*n[k].value, codes[k]) << "record " << k + 1;
    }
    const auto noteBytes = notes->next(2s);
    ASSERT_TRUE(noteBytes.has_value());
    // Four records of 16 bytes and the array length field: 4 * 16 + 4 = 68.
    EXPECT_EQ(noteBytes->size(), 68u);

    // Signals of other services (440, 455, 458) change: nothing; 436 alone: accusticWarnings only.
    Receive(sut, 53, Heckradar01({{438, 1}, {450, 7}, {457, 31}, {454, 15}, {439, 9}, {440, 3}, {455, 5}, {458, 1}}));
    EXPECT_FALSE(warnings->next(200ms).has_value());
    // The wait on warnings has already passed, so a short one is enough here.
    EXPECT_FALSE(notes->next(10ms).has_value());
    // The signals 440, 455 and 458 fall back to 0 here, which again must not count as a change.
    // Signal 436 feeds record 4, and 438 keeps record 2 active.
    Receive(sut, 53, Heckradar01({{438, 1}, {436, 1}, {450, 7}, {457, 31}, {454, 15}, {439, 9}}));
    const auto w = ValueOf(sut->Skeleton().accusticWarnings);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_TRUE(*w[3].isActive);
    EXPECT_TRUE(*w[1].isActive);
    EXPECT_FALSE(*w[0].isActive || *w[2].isActive);
    EXPECT_EQ(warnings->next(2s), Bytes(w));
    EXPECT_FALSE(notes->next(200ms).has_value()) << "no notification code changed";

    // Both fields depend on PDU 53 alone, so one timeout empties both.
    sut->OnPduReceived(53, true);
    EXPECT_EQ(warnings->next(2s), empty);
    EXPECT_EQ(notes->next(2s), empty);
    sut->OnPduReceived(53, true);
    EXPECT_FALSE(warnings->next(200ms).has_value());
    // The payload from before the timeout is still stored, so the bytes must equal the records
    // kept in w and n.
    sut->OnPduReceived(53, false);
    EXPECT_EQ(warnings->next(2s), Bytes(w)) << "the same payload after a timeout publishes both fields";
    EXPECT_EQ(notes->next(2s), Bytes(n));
}

}  // namespace
