// HighVoltageBattery: energy from PDU 17, notifications from PDU 18, warnings from PDU 20, and the
// two measurement fields fed by PDUs 19 and 20; the records whose data ids are not their member
// positions on the wire, in the trace and decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "binding/deserialization.h"
#include "binding/json_trace.h"
#include "interfaces/highvoltagebattery/highvoltagebattery_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace hvb = nkt::services::highvoltagebattery;
using Bytes_t = std::vector<std::uint8_t>;

// Feeds hand-built payloads for PDUs 17 to 20 to the service and checks the resulting records
// twice: as skeleton values and as bytes reaching an in-process subscriber. The Bms builders place
// raw signal numbers in zeroed payloads, and Receive hands these to the service. Events queue up
// in a subscription, so each expected event has to be taken before a wait can show that nothing
// further was sent. The last test needs no service: it serializes filled records directly and
// compares tags, lengths and decoded members.
class HighVoltageBatteryTest : public ServiceTest {
protected:
    rk::com::transport::In_process_client client{nkt::services::highvoltagebattery::HighVoltageBattery::service_id,
                                                 nkt::services::highvoltagebattery::HighVoltageBattery::instance_id};
};

// PDU 17: 124 (15 bits at 24), 125 (bit 39), 126 (15 bits at 40), 127 (bit 55); 121-123 bits 0, 8, 16.
Bytes_t Bms05(std::uint32_t raw126, std::uint32_t raw127, std::uint32_t raw124, std::uint32_t raw125) {
    // The arguments follow the energy records, not the signal numbers: 126 and 127 make element 0,
    // 124 and 125 make element 1. Signals 121 to 123 stay 0 unless the caller sets them
    // afterwards.
    Bytes_t pdu(8, 0);
    com_matrix::PutRxSignal(pdu, 126, raw126);
    com_matrix::PutRxSignal(pdu, 127, raw127);
    com_matrix::PutRxSignal(pdu, 124, raw124);
    com_matrix::PutRxSignal(pdu, 125, raw125);
    return pdu;
}

// PDU 20 (48 bytes): warning levels 136-149 (3 bits each from bit 16), 134 and 135 in bytes 0 and
// 1, 176-181 in bytes 34-39.
Bytes_t Bms28(const std::vector<std::uint32_t>& levels136to149, std::uint8_t firstId) {
    // The fourteen 3-bit levels take bits 16 to 57, that is bytes 2 to 7, so they overlap neither
    // the two ids in bytes 0 and 1 nor the six in bytes 34 to 39.
    Bytes_t pdu(48, 0);
    for (unsigned i = 0; i < levels136to149.size(); ++i) com_matrix::PutRxSignal(pdu, 136 + i, levels136to149[i]);
    pdu[0] = firstId;                                                                           // 134
    pdu[1] = static_cast<std::uint8_t>(firstId + 1);                                            // 135
    // The ids count on from firstId, so every one is different and a mixed-up source shows. With
    // firstId 10, signal 176 gets 12 and signal 181 gets 17.
    for (unsigned i = 0; i < 6; ++i) pdu[34 + i] = static_cast<std::uint8_t>(firstId + 2 + i);  // 176-181
    return pdu;
}

// PDU 19: 130 and 131 in bytes 3 and 4, 132 (12 bits at 40), 133 (12 bits at 52); 129 bits 0-15.
Bytes_t Bms11(std::uint8_t raw131, std::uint8_t raw130, std::uint32_t raw133, std::uint32_t raw132,
              std::uint32_t raw129 = 0) {
    // The higher signal of each pair comes first in the argument list because it feeds element 0.
    // Signal 129 defaults to 0 and serves only to change the payload without changing a
    // measurement.
    Bytes_t pdu(8, 0);
    com_matrix::PutRxSignal(pdu, 129, raw129);
    com_matrix::PutRxSignal(pdu, 130, raw130);
    com_matrix::PutRxSignal(pdu, 131, raw131);
    com_matrix::PutRxSignal(pdu, 132, raw132);
    com_matrix::PutRxSignal(pdu, 133, raw133);
    return pdu;
}

