// The OverTheAirDiagnostic client against an in-process provider: functionStates and
// otaFunctionConditions into the signals of Tx I-PDU 10, and Rx I-PDUs 62 and 83 into Sets of
// oruGuardStates.
#include <gtest/gtest.h>

#include <cmath>

#include "interfaces/overtheairdiagnostic/overtheairdiagnostic_proxy.h"
#include "services/clients/someip_clients.h"
#include "tests/services/clients/client_test_support.h"

namespace {

using namespace client_test;
namespace ota = nkt::services::overtheairdiagnostic;
namespace ota_dt = ota::datatypes;
using States = ota_dt::DT_functionStates_struct;
using Conditions = ota_dt::DT_otaFunctionConditions_struct;
using Guards = ota_dt::DT_oruGuardStates_struct;
// Checks the limits of each value conversion towards I-PDU 10 and the way two receive I-PDUs build
// one list of guard records. Notified records are selected by functionIdentifier, and only key 0
// has signals. Most checks read the value handed to Com; two read the packed I-PDU, where fewer
// bits may remain. In the other direction the client keeps the records it has built and sends the
// whole list when one changes. The first two constants are event indices and the third a method
// index, so the two values of 1 do not clash.
constexpr std::uint16_t kStatesEvent = 0;
constexpr std::uint16_t kConditionsEvent = 1;
constexpr std::uint16_t kGuardsSet = 1;

// Sets all members, so no default can hide a wrong conversion; the key decides whether the record
// has signals at all.
States State(std::uint32_t key, std::uint32_t status, std::uint32_t warning, std::uint32_t inventory,
             std::uint16_t address) {
    States s;
    s.functionIdentifier = ota_dt::DT_OverTheAirDiagnostic_functionStates_functionIdentifier{key};
    s.status = ota_dt::DT_OverTheAirDiagnostic_functionStates_status{status};
    s.warning = ota_dt::DT_OverTheAirDiagnostic_functionStates_warning{warning};
    s.inventory = inventory;
    s.oruDiagAddress = address;
    return s;
}
// The key is fixed at 0, the one with signals. Only the consumption can be left absent, to reach
// its default.
Conditions Condition(std::uint32_t duration, std::optional<float> consumption, std::uint32_t grid) {
    Conditions c;
    c.functionIdentifier = ota_dt::DT_OverTheAirDiagnostic_otaFunctionConditions_functionIdentifier{0};
    c.duration = duration;
    if (consumption) c.currentConsumption = *consumption;
    c.enabledPowerGrid = ota_dt::DT_OverTheAirDiagnostic_otaFunctionConditions_enabledPowerGrid{grid};
    return c;
}
Guards Guard(std::uint32_t type, std::uint32_t state, std::uint16_t info) {
    Guards g;
    g.guardType = ota_dt::DT_OverTheAirDiagnostic_oruGuardStates_guardType{type};
    g.state = ota_dt::DT_OverTheAirDiagnostic_oruGuardStates_state{state};
    g.info = info;
    return g;
}

class OverTheAirDiagnosticTest
    : public ClientFixture<ota::OverTheAirDiagnostic, &client_services::MakeOverTheAirDiagnostic> {
protected:
    OverTheAirDiagnosticTest() : ClientFixture("ota") {}
};

TEST_F(OverTheAirDiagnosticTest, ValuesIntoTheSignalsOfPdu10) {
    EXPECT_EQ(m_Client->GetRxPdus(), (std::unordered_set<PduIdType>{62, 83, kNoRxPduId}));
    Start();
    EXPECT_EQ(m_Client->ClientName(), "OverTheAirDiagnosticProxy]");
    struct StateRow {
        States record;
        std::uint64_t status, warning, inventory, address;
    };
    // Status 6 and warning 2 pass, while 7 and 3 become 0. Inventory keeps its low eight bits, 300
    // - 256 = 44, and the address uses its full 16 bits.
    const StateRow states[] = {
        {State(0, 6, 2, 300, 65535), 6, 2, 44, 65535},
        {State(0, 7, 3, 3, 1), 0, 0, 3, 1},
    };
    for (const auto& r : states) {
        // The tested record stands between two with unmapped keys, so neither taking the first nor
        // taking the last record would give the expected values.
        Deliver(kStatesEvent, serialized(std::vector<States>{State(1, 1, 1, 1, 1), r.record, State(2, 1, 1, 1, 1)}),
                "SoSi - Send Signal  55");
        EXPECT_EQ(Sent(61), r.status);
        EXPECT_EQ(Sent(60), r.warning);
        EXPECT_EQ(Sent(56), r.inventory);
        EXPECT_EQ(Sent(55), r.address);
    }
    // Two rows with two unmapped records each.
    EXPECT_EQ(m_Capture.Count("No COM signals mapped to key property", "S2S"), 4U);
    // The Com matrix gives signal 56 two bits: of 44 only 00 reaches the PDU (bits 35-36).
    Deliver(kStatesEvent, serialized(std::vector<States>{State(0, 0, 0, 3, 0)}), "SoSi - Send Signal  55");
    // Byte 4 holds bits 32 to 39, so a shift by 3 and a mask of two bits read bits 35 and 36.
    // Inventory 3 sets both, which proves the position before the zero case below.
    EXPECT_EQ((Tx(10, 8)[4] >> 3) & 3U, 3U);
    Deliver(kStatesEvent, serialized(std::vector<States>{State(0, 0, 0, 300, 0)}), "SoSi - Send Signal  55");
    EXPECT_EQ((Tx(10, 8)[4] >> 3) & 3U, 0U);

    struct ConditionRow {
        std::uint32_t duration;
        std::optional<float> consumption;
        std::uint32_t grid;
        std::uint64_t d, c, g;
    };
    // Duration is divided by 10 and cut off, so 10230 gives 1023 and 15 gives 1; 10231 is out of
    // range and goes out unscaled. Consumption is multiplied by 10 and rounded, so 0.25 gives 2.5
    // and then 3; 60.0 goes out unscaled as 60, and a negative or absent value gives 0. Grid 4 is
    // not known and becomes 0.
    const ConditionRow conditions[] = {
        {10230, 51.1F, 3, 1023, 511, 3}, {15, 0.25F, 4, 1, 3, 0},       {10231, 60.0F, 0, 10231, 60, 0},
        {0, -1.0F, 1, 0, 0, 1},          {7, std::nullopt, 2, 0, 0, 2},
    };
    for (const auto& r : conditions) {
        Deliver(kConditionsEvent, serialized(std::vector<Conditions>{Condition(r.duration, r.consumption, r.grid)}),
                "SoSi - Send Signal  57");
        EXPECT_EQ(Sent(59), r.d);
        EXPECT_EQ(Sent(58), r.c);
        EXPECT_EQ(Sent(57), r.g);
    }
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [", "S2S"), 0U);

    // An empty value writes the field's defaults and switches nothing.
    Deliver(kConditionsEvent, serialized(std::vector<Conditions>{}), "set init value [ 0 ] for Signal with ID 57");
    EXPECT_EQ(Sent(59), 0U);
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [", "S2S"), 0U);

    // Lost: I-PDU 10 off once (both fields write it), then every default.
    Forget(55);
    m_Provider->stop_offer();
    // Signal 55 already held 0 from the last states delivery. Without the Forget above, this wait
    // would end at once, before the loss was handled.
    ASSERT_TRUE(Until([&] { return Sent(55) == 0U; }));
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [ false ] for PDU id 10", "S2S"), 1U);
}

TEST_F(OverTheAirDiagnosticTest, GuardStatesFromPdus83And62) {
    m_Client->StartProxy();
    // Signals 710 and 709 are the state and info of guard type 0 from I-PDU 83; 7 and 6 are those
    // of guard type 1 from I-PDU 62.
    scripted_com::Set<std::uint8_t>(710, 2);
    scripted_com::Set<std::uint16_t>(709, 0x1234);
    scripted_com::Set<std::uint8_t>(7, 1);
    scripted_com::Set<std::uint16_t>(6, 0x0506);
    // Not found yet: stored, the last one set once found.
    Receive(*m_Client, 83);
    scripted_com::Set<std::uint16_t>(709, 0x1235);
    Receive(*m_Client, 83);
    m_Provider->offer();
    // Only one record is expected although the signals of I-PDU 62 are scripted too: its record
    // starts to exist with its own reception.
    const Bytes one = serialized(std::vector<Guards>{Guard(0, 2, 0x1235)});
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kGuardsSet) == std::vector<Bytes>{one}; }));
    // PDU 62's first reception adds its record; a timeout dispatch with nothing changed sets nothing.
    Receive(*m_Client, 62);
    // The request repeats the unchanged record of guard type 0, so a Set replaces the full list
    // and is not an update of one entry.
    const Bytes two = serialized(std::vector<Guards>{Guard(0, 2, 0x1235), Guard(1, 1, 0x0506)});
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kGuardsSet) == std::vector<Bytes>{one, two}; }));
    Receive(*m_Client, 62);
    Receive(*m_Client, 83);
    EXPECT_EQ(Calls(*m_Provider, kGuardsSet).size(), 2U);
}

}  // namespace
