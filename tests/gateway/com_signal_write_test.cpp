// Signal writes kept by a Set request and made later under the stack mutex.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classic_stack/Com.h"
#include "gateway/com_signal_write.h"
#include "scripted_com.h"

namespace {

struct Made {
    Com_SignalIdType signal;
    bool null;
    std::uint8_t result;
};
std::vector<Made> g_Made;

std::uint8_t Forward(Com_SignalIdType signalId, const void* data) {
    const std::uint8_t result = Com_SendSignal(signalId, data);
    g_Made.push_back(Made{signalId, data == nullptr, result});
    return result;
}

// A kept write reaches Com as it came: a null pointer stays null, so Com refuses it as it refuses
// the same write made at once, and nothing of it reaches the transmit I-PDU.
TEST(PendingComWritesTest, AreMadeAsTheyCameSoThatComAnswersThem) {
    scripted_com::StartComLikeTheDriver();
    const gateway::ScopedComWriter writer(&Forward);
    g_Made.clear();
    constexpr Com_SignalIdType kSignal = 12;  // a uint16, bytes 0-1 of the 8 of Tx I-PDU 2
    const PduIdType pdu = gateway::TxPduOfSignal(kSignal);
    const std::uint16_t value = 0x5A5A;
    ASSERT_EQ(Com_SendSignal(kSignal, &value), E_OK);
    const auto written = scripted_com::TxPdu(pdu, 8);

    gateway::PendingComWrites pending;
    {
        const gateway::RecordComWrites keep(pending);
        EXPECT_EQ(gateway::SendSignal(kSignal, &value), 0U);
        EXPECT_EQ(gateway::SendSignal(kSignal, nullptr), 0U);
    }
    EXPECT_TRUE(g_Made.empty()) << "kept, not made";
    EXPECT_EQ(pending.Make(), Com_SendSignal(kSignal, nullptr)) << "Com's refusal of the null write";
    ASSERT_EQ(g_Made.size(), 2U);
    EXPECT_FALSE(g_Made[0].null);
    EXPECT_EQ(g_Made[0].result, E_OK);
    EXPECT_TRUE(g_Made[1].null);
    EXPECT_EQ(scripted_com::TxPdu(pdu, 8), written) << "no zeros in the signal's place";
}

}  // namespace