// Walks one service through first reception, irrelevant change, relevant change, timeout and
// return. The steps build on one another: each event check relies on the previous events having
// been taken from the subscription.
TEST_F(HighVoltageBatteryTest, EnergyNotificationsAndWarningsEachFollowTheirOnePdu) {
    auto sut = someip_services::MakeHighVoltageBattery();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{17, 18, 19, 20, kNoRxPduId}));
    ASSERT_TRUE(client.available());
    auto energy = client.subscribe(0);
    auto warnings = client.subscribe(2);
    // A field without records still has its 4-byte array length, here 0, so "empty" is four zero
    // bytes and not a payload of no bytes.
    const Bytes_t empty{0, 0, 0, 0};
    // Subscribing delivers the current field value at once. Taking this initial event here keeps
    // it from being mistaken for the result of the first reception.
    EXPECT_EQ(energy->next(2s), empty);
    EXPECT_EQ(warnings->next(2s), empty);
    for (std::uint16_t get = 0; get < 5; ++get) {
        auto reply = client.call(get);
        // The bounded wait comes before get(), which would otherwise block the test for good if no
        // reply arrived.
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reply.get().payload, empty) << "field " << get << " before any reception";
    }

    // Raw 32767 is the largest 15-bit value. With a step of 10 it gives 327670 for element 0,
    // while raw 1 gives 10 for element 1.
    Receive(sut, 17, Bms05(32767, 1, 1, 0));
    auto e = ValueOf(sut->Skeleton().energy);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(Num(*e[0].type), 0u);
    EXPECT_EQ(*e[0].value, 327670u);
    EXPECT_TRUE(*e[0].hasOverflowed);
    EXPECT_EQ(Num(*e[1].type), 1u);
    EXPECT_EQ(*e[1].value, 10u);
    ASSERT_TRUE(e[1].hasOverflowed.has_value()) << "raw 0 is false, not absent";
    EXPECT_FALSE(*e[1].hasOverflowed);
    // The event has to equal the serialized skeleton value, which ties the transmitted bytes to
    // the members checked above.
    EXPECT_EQ(energy->next(2s), Bytes(e));

    auto outside = Bms05(32767, 1, 1, 0);
    // Signals 121 and 122 make the payload differ while 124 to 127 keep their raws, so the service
    // has to compare its own signals and not the whole PDU.
    com_matrix::PutRxSignal(outside, 121, 1);
    com_matrix::PutRxSignal(outside, 122, 1);
    Receive(sut, 17, outside);
    EXPECT_FALSE(energy->next(200ms).has_value()) << "only signals outside 124-127 changed";
    // Two members change in one reception: the value of element 0 falls to 0 and the overflow flag
    // of element 1 becomes true. Both arrive in a single event, and a value of 0 does not remove
    // the record.
    Receive(sut, 17, Bms05(0, 1, 1, 1));
    e = ValueOf(sut->Skeleton().energy);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(*e[0].value, 0u);
    EXPECT_TRUE(*e[1].hasOverflowed);
    EXPECT_EQ(energy->next(2s), Bytes(e));

    Bytes_t bms07(8, 0);
    com_matrix::PutRxSignal(bms07, 128, 3);
    // There is no subscription to this field, so its result is read from the skeleton only.
    Receive(sut, 18, bms07);
    const auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Num(*notes[0].type), 0u);
    EXPECT_EQ(*notes[0].value, 3u);

    // Signals 136..149 carry the levels 0..7, 0..5; element i reads the signal of the fixed order.
    std::vector<std::uint32_t> levels(14);
    // Three bits hold 0 to 7, hence the modulo: signal 143 gets level 7, signal 144 starts again
    // at 0 and signal 149 gets 5.
    for (unsigned i = 0; i < 14; ++i) levels[i] = i % 8;
    // The record order does not follow the signal numbers. Element 1 reads signal 143, whose level
    // is levels[143 - 136] = levels[7] = 7.
    const unsigned signalOfElement[14] = {144, 143, 142, 148, 147, 149, 146, 145, 140, 139, 141, 138, 137, 136};
    Receive(sut, 20, Bms28(levels, 1));
    auto w = ValueOf(sut->Skeleton().rtmWarnings);
    ASSERT_EQ(w.size(), 14u);
    for (unsigned i = 0; i < 14; ++i) {
        EXPECT_EQ(Num(*w[i].type), i);
        EXPECT_EQ(*w[i].warningLevel, levels[signalOfElement[i] - 136]) << "element " << i;
    }
    EXPECT_EQ(warnings->next(2s), Bytes(w));
    // Signal 143 belongs to element 1, so this one level falls from 7 to 0 and the other thirteen
    // stay as they were.
    levels[143 - 136] = 0;
    Receive(sut, 20, Bms28(levels, 1));
    w = ValueOf(sut->Skeleton().rtmWarnings);
    ASSERT_EQ(w.size(), 14u) << "one changed signal republishes all fourteen records";
    EXPECT_EQ(*w[1].warningLevel, 0u);
    EXPECT_EQ(warnings->next(2s), Bytes(w));

    // The second argument true reports a timeout of the PDU. The energy field loses its records
    // and goes out as an empty array.
    sut->OnPduReceived(17, true);
    EXPECT_EQ(energy->next(2s), empty);
    EXPECT_EQ(ValueOf(sut->Skeleton().notifications).size(), 1u) << "a timeout of 17 leaves 18's field";
    EXPECT_EQ(ValueOf(sut->Skeleton().rtmWarnings).size(), 14u);
    // The field is already empty, so another timeout is no change and must not produce an event.
    sut->OnPduReceived(17, true);
    EXPECT_FALSE(energy->next(200ms).has_value()) << "a second timeout publishes nothing";

    sut->OnPduReceived(20, true);
    EXPECT_EQ(warnings->next(2s), empty);
    // Calling OnPduReceived directly passes no new payload, so the levels are those of the last
    // Receive and w is still the expected value. The event comes from the records being valid
    // again, not from a changed raw.
    sut->OnPduReceived(20, false);
    EXPECT_EQ(warnings->next(2s), Bytes(w)) << "the reception after a timeout publishes unchanged values";
}

