// RouteBasedConsumption: 140 signals of PDU 85 into 76 records of 11 fields, all present while PDU 85
// is received; the field vectors' release in field order; a skeleton that cannot register an event.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "interfaces/routebasedconsumption/routebasedconsumption_skeleton.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/routebasedconsumption/routebasedconsumption_mapping.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using RbcSkel = nkt::services::routebasedconsumption::skeleton::RouteBasedConsumptionSkeleton;
using RbcSut = std::shared_ptr<SomeIpService<RbcSkel>>;
using Hex = std::vector<std::uint8_t>;
using Signals = std::vector<std::pair<Com_SignalIdType, std::uint32_t>>;

constexpr PduIdType kRbcPdu = 85;
constexpr std::size_t kRbcPduLength = 273;
// The position in this list is the field index used throughout the tests below: in kRecords, in
// All, in the rows of the value test, and as the number passed to subscribe and call.
const char* const kFields[] = {"additionalConsumers",
                               "consumptionValues",
                               "customerActionTriggers",
                               "energyContents",
                               "residualEnergies",
                               "roadConsumptionValues",
                               "setupRealSpeedRatios",
                               "setupSpeedLimits",
                               "setupSpeedThresholds",
                               "slopeConsumptionValues",
                               "status"};
// Record count per field, in the order of kFields. The counts add up to 76.
const std::vector<std::size_t> kRecords = {4, 40, 1, 2, 1, 7, 4, 4, 10, 2, 1};

// One record as its members in declaration order: floats as their bit pattern, absent as -1.
using RbcMembers = std::vector<long long>;
// Visitor for one record. The record's visit hands over each member with its tag in turn; the tag
// is ignored, and the order of the calls becomes the order of values.
struct Collect {
    RbcMembers values;
    template <typename T>
    void operator()(const ox::com::optional<T>& m, const rk::com::someip::serialization::Structure_tag&) {
        if (!m.has_value()) {
            values.push_back(-1);
        } else if constexpr (std::is_same_v<T, float>) {
            // The bit pattern makes the comparison exact. Passing through an unsigned 32-bit
            // number keeps it non-negative, so a float can never look like the -1 of an absent
            // member.
            values.push_back(std::bit_cast<std::uint32_t>(*m));
        } else {
            // Takes integers, enumerations and flags alike; a true flag becomes 1.
            values.push_back(static_cast<long long>(*m));
        }
    }
};
// The field is chosen by a pointer to member as template argument, so one function serves fields
// whose record types differ.
template <auto TField>
std::vector<RbcMembers> Records(RbcSkel& s) {
    std::vector<RbcMembers> out;
    for (const auto& record : ValueOf(s.*TField)) {
        // Each record needs a fresh collector, because values only grows and would otherwise still
        // hold the members of the record before.
        Collect c;
        record.visit(c);
        out.push_back(c.values);
    }
    return out;
}
// Every field's records, by field index.
std::vector<std::vector<RbcMembers>> All(RbcSkel& s) {
    // The order must match kFields and kRecords, since the tests use one index for all three.
    return {Records<&RbcSkel::additionalConsumers>(s),
            Records<&RbcSkel::consumptionValues>(s),
            Records<&RbcSkel::customerActionTriggers>(s),
            Records<&RbcSkel::energyContents>(s),
            Records<&RbcSkel::residualEnergies>(s),
            Records<&RbcSkel::roadConsumptionValues>(s),
            Records<&RbcSkel::setupRealSpeedRatios>(s),
            Records<&RbcSkel::setupSpeedLimits>(s),
            Records<&RbcSkel::setupSpeedThresholds>(s),
            Records<&RbcSkel::slopeConsumptionValues>(s),
            Records<&RbcSkel::status>(s)};
}
// Writes an expected float in the form Collect stores it, so 1.0F can stand beside plain integers
// in a row.
long long Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::vector<std::size_t> Counts(RbcSkel& s) {
    std::vector<std::size_t> n;
    for (const auto& field : All(s)) n.push_back(field.size());
    return n;
}

// The field names of the UpdateFieldVec lines, in log order.
std::vector<std::string> Updates(const ara::log::testing::LogCapture& capture) {
    // The name follows this class prefix in the log text and ends at the next semicolon.
    const std::string marker = "RouteBasedConsumptionSkeleton::";
    std::vector<std::string> out;
    for (const auto& text : capture.Texts("S2S")) {
        if (text.find("::UpdateFieldVec(") == std::string::npos) continue;
        // The search starts at the template argument, so an earlier mention of the skeleton class
        // in the same line is not mistaken for the field.
        const auto at = text.find(marker, text.find("TFieldVec ="));
        out.push_back(text.substr(at + marker.size(), text.find(';', at) - at - marker.size()));
    }
    return out;
}

