// The SmartChargingTariff client against an in-process provider: tariffDatas into the 13 signals
// of Tx I-PDUs 16 to 19, read back from the I-PDUs; defaults, loss and a malformed value.
#include <gtest/gtest.h>

#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"
#include "services/clients/someip_clients.h"
#include "tests/services/clients/client_test_support.h"

namespace {

using namespace client_test;
namespace sct = nkt::services::smartchargingtariff;
using Tariff = sct::datatypes::DT_tariffDatas_struct;
using Tariffs = std::vector<Tariff>;
// Sends a tariff record and reads the signals back from the packed I-PDUs, so byte positions,
// element widths and padding are checked as well as values. Full supplies a record whose arrays
// are short, too long, empty or out of range, and the fixture's readers fetch the stored elements.
// The second test compares an I-PDU before and after a value that cannot be deserialized, then
// checks what loss leaves behind. Each read follows a wait for a log line, since the handler runs
// apart from the test.
constexpr std::uint16_t kTariffEvent = 0;

// Where each array signal lies: Tx I-PDU and first byte (the Com matrix).
struct Place {
    // Also decides the length that Array asks for: 971 bytes for I-PDU 19 and 768 for the others.
    PduIdType pdu;
    std::size_t byte;
};
// An array has 192 elements of two bytes, 384 in all, so two fill 768 bytes. Signal 103 follows
// them in I-PDU 19 with one byte per element and ends at 960, where the single values begin. Any
// other signal number also lands in the default case, so pass only 95 to 103.
Place PlaceOf(Com_SignalIdType sig) {
    switch (sig) {
        case 95:
            return {16, 0};
        case 96:
            return {16, 384};
        case 97:
            return {17, 0};
        case 98:
            return {17, 384};
        case 99:
            return {18, 0};
        case 100:
            return {18, 384};
        case 101:
            return {19, 0};
        case 102:
            return {19, 384};
        default:
            return {19, 768};  // 103, bytes
    }
}

// Each value aims at one rule: 70000 and 300 are too wide for their signals, 65536, 1001 and
// 200001 lie just above their ranges, cost2 is 8 elements too long, and startPower3 is present but
// empty, which is not the same as absent.
Tariff Full() {
    Tariff t;
    t.elementId = 1U;
    t.startTariffRelative = 11U;
    t.endTariffRelative = 22U;
    t.currency = 70000U;
    t.lastSlot = 300U;
    t.duration = std::vector<std::uint32_t>{65535, 65536};
    t.startPower1 = std::vector<std::uint32_t>{100};
    t.cost1 = std::vector<std::uint32_t>{1000, 1001};
    t.startPower2 = std::vector<std::uint32_t>{200};
    t.cost2 = std::vector<std::uint32_t>(200, 7);
    t.startPower3 = std::vector<std::uint32_t>{};
    t.cost3 = std::vector<std::uint32_t>{3};
    t.powerLimit = std::vector<std::uint32_t>{12345, 200000, 200001};
    t.costMultiplier = std::vector<std::int32_t>{-3, 0, 3, 4, -4};
    return t;
}

class SmartChargingTariffTest
    : public ClientFixture<sct::SmartChargingTariff, &client_services::MakeSmartChargingTariff> {
protected:
    SmartChargingTariffTest() : ClientFixture("sct") {}
    // The first elements of an array signal as Com holds them.
    std::vector<std::uint32_t> Array(Com_SignalIdType sig, std::size_t count) {
        const Place p = PlaceOf(sig);
        const Bytes pdu = Tx(p.pdu, p.pdu == 19 ? 971 : 768);
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < count; ++i) {
            // Two-byte elements have their low byte first, so element i sits at 2 * i and its high
            // byte one further; signal 103 has one byte per element.
            out.push_back(sig == 103 ? pdu[p.byte + i] : pdu[p.byte + 2 * i] | (pdu[p.byte + 2 * i + 1] << 8));
        }
        return out;
    }
    std::uint64_t Single(std::size_t byte, std::size_t size) {
        const Bytes pdu = Tx(19, 971);
        std::uint64_t v = 0;
        // Goes from the highest byte down because the low byte is stored first: the bytes 0x70 and
        // 0x11 give 0x1170, which is 4464.
        for (std::size_t i = size; i-- > 0;) v = (v << 8) | pdu[byte + i];
        return v;
    }
    void SetUp() override { Start(); }
};