// Each measurement record joins members from PDU 19 (value, value type, raw number) and PDU 20
// (module, sensor and cell ids). The test lets either PDU be missing in turn and checks which
// members remain.
TEST_F(HighVoltageBatteryTest, MeasurementsComeAndGoWithEachOfTheirTwoPdus) {
    auto sut = someip_services::MakeHighVoltageBattery();
    auto temps = client.subscribe(3);
    auto volts = client.subscribe(4);
    EXPECT_EQ(temps->next(2s), (Bytes_t{0, 0, 0, 0}));
    EXPECT_EQ(volts->next(2s), (Bytes_t{0, 0, 0, 0}));

    // Element 0 reads the higher measurement signal (131, 133), element 1 the lower (130, 132).
    Receive(sut, 19, Bms11(130, 0, 2700, 4095));
    // Raw 130 gives 130 * 0.5 - 40 = 25.0 and raw 0 gives -40.0. Voltage raw 2700 gives 2700 +
    // 1000 = 3700, while 4095 lies outside the scaled range and goes out as it is, with value type
    // 2.
    auto t = ValueOf(sut->Skeleton().temperatureMeasurements);
    auto v = ValueOf(sut->Skeleton().voltageMeasurements);
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(Num(*t[0].meassurementType), 0u);
    EXPECT_EQ(*t[0].temperature, 25.0f);
    EXPECT_EQ(Num(*t[0].temperatureValueType), 4u);
    EXPECT_EQ(Num(*t[1].meassurementType), 1u);
    EXPECT_EQ(*t[1].temperature, -40.0f);
    EXPECT_FALSE(t[0].moduleID.has_value() || t[0].sensorID.has_value()) << "PDU 20 not yet received";
    EXPECT_EQ(*v[0].voltage, 3700u);
    EXPECT_EQ(*v[0].voltageLogicalValue, 2700u);
    EXPECT_EQ(*v[1].voltage, 4095u);
    EXPECT_EQ(Num(*v[1].voltageValueType), 2u);
    EXPECT_FALSE(v[1].cellID.has_value());
    EXPECT_EQ(temps->next(2s), Bytes(t));
    EXPECT_EQ(volts->next(2s), Bytes(v));

    // 134 = 10, 135 = 11, 176..181 = 12..17.
    const std::vector<std::uint32_t> levels(14, 0);
    // The ids are spread over both fields: temperatures take modules from 176 and 177 and sensors
    // from 134 and 135, voltages take modules from 178 and 179 and cells from 180 and 181.
    Receive(sut, 20, Bms28(levels, 10));
    t = ValueOf(sut->Skeleton().temperatureMeasurements);
    v = ValueOf(sut->Skeleton().voltageMeasurements);
    ASSERT_EQ(t.size(), 2u);
    // The reception of PDU 20 only adds members; those read from PDU 19 stay in the same record.
    EXPECT_EQ(*t[0].temperature, 25.0f);
    EXPECT_EQ(*t[0].moduleID, 12u);
    EXPECT_EQ(*t[0].sensorID, 10u);
    EXPECT_EQ(*t[1].moduleID, 13u);
    EXPECT_EQ(*t[1].sensorID, 11u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(*v[0].moduleID, 14u);
    EXPECT_EQ(*v[0].cellID, 16u);
    EXPECT_EQ(*v[1].moduleID, 15u);
    EXPECT_EQ(*v[1].cellID, 17u);
    EXPECT_EQ(temps->next(2s), Bytes(t));
    EXPECT_EQ(volts->next(2s), Bytes(v));

    // Only signal 129 differs from the previous PDU 19 payload, and neither field uses it. The
    // twelve that count are 130 to 135 and 176 to 181.
    Receive(sut, 19, Bms11(130, 0, 2700, 4095, 0xBEEF));
    EXPECT_FALSE(temps->next(200ms).has_value()) << "none of the twelve signals changed";
    // A short wait is enough here, since the 200 ms spent on the temperatures has already given a
    // stray voltage event time to arrive.
    EXPECT_FALSE(volts->next(10ms).has_value());
    // One step of signal 133, from 2700 to 2701, moves the voltage from 3700 to 3701 and leaves
    // both temperature raws alone. The two fields are therefore compared and sent separately
    // although they share a PDU.
    Receive(sut, 19, Bms11(130, 0, 2701, 4095));
    EXPECT_EQ(*ValueOf(sut->Skeleton().voltageMeasurements)[0].voltage, 3701u);
    EXPECT_TRUE(volts->next(2s).has_value());
    EXPECT_FALSE(temps->next(200ms).has_value()) << "a voltage change alone publishes only the voltages";

    // PDU 19 times out: only the type and the numbers from PDU 20 remain.
    sut->OnPduReceived(19, true);
    t = ValueOf(sut->Skeleton().temperatureMeasurements);
    v = ValueOf(sut->Skeleton().voltageMeasurements);
    ASSERT_EQ(t.size(), 2u);
    ASSERT_EQ(v.size(), 2u);
    // The measurement type survives because it does not depend on PDU 19; a record stays as long
    // as one of its two PDUs is valid.
    for (const auto& r : t) {
        EXPECT_FALSE(r.temperature.has_value() || r.temperatureValueType.has_value());
        EXPECT_TRUE(r.meassurementType.has_value() && r.moduleID.has_value() && r.sensorID.has_value());
    }
    for (const auto& r : v) {
        EXPECT_FALSE(r.voltage.has_value() || r.voltageValueType.has_value() || r.voltageLogicalValue.has_value());
        EXPECT_TRUE(r.meassurementType.has_value() && r.moduleID.has_value() && r.cellID.has_value());
    }
    EXPECT_EQ(Num(*t[1].meassurementType), 1u);
    EXPECT_EQ(temps->next(2s), Bytes(t));
    EXPECT_EQ(volts->next(2s), Bytes(v));

    Receive(sut, 20, Bms28(levels, 20));
    t = ValueOf(sut->Skeleton().temperatureMeasurements);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(*t[0].sensorID, 20u) << "PDU 20 goes on while PDU 19 is timed out";
    EXPECT_FALSE(t[0].temperature.has_value());
    EXPECT_EQ(temps->next(2s), Bytes(t));

    // PDU 19 is still timed out at this point, so losing PDU 20 as well leaves no source and both
    // fields become empty instead of keeping records with nothing but a type.
    sut->OnPduReceived(20, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().temperatureMeasurements).empty());
    EXPECT_TRUE(ValueOf(sut->Skeleton().voltageMeasurements).empty());
    EXPECT_EQ(temps->next(2s), (Bytes_t{0, 0, 0, 0}));
    // This is the reverse of the earlier timeout: PDU 19 alone rebuilds the records, now without
    // the ids from PDU 20.
    Receive(sut, 19, Bms11(130, 0, 2701, 4095));
    t = ValueOf(sut->Skeleton().temperatureMeasurements);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(*t[0].temperature, 25.0f) << "PDU 19 again: its members return";
    EXPECT_FALSE(t[0].moduleID.has_value());
}