// Gives each test a fresh service that has not yet received PDU 85. Send is the way in for
// payloads, and Client reaches the same service from the consumer side.
class RouteBasedConsumptionTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base fixture comes first, so that its setup is done before the service is built.
        ServiceTest::SetUp();
        sut = someip_services::MakeRouteBasedConsumption();
    }
    void Send(const Signals& signals) {
        // Each call starts from an all-zero payload. A signal that is not listed goes back to 0,
        // which counts as a change if it had another value before.
        std::vector<std::uint8_t> bytes(kRbcPduLength, 0);
        for (const auto& [sig, value] : signals) com_matrix::PutRxSignal(bytes, sig, value);
        Receive(sut, kRbcPdu, bytes);
    }
    static rk::com::transport::In_process_client Client() {
        return {nkt::services::routebasedconsumption::RouteBasedConsumption::service_id,
                nkt::services::routebasedconsumption::RouteBasedConsumption::instance_id};
    }
    // Held as a member so that a test can release the service early with reset and look at what
    // its destruction does.
    RbcSut sut;
};

// Covers the presence of the records only: none before the first PDU 85, all 76 with it, none
// after a timeout, and all again with the next reception.
TEST_F(RouteBasedConsumptionTest, EveryFieldComesWithPdu85InFieldOrderAndLeavesWithItsTimeout) {
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{kRbcPdu, kNoRxPduId}));
    const auto fields = someip_services::routebasedconsumption_mapping::Fields();
    ASSERT_EQ(fields.size(), 11u);
    // The mapping is checked field by field, because the service's own list would look the same if
    // one field lacked the PDU.
    for (const auto& field : fields) EXPECT_EQ(field->GetRxPdus(), (Pdus{kRbcPdu, kNoRxPduId}));
    EXPECT_EQ(Counts(sut->Skeleton()), std::vector<std::size_t>(11, 0)) << "empty until the first PDU 85";

    // Starts after the service was built, so the captured updates belong to the reception that
    // follows.
    ara::log::testing::LogCapture capture;
    // All signals are 0, as at construction. Validity alone must make the fields publish.
    Send({});
    EXPECT_EQ(Counts(sut->Skeleton()), kRecords) << "all records, although every signal kept its value";
    // Compares the order as well as the names: one update per field, in field order.
    EXPECT_EQ(Updates(capture), std::vector<std::string>(std::begin(kFields), std::end(kFields)));
    for (const auto& field : All(sut->Skeleton()))
        for (const auto& record : field)
            for (long long member : record) EXPECT_NE(member, -1) << "every member present";

    sut->OnPduReceived(kRbcPdu, true);
    EXPECT_EQ(Counts(sut->Skeleton()), std::vector<std::size_t>(11, 0));
    // The counts are already 0, so the repeated timeout must not disturb the recovery checked
    // next.
    sut->OnPduReceived(kRbcPdu, true);  // a second timeout finds nothing valid
    Send({{841, 1}});
    EXPECT_EQ(Counts(sut->Skeleton()), kRecords) << "the next PDU 85 brings all back";
}

