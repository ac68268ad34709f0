// The FunctionEnablingExpirationWarning client against an in-process provider: expirationWarning
// into signal 52 of Tx I-PDU 9, loss, and Rx I-PDU 16 into Sets of expirationWarningConfirmation.
#include <gtest/gtest.h>

#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"
#include "services/clients/someip_clients.h"
#include "tests/services/clients/client_test_support.h"

namespace {

using namespace client_test;
namespace feew = nkt::services::functionenablingexpirationwarning;
using Warning = feew::datatypes::DT_expirationWarning_struct;
using Trigger = feew::datatypes::DT_FunctionEnablingExpirationWarning_expirationWarning_expirationWarningTrigger;
// Follows one value each way through the client: a notified warning into signal 52, and signal 120
// of I-PDU 16 into a Set request. The table test sends records with known, unknown and missing
// members, then loses the provider and offers it again. The other test receives before there is a
// provider, to show which value is kept and when a request is made. Both wait on log lines or
// recorded calls, because notifications and requests are not complete when the triggering call
// returns.
constexpr std::uint16_t kWarningEvent = 0;
constexpr std::uint16_t kConfirmationSet = 2;

// An empty argument leaves the member absent, which is not the same as zero: without a trigger the
// default is written, without a key the record writes nothing.
Warning Rec(std::optional<std::uint8_t> id, std::optional<std::uint32_t> trigger) {
    Warning w;
    if (id) w.elementId = *id;
    if (trigger) w.expirationWarningTrigger = Trigger{*trigger};
    return w;
}

class FunctionEnablingExpirationWarningTest
    : public ClientFixture<feew::FunctionEnablingExpirationWarning,
                           &client_services::MakeFunctionEnablingExpirationWarning> {
protected:
    FunctionEnablingExpirationWarningTest() : ClientFixture("feew") {}
};

TEST_F(FunctionEnablingExpirationWarningTest, PdusAndName) {
    EXPECT_EQ(m_Client->GetRxPdus(), (std::unordered_set<PduIdType>{16, kNoRxPduId}));
    // No provider has been offered here, so the name does not depend on finding one.
    m_Client->StartProxy();
    EXPECT_EQ(m_Client->ClientName(), "FunctionEnablingExpirationWarningProxy]");
}

TEST_F(FunctionEnablingExpirationWarningTest, WarningIntoSignal52AndLoss) {
    Start();
    // The line has two uses: it is what the test waits for, and whether it mentions 52 decides if
    // a write is expected. For the rows without 52 the raw value is not compared.
    struct Row {
        const char* name;
        std::vector<Warning> value;
        std::uint64_t raw;
        const char* line;  // the line the value leaves
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"trigger 1",        {Rec(1, 1)},            1, "SoSi - Send Signal  52  with value:  1"},
        {"not in the table", {Rec(1, 2)},            0, "SoSi - Send Signal  52  with value:  0"},
        {"trigger absent",   {Rec(1, std::nullopt)}, 0, "set init value [ 0 ] for Signal with ID 52"},
        {"last one stays",   {Rec(1, 0), Rec(1, 1)}, 1, "SoSi - Send Signal  52  with value:  1"},
        {"key 2",            {Rec(2, 1)},            0, "No COM signals mapped to key property"},
        {"no key",           {Rec(std::nullopt, 1)}, 0, "Key property not set"},
    };
    // clang-format on
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Two rows wait for the same text, so the count has to rise above its earlier value; a
        // plain search would find the line of the first row.
        const std::size_t before = m_Capture.Count(r.line, "S2S");
        // Clears the value of the row before, so that a record which writes nothing shows as
        // nullopt instead of passing on an old number.
        Forget(52);
        m_Provider->notify(kWarningEvent, serialized(r.value));
        ASSERT_TRUE(Until([&] { return m_Capture.Count(r.line, "S2S") > before; }));
        const bool writes = std::string(r.line).find("52") != std::string::npos;
        EXPECT_EQ(Sent(52), writes ? std::optional<std::uint64_t>(r.raw) : std::nullopt);
    }
    // Six notifications have gone by without a switch of the transmission mode; only the loss
    // below causes one.
    EXPECT_EQ(m_Capture.Count("Set transmission mode to [", "S2S"), 0U);

    // Lost: I-PDU 9 off, signal 52 at 0; the next keyed value switches it on again.
    m_Provider->notify(kWarningEvent, serialized(std::vector<Warning>{Rec(1, 1)}));
    m_Provider->stop_offer();
    ASSERT_TRUE(Until([&] { return m_Capture.Count("Set transmission mode to [ false ] for PDU id 9", "S2S") > 0; }));
    EXPECT_EQ(Sent(52), 0U);
    m_Provider->offer();
    // Nothing is notified after the new offer. The warning with key 1 sent before the loss is
    // replayed to the new subscription and switches the I-PDU on.
    ASSERT_TRUE(Until([&] { return m_Capture.Count("Set transmission mode to [ true ] for PDU id 9", "S2S") > 0; }));
}

TEST_F(FunctionEnablingExpirationWarningTest, Pdu16IntoSetStoredUntilFound) {
    // Started without an offer, so both receptions below happen while no service is found.
    m_Client->StartProxy();
    scripted_com::Set<std::uint8_t>(120, 1);
    Receive(*m_Client, 16);
    scripted_com::Set<std::uint8_t>(120, 2);
    Receive(*m_Client, 16);
    m_Provider->offer();
    // Array of 13 bytes, one record of 9: elementId 1 (tag 0x0000), expirationWarningState 2 (tag 0x2001).
    const Bytes expected{0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x09, 0x00,
                         0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x02};
    // The lengths add up as 2 + 1 for elementId and 2 + 4 for the state, 9 in all, plus the
    // record's own 4 length bytes, 13. A single request with state 2 means that the stored 1 was
    // replaced, not queued.
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kConfirmationSet) == std::vector<Bytes>{expected}; }));
    Receive(*m_Client, 16);  // unchanged: nothing
    scripted_com::Set<std::uint8_t>(120, 3);
    Receive(*m_Client, 16);
    // Two requests after four receptions: the first two were merged while waiting, and the
    // unchanged one made none.
    ASSERT_TRUE(Eventually([&] { return Calls(*m_Provider, kConfirmationSet).size() == 2U; }));
    // The state is the last member and its low byte comes last, so the final byte of the request
    // is the new value.
    EXPECT_EQ(Calls(*m_Provider, kConfirmationSet)[1].back(), 3);
}

}  // namespace