TEST_F(HighVoltageBatteryTest, RawValuesOutsideTheRangeGoOutUnscaledWithTheirValueType) {
    auto sut = someip_services::MakeHighVoltageBattery();
    // Each row pairs a temperature raw with a voltage raw, and each raw with its expected output
    // and value type. Type 4 marks a scaled value; with 1, 2 and 3 the raw number itself goes out.
    struct Case {
        std::uint8_t temperatureRaw;
        float temperature;
        std::uint32_t temperatureType;
        std::uint16_t voltageRaw;
        std::uint32_t voltage;
        std::uint32_t voltageType;
    };
    // clang-format off
    const Case cases[] = {
        {  0, -40.0f, 4,    0, 1000, 4},
        {252,  86.0f, 4, 4091, 5091, 4},
        {253, 253.0f, 3, 4092, 4092, 3},
        {253, 253.0f, 3, 4093, 4093, 3},
        {254, 254.0f, 1, 4094, 4094, 1},
        {255, 255.0f, 2, 4095, 4095, 2},
        {  1, -39.5f, 4,    1, 1001, 4},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Only element 0 varies; signals 130 and 132 stay at raw 0. The last row comes after the
        // out-of-range ones and so also shows that scaling resumes: 1 * 0.5 - 40 = -39.5 and 1 +
        // 1000 = 1001.
        Receive(sut, 19, Bms11(c.temperatureRaw, 0, c.voltageRaw, 0));
        const auto t = ValueOf(sut->Skeleton().temperatureMeasurements);
        const auto v = ValueOf(sut->Skeleton().voltageMeasurements);
        ASSERT_EQ(t.size(), 2u);
        ASSERT_EQ(v.size(), 2u);
        // Exact float comparison works because steps of one half have an exact binary form.
        EXPECT_EQ(*t[0].temperature, c.temperature) << "temperature raw " << int{c.temperatureRaw};
        EXPECT_EQ(Num(*t[0].temperatureValueType), c.temperatureType) << "temperature raw " << int{c.temperatureRaw};
        EXPECT_EQ(*v[0].voltage, c.voltage) << "voltage raw " << c.voltageRaw;
        EXPECT_EQ(Num(*v[0].voltageValueType), c.voltageType) << "voltage raw " << c.voltageRaw;
        // The logical value is the raw number in every row, whether or not the voltage beside it
        // was scaled.
        EXPECT_EQ(*v[0].voltageLogicalValue, c.voltageRaw);
    }
}