// Keys and signals of chosen records, and what each member kind makes of the edge raws.
TEST_F(RouteBasedConsumptionTest, RecordsCarryTheirKeysAndTheConvertedRaws) {
    // One case: the signals to send, the field index, the record index within that field, and the
    // members expected there in declaration order.
    struct Row {
        Signals signals;
        std::size_t field;
        std::size_t record;
        RbcMembers expected;
    };
    // Despite its name this is the finite number 65535, in the form Collect stores it. It is
    // expected where raw 65535 lies above the scaled range and passes through unscaled, whereas
    // raw 12345 with factor 0.01 becomes 123.45, the pattern 0x42F6E666.
    const long long inf = Bits(65535.0F);
    // clang-format off
    const Row rows[] = {
        // scaled 0.01: in range, top of range, above it (unscaled)
        {{{732, 12345}},          0, 0,  {1, 0x42F6E666, 0, 0, 0}},
        {{{732, 65519}},          0, 0,  {1, 0x4423CC29, 0, 0, 0}},
        {{{732, 65535}},          0, 0,  {1, inf, 0, 0, 0}},
        {{{744, 1}, {745, 2}},    0, 1,  {2, Bits(0.02F), Bits(0.01F), 0, 0}},
        // scaled 0.001; the tenth threshold of a mode reads base + 1
        {{{754, 65519}},          1, 0,  {1, 1, 1, 0x428309BB, 0}},
        {{{754, 1000}, {764, 65520}}, 1, 0, {1, 1, 1, Bits(1.0F), Bits(65520.0F)}},
        {{{815, 1000}, {825, 2000}}, 1, 19, {21, 10, 2, Bits(1.0F), Bits(2.0F)}},
        {{{795, 1000}},           1, 39, {43, 10, 4, Bits(1.0F), 0}},
        {{{850, 200}},            2, 0,  {1, 200}},
        // scaled 0.05, value type with init = error raw, raw value
        {{{835, 65535}},          3, 0,  {1, inf, 1, 65535}},
        {{{835, 65520}},          3, 0,  {1, Bits(65520.0F), 3, 65520}},
        {{{835, 12345}},          3, 0,  {1, Bits(617.25F), 4, 12345}},
        {{{836, 65519}},          3, 1,  {2, 0x454CBF33, 4, 65519}},
        {{{838, 65533}, {875, 7}}, 4, 0, {0, Bits(65533.0F), 1, 65533, 7}},
        {{{838, 65535}},          4, 0,  {0, inf, 3, 65535, 0}},
        {{{834, 65519}, {855, 255}}, 5, 6, {6, 0x4423CC29, 4, 65519, 255}},
        {{{752, 65534}},          5, 0,  {0, Bits(65534.0F), 3, 65534, 0}},
        {{{752, 65535}},          5, 0,  {0, inf, 1, 65535, 0}},
        // 8-bit scaled 0..100 and its value type (254 init and error)
        {{{857, 100}, {861, 200}}, 6, 0, {1, Bits(1.0F), Bits(200.0F), 4, 100}},
        {{{860, 254}},            6, 3,  {4, Bits(254.0F), 0, 1, 254}},
        {{{860, 101}},            6, 3,  {4, Bits(101.0F), 0, 3, 101}},
        {{{860, 255}},            6, 3,  {4, Bits(255.0F), 0, 3, 255}},
        // the one value type with an error raw of its own (254 init, 255 error, 0..250)
        {{{854, 254}},            7, 1,  {2, 1, 254, 254}},
        {{{852, 255}},            7, 2,  {3, 2, 255, 255}},
        {{{853, 251}},            7, 3,  {4, 3, 251, 251}},
        {{{851, 250}},            7, 0,  {1, 4, 250, 250}},
        {{{866, 254}},            8, 9,  {10, 254, 1, 254}},
        {{{867, 255}},            8, 1,  {2, 255, 3, 255}},
        {{{865, 253}},            8, 0,  {1, 253, 3, 253}},
        {{{839, 100}},            9, 0,  {1, Bits(1.0F), 4, 100}},
        {{{837, 100}},            9, 1,  {2, Bits(1.0F), 4, 100}},
        {{{841, 0}},              10, 0, {1, 0}},
        {{{841, 1}},              10, 0, {1, 1}},
        {{{841, 255}},            10, 0, {1, 1}},
    };
    // clang-format on
    for (const auto& row : rows) {
        // All rows use the same service. Send clears the signals of the row before, so a row
        // depends on its own list only.
        Send(row.signals);
        const auto records = All(sut->Skeleton()).at(row.field);
        // Checked before the record is picked, so a wrong count ends the test with a clear message
        // and not with an exception from at.
        ASSERT_EQ(records.size(), kRecords[row.field]);
        EXPECT_EQ(records.at(row.record), row.expected) << kFields[row.field] << " record " << row.record << ", signal "
                                                        << row.signals[0].first << " = " << row.signals[0].second;
    }
}