TEST_F(SmartChargingTariffTest, RecordIntoTheFourPdus) {
    EXPECT_TRUE(m_Client->GetRxPdus().empty());
    EXPECT_EQ(m_Client->ClientName(), "SmartChargingTariffProxy]");
    // Drops the writes recorded so far, so the list compared below belongs to this delivery alone.
    scripted_com::TheWriteScript().writes.clear();
    Deliver(kTariffEvent, Tariffs{Full()}, "SoSi - Send Signal Array  103");
    {
        asr::StackLock const stack;
        // The single values come first, then the arrays in the member order of the record. That is
        // why 99 (cost1) stands before 97 (startPower2).
        EXPECT_EQ(scripted_com::TheWriteScript().writes,
                  (std::vector<Com_SignalIdType>{104, 105, 106, 107, 95, 96, 99, 97, 100, 98, 101, 102, 103}));
    }
    EXPECT_EQ(Single(960, 4), 11U);
    EXPECT_EQ(Single(964, 4), 22U);
    EXPECT_EQ(Single(968, 2), 4464U);
    EXPECT_EQ(Single(970, 1), 44U);
    // 65535 still fits, 65536 becomes 0, and the third element is padding.
    EXPECT_EQ(Array(95, 3), (std::vector<std::uint32_t>{65535, 0, 0}));
    // Power is divided by 100, so 100 gives 1.
    EXPECT_EQ(Array(96, 2), (std::vector<std::uint32_t>{1, 0}));
    // Cost is not scaled; 1000 passes and 1001 becomes 0.
    EXPECT_EQ(Array(99, 3), (std::vector<std::uint32_t>{1000, 0, 0}));
    EXPECT_EQ(Array(100, 192), std::vector<std::uint32_t>(192, 7));
    // 12345 / 100 is cut to 123 and 200000 gives 2000. 200001 is out of range and becomes 0, not
    // its low 16 bits.
    EXPECT_EQ(Array(102, 4), (std::vector<std::uint32_t>{123, 2000, 0, 0}));
    EXPECT_EQ(Array(103, 192)[191], 0U);
    // An offset of 3 makes the range -3 to 3 into 0 to 6; 4 and -4 fall outside and give 0.
    EXPECT_EQ(Array(103, 6), (std::vector<std::uint32_t>{0, 3, 6, 0, 0, 0}));
    // One line for each element beyond the 192 that fit, 200 - 192 = 8.
    EXPECT_EQ(m_Capture.Count("PropVal size exceeds SigVal size for signal:  100", "S2S"), 8U);
    EXPECT_EQ(m_Capture.Count("SoSi - Send Signal Array  98", "S2S"), 1U) << "present but empty";

    // A second record with key 1 wins; its absent members get their defaults.
    Tariff second;
    second.elementId = 1U;
    second.cost3 = std::vector<std::uint32_t>{9};
    // Records with the same key are not merged: the start time of the first is gone, and its
    // signal holds the default 4294967295.
    Deliver(kTariffEvent, Tariffs{Full(), second}, "set init value for Signal with ID 98");
    EXPECT_EQ(Single(960, 4), 4294967295U);
    EXPECT_EQ(Single(968, 2), 1023U);
    EXPECT_EQ(Array(101, 1), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(Array(102, 1), (std::vector<std::uint32_t>{0}));
    EXPECT_GE(m_Capture.Count("set init value [ 4294967295 ] for Signal with ID 104", "S2S"), 1U);
}

TEST_F(SmartChargingTariffTest, MalformedValueLeavesTheSignalsAndLossWritesDefaults) {
    Deliver(kTariffEvent, Tariffs{Full()}, "SoSi - Send Signal Array  103");
    const Bytes before = Tx(19, 971);
    // The length field announces 9 bytes but only one follows, so the value fails before it
    // reaches the signals.
    m_Provider->notify(kTariffEvent, Bytes{0, 0, 0, 9, 1});
    ASSERT_TRUE(Eventually([&] { return m_Capture.Count("Event_deserialize_exception", "CBND") > 0; }));
    EXPECT_EQ(Tx(19, 971), before);

    m_Provider->stop_offer();
    // Signal 103 is the last one written in a delivery, and its init line is the one awaited here.
    ASSERT_TRUE(Until([&] { return m_Capture.Count("set init value for Signal with ID 103", "S2S") > 0; }));
    for (const PduIdType pdu : {16, 17, 18, 19}) {
        EXPECT_EQ(m_Capture.Count("Set transmission mode to [ false ] for PDU id " + std::to_string(pdu), "S2S"), 1U);
    }
    EXPECT_EQ(Single(964, 4), 4294967295U);
    // Array defaults are zeros over the full length, while this single value goes to its highest
    // number.
    EXPECT_EQ(Array(102, 192), std::vector<std::uint32_t>(192, 0));
}

}  // namespace