// Members whose data ids differ from their positions: the wire and the trace take each member's
// tag, and decoding goes by data id.
TEST(HighVoltageBatteryRecords, DataIdsAreTakenFromTheTagsNotFromThePositions) {
    using Volt = hvb::datatypes::DT_voltageMeasurements_struct;
    using Temp = hvb::datatypes::DT_temperatureMeasurements_struct;
    // With all six members set, each takes a 2-byte tag and 4 bytes of value. The record length is
    // 6 * 6 = 36 (0x24), and the array length adds the record's own 4-byte length field: 40
    // (0x28).
    Volt full;
    full.meassurementType = hvb::datatypes::DT_HighVoltageBattery_voltageMeasurements_meassurementType{0};
    full.voltage = 3700u;
    full.voltageValueType = hvb::datatypes::DT_HighVoltageBattery_voltageMeasurements_voltageValueType{4};
    // This member is fourth in the record but has data id 5, hence tag 0x2005: wire type 2 for a
    // 4-byte value, then the id.
    full.voltageLogicalValue = 2700u;
    full.moduleID = 5u;
    full.cellID = 7u;
    // clang-format off
    EXPECT_EQ(Bytes(std::vector{full}), (Bytes_t{
        0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x24,
        0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x20, 0x01, 0x00, 0x00, 0x0E, 0x74,
        0x20, 0x04, 0x00, 0x00, 0x00, 0x04,
        0x20, 0x05, 0x00, 0x00, 0x0A, 0x8C,
        0x20, 0x02, 0x00, 0x00, 0x00, 0x05,
        0x20, 0x03, 0x00, 0x00, 0x00, 0x07}));
    // clang-format on
    rk::com::json::serialization::Json_serializer json;
    full.visit(json);
    // Listed by position: the third and fourth members have ids 4 and 5, the last two 2 and 3. An
    // id derived from the position would fail from the third member on.
    const unsigned dataIds[] = {0, 1, 4, 5, 2, 3};
    for (unsigned n = 1; n <= 6; ++n) {
        // The trace numbers its members from 1, so member n belongs to dataIds[n - 1].
        EXPECT_EQ(json.json()[std::to_string(n) + "_2DataID"], dataIds[n - 1]) << "member " << n;
        EXPECT_EQ(json.json()[std::to_string(n) + "_1WireType"], 2);
    }
    EXPECT_EQ(json.json()["4_3optional"], 2700u);

    const auto decoded = rk::com::someip::serialization::deserialize_field_value<Volt>(Bytes(std::vector{full}));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(*decoded[0].voltageLogicalValue, 2700u);
    EXPECT_EQ(*decoded[0].moduleID, 5u);
    EXPECT_EQ(*decoded[0].cellID, 7u);
    EXPECT_EQ(Num(*decoded[0].voltageValueType), 4u);

    // Only meassurementType and cellID: 0x2000 and 0x2003, and cellID decodes as cellID.
    Volt sparse;
    sparse.meassurementType = hvb::datatypes::DT_HighVoltageBattery_voltageMeasurements_meassurementType{1};
    sparse.cellID = 9u;
    const auto sparseBytes = Bytes(std::vector{sparse});
    EXPECT_EQ(sparseBytes, (Bytes_t{0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
                                    0x00, 0x00, 0x00, 0x01, 0x20, 0x03, 0x00, 0x00, 0x00, 0x09}));
    const auto back = rk::com::someip::serialization::deserialize_field_value<Volt>(sparseBytes);
    ASSERT_EQ(back.size(), 1u);
    // Filling members by position would put the second value, 9, into voltage; the absent voltage
    // and moduleID show that the tag decided.
    EXPECT_FALSE(back[0].moduleID.has_value() || back[0].voltage.has_value());
    EXPECT_EQ(*back[0].cellID, 9u);

    Temp temp;
    temp.meassurementType = hvb::datatypes::DT_HighVoltageBattery_temperatureMeasurements_meassurementType{0};
    temp.temperature = 25.0f;
    temp.temperatureValueType = hvb::datatypes::DT_HighVoltageBattery_temperatureMeasurements_temperatureValueType{4};
    temp.moduleID = 1u;
    temp.sensorID = 2u;
    auto tb = Bytes(std::vector{temp});
    // 4 bytes of array length, 4 of record length and five members of 6 bytes each make 38.
    ASSERT_EQ(tb.size(), 38u);
    EXPECT_EQ((Bytes_t(tb.begin() + 4, tb.begin() + 8)), (Bytes_t{0, 0, 0, 30}));
    // The second member starts at 8 + 6 = 14. After its tag 0x2001 comes 25.0f as big-endian IEEE
    // 754 bits, 0x41C80000.
    EXPECT_EQ((Bytes_t(tb.begin() + 14, tb.begin() + 20)), (Bytes_t{0x20, 0x01, 0x41, 0xC8, 0x00, 0x00}));
    EXPECT_EQ((Bytes_t(tb.begin() + 20, tb.begin() + 22)), (Bytes_t{0x20, 0x04}));
    temp.temperature = -40.0f;
    tb = Bytes(std::vector{temp});
    // The same slot without the tag: bytes 16 to 19 hold -40.0f as 0xC2200000, which shows that
    // the sign survives.
    EXPECT_EQ((Bytes_t(tb.begin() + 16, tb.begin() + 20)), (Bytes_t{0xC2, 0x20, 0x00, 0x00}));
    EXPECT_EQ(*rk::com::someip::serialization::deserialize_field_value<Temp>(tb)[0].temperature, -40.0f);

    // An energy element with type 1, value 250, hasOverflowed false; a warning level of 7.
    hvb::datatypes::DT_energy_struct energy;
    energy.type = hvb::datatypes::DT_HighVoltageBattery_energy_type{1};
    energy.value = 250u;
    energy.hasOverflowed = false;
    // The flag takes 3 bytes, a tag with wire type 0 and one byte of value, so the record has 6 +
    // 6 + 3 = 15 (0x0F) bytes. A false flag is written as 0; only an absent one is left out.
    EXPECT_EQ(Bytes(std::vector{energy}),
              (Bytes_t{0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x0F, 0x20, 0x00, 0x00, 0x00,
                       0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x02, 0x00}));
    hvb::datatypes::DT_rtmWarnings_struct warning;
    warning.warningLevel = 7;
    // The type is not set, so the record holds just the 3 bytes of the level under its own data id
    // 1.
    EXPECT_EQ(Bytes(std::vector{warning}), (Bytes_t{0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x07}));
}

}  // namespace