// Changes are decided per field on raw values: an unchanged PDU publishes nothing, one changed
// signal republishes exactly its field.
TEST_F(RouteBasedConsumptionTest, OnlyTheFieldOfAChangedSignalIsPublished) {
    // Subscribes to two fields fed by different signals, so that a change in one can be told from
    // a republication of everything.
    auto client = Client();
    auto status = client.subscribe(10);
    auto slope = client.subscribe(9);
    // The initial empty arrays are consumed first; otherwise the waits after the first Send would
    // be met by them.
    ASSERT_EQ(status->next(2s), (Hex{0, 0, 0, 0}));
    ASSERT_EQ(slope->next(2s), (Hex{0, 0, 0, 0}));
    // The first reception publishes all fields whatever their values, so both subscriptions are
    // drained before the change logic is tested.
    Send({{837, 5}});
    ASSERT_TRUE(status->next(2s).has_value());
    ASSERT_TRUE(slope->next(2s).has_value());
    // Nothing changed, so no event may follow. If status were published here, the next value read
    // would show isActive 0 and the comparison after the second Send would fail.
    Send({{837, 5}});
    Send({{837, 5}, {841, 1}});
    EXPECT_EQ(status->next(2s), (Hex{0, 0, 0, 0x0D, 0, 0, 0, 0x09, 0x20, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x01}));
    Send({{837, 6}, {841, 1}});
    const auto record = All(sut->Skeleton())[9];
    // Member 3 of a slope record is logicalValue. Signal 837 feeds the second record, and the
    // first stays at 0 because it reads another signal.
    EXPECT_EQ(record[1][3], 6) << "slopeType 2 reads 837";
    EXPECT_EQ(record[0][3], 0) << "slopeType 1 does not";
    EXPECT_TRUE(slope->next(2s).has_value()) << "837 changed";
    EXPECT_FALSE(status->next(300ms).has_value()) << "status unchanged since 841 = 1, twice";
}

// Calls with the field's index and expects the same tagged bytes that an event carries, once for a
// field of one record and once for the largest field.
TEST_F(RouteBasedConsumptionTest, GetAnswersTheTaggedRecords) {
    Send({{754, 65519}, {841, 1}});
    auto client = Client();
    auto reply = client.call(10);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, (Hex{0, 0, 0, 0x0D, 0, 0, 0, 0x09, 0x20, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x01}));
    auto values = client.call(1);
    ASSERT_EQ(values.wait_for(5s), std::future_status::ready);
    const auto bytes = values.get().payload;
    // Five members of 6 bytes make a body of 30 and a record of 34 with its length field; the
    // array length adds 4 at the front.
    ASSERT_EQ(bytes.size(), 4u + 40u * 34u) << "one length and 40 records of five tagged members";
    // Holds the record length and the first four members, 28 of the 34 bytes. Raw 65519 times
    // 0.001 is 65.519, the float pattern 42 83 09 BB.
    const Hex first = {0, 0, 0,    0x1E, 0x20, 0, 0, 0, 0,    1,    0x20, 0x01, 0,    0,
                       0, 1, 0x20, 0x02, 0,    0, 0, 1, 0x20, 0x03, 0x42, 0x83, 0x09, 0xBB};
    EXPECT_EQ(Hex(bytes.begin() + 4, bytes.begin() + 4 + first.size()), first);
}

// The destructor lines name what they release: per field its vector, then per record the record
// and its mappers in writing order; 443 lines, in field order.
TEST_F(RouteBasedConsumptionTest, ReleaseRunsInFieldOrderRecordByRecord) {
    // Writing order of each field's mappers: keys first, then the signal members.
    const std::vector<std::vector<std::string>> members = {
        {"mode", "interiorClimatizationConsumption", "batteryClimatizationConsumption", "additionalComfortConsumption",
         "residualConsumption"},
        {"elementId", "treshHold", "mode", "psdConsumption", "realConsumption"},
        {"elementId", "physicalValue"},
        {"type", "physicalValue", "valueType", "logicalValue"},
        {"type", "physicalValue", "valueType", "logicalValue", "unit"},
        {"roadConsumptions", "physicalValue", "valueType", "logicalValue", "unit"},
        {"weightingGraphCoordinate", "physicalValueX", "physicalValueY", "valueType", "logicalValue"},
        {"limitMode", "valueType", "logicalValue", "physicalValue"},
        {"thresholdElement", "physicalValue", "valueType", "logicalValue"},
        {"slopeType", "physicalValue", "valueType", "logicalValue"},
        {"statusType", "isActive"},
    };
    // The expected list is generated from the tables above in the nesting order of the release: a
    // field, its records, and the mappers of each record.
    std::vector<std::string> expected;
    for (std::size_t f = 0; f < 11; ++f) {
        expected.push_back(std::string("field ") + kFields[f]);
        for (std::size_t r = 0; r < kRecords[f]; ++r) {
            expected.push_back(std::string("record ") + kFields[f]);
            for (const auto& m : members[f]) expected.push_back(std::string(kFields[f]) + "." + m);
        }
    }
    // Guards the tables themselves: 11 fields, 76 records and 356 mappers make 443 lines.
    ASSERT_EQ(expected.size(), 443u);

    // Must exist before the service is released and must take in the info level, where the
    // destructor lines are looked for.
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    // Releases the fixture's reference; the destructors run here if it is the last one.
    sut.reset();
    // "DT_<field>_struct" names the field; "_struct::<member>]" or ";" the member a mapper writes.
    const auto between = [](const std::string& text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        // An absent start marker gives an empty string, which the loop below uses to skip lines
        // that name no field. An absent end marker gives the rest of the text.
        return at == std::string::npos
                   ? std::string()
                   : text.substr(at + from.size(), text.find(to, at + from.size()) - at - from.size());
    };
    std::vector<std::string> seen;
    for (const auto& text : capture.Texts("S2S")) {
        const std::string field = between(text, "datatypes::DT_", "_struct");
        // Both conditions are needed: other lines may name a field's datatype without being
        // destructor lines.
        if (field.empty() || text.find("::~") == std::string::npos) continue;
        // The field and record classes are recognised by their destructor names. Any other
        // destructor line with a field datatype counts as a mapper.
        if (text.find("~ServiceFieldVec") != std::string::npos) {
            seen.push_back("field " + field);
        } else if (text.find("~SomeIpFieldStruct") != std::string::npos) {
            seen.push_back("record " + field);
        } else {
            const std::string member = between(text, "DT_" + field + "_struct::", ";");
            // The member name may end at a bracket before the semicolon. Without a bracket, find
            // returns npos and substr keeps the whole text.
            seen.push_back(field + "." + member.substr(0, member.find(']')));
        }
    }
    // Comparing the full lists checks the order and also catches a line that is missing or
    // doubled.
    EXPECT_EQ(seen, expected);
}

// A port that refuses event 3: the three fields built before it leave in reverse, then the core
// (its service id is free again), and nothing stays registered or alive.
TEST_F(RouteBasedConsumptionTest, ASkeletonThatCannotRegisterAnEventUnwindsInReverse) {
    // The service from SetUp holds the same service id, so it has to go before another can be
    // built. Doing it before the hook is set also keeps its own events out of the list.
    sut.reset();
    std::vector<std::pair<std::uint16_t, bool>> events;
    rk::com::cpp_binding::skeleton::testing::set_event_hook([&](const rk::com::cpp_binding::Service_info& info,
                                                                std::uint16_t id, bool registering) {
        // Events of other instances are ignored, so the list holds this service's registrations
        // only.
        if (info.instance_id.to_string() != nkt::services::routebasedconsumption::RouteBasedConsumption::instance_id)
            return;
        // Recorded before the throw, so the refused event 3 appears as an attempt. It has no
        // matching release, because it was never registered.
        events.emplace_back(id, registering);
        if (registering && id == 3) throw std::runtime_error("event 3 refused");
    });
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    EXPECT_THROW(someip_services::MakeRouteBasedConsumption(), std::runtime_error);
    // Removed before the next service is built, which would otherwise be refused too. The hook
    // also refers to the local events list and must not outlive it.
    rk::com::cpp_binding::skeleton::testing::set_event_hook(nullptr);

    using E = std::pair<std::uint16_t, bool>;
    // Events 0 to 2 register and 3 is refused; then 2, 1 and 0 are released, the reverse of their
    // construction.
    EXPECT_EQ(events, (std::vector<E>{{0, true}, {1, true}, {2, true}, {3, true}, {2, false}, {1, false}, {0, false}}));
    // All 11 field vectors are destroyed although only three events were registered, so they must
    // exist before the skeleton is built.
    EXPECT_EQ(capture.Count("~ServiceFieldVec", "S2S"), 11u) << "the field vectors built before go too";
    // The log must not announce an offer for a service whose construction failed.
    EXPECT_EQ(capture.Count("successfully offered", "S2S"), 0u);
    // Building the service again is the proof that nothing kept the id: a leftover registration
    // would stand in its way.
    sut = someip_services::MakeRouteBasedConsumption();
    EXPECT_TRUE(Client().available()) << "the core released its service id";
}

}  // namespace
