// LaneMarkings: 63 signals of PDU 45 into six lane-line records and one scene record; scaled
// members beside their value-type twins, plain signals and constants.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "gateway/com_signal_table.h"
#include "interfaces/lanemarkings/lanemarkings_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/gateway/scripted_com.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace lm = nkt::services::lanemarkings::datatypes;
using Bytes_t = std::vector<std::uint8_t>;
using gateway::RxSignal;

// The widths the raw limits rely on: 12, 9, 8 and 6 bits scaled, 3, 4 and 5 bits plain, flags.
static_assert(RxSignal(371).bits == 12 && RxSignal(372).bits == 12 && RxSignal(373).bits == 12 &&
              RxSignal(374).bits == 12);
// These widths fix the all-ones codes in the edge table below: 511 for 9 bits, 255 for 8 bits and
// 63 for 6 bits.
static_assert(RxSignal(364).bits == 9 && RxSignal(343).bits == 8 && RxSignal(375).bits == 8 && RxSignal(341).bits == 6);
// The plain members are later tested with the largest raws these widths allow: 7 for signal 376,
// 15 for 345 and 31 for 377.
static_assert(RxSignal(376).bits == 3 && RxSignal(345).bits == 4 && RxSignal(377).bits == 5 &&
              RxSignal(336).bits == 5 && RxSignal(337).bits == 1);
// 336 and 398 are the ends of the 63 signal numbers. Linien writes into a payload for PDU 45
// alone, so a moved signal should stop the build here.
static_assert(RxSignal(336).ipdu == 45 && RxSignal(398).ipdu == 45);

using LineSignals = std::map<Com_SignalIdType, std::uint32_t>;
Bytes_t Linien(const LineSignals& signals) {
    // Signals missing from the map keep raw 0, so a caller names only the ones it wants to differ.
    Bytes_t pdu(64, 0);
    for (const auto& [sig, raw] : signals) com_matrix::PutRxSignal(pdu, sig, raw);
    return pdu;
}

// A record's present members by data id, as numbers (enumerations by their value).
struct Present {
    // A double holds every float and every 32-bit integer exactly, so members of different types
    // share one map without rounding.
    std::map<std::uint16_t, double> values;
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const rk::com::someip::serialization::Structure_tag& tag) {
        // An absent member leaves no entry. The size of the map therefore counts the present
        // members, and at() throws for a missing one.
        if (!member.has_value()) return;
        // Enumerations are stored by their number, so a value type can be compared with a plain 4
        // or 1.
        if constexpr (std::is_enum_v<T>) {
            values[tag.data_id()] = static_cast<double>(static_cast<std::uint32_t>(*member));
        } else {
            values[tag.data_id()] = static_cast<double>(*member);
        }
    }
};
// Runs the record's own visit with a fresh collector, so the ids come from the tags the record
// hands out and no entry of another record is left over.
template <typename Record>
std::map<std::uint16_t, double> MemberValues(const Record& r) {
    Present p;
    r.visit(p);
    return p.values;
}

class LaneMarkingsTest : public ServiceTest {
protected:
    rk::com::transport::In_process_client client{nkt::services::lanemarkings::LaneMarkings::service_id,
                                                 nkt::services::lanemarkings::LaneMarkings::instance_id};
};

// Follows both fields of one service through first reception, single-signal changes, timeouts and
// return. The map s is kept and extended throughout, so each reception differs from the one before
// in exactly the signal just set.
TEST_F(LaneMarkingsTest, SixLinesAndOneSceneComeAndGoWithPdu45) {
    auto sut = someip_services::MakeLaneMarkings();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{45, kNoRxPduId}));
    const Bytes_t empty{0, 0, 0, 0};
    for (std::uint16_t get : {0, 1}) {
        auto reply = client.call(get);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reply.get().payload, empty);
    }
    auto lines = client.subscribe(0);
    auto scenes = client.subscribe(1);
    EXPECT_EQ(lines->next(2s), empty);
    EXPECT_EQ(scenes->next(2s), empty);
    // Both fields are still empty, so this timeout changes nothing.
    sut->OnPduReceived(45, true);
    EXPECT_FALSE(lines->next(200ms).has_value()) << "a timeout before the first reception sends nothing";

    LineSignals s{{337, 1}};
    Receive(sut, 45, Linien(s));
    // The record length 0x1E is 30: 6 bytes for the member with id 0, six flags of 3 bytes each
    // for ids 1 to 6, and 6 bytes for id 7. Signal 337 appears as the 1 under id 1.
    EXPECT_EQ(scenes->next(2s), (Bytes_t{0, 0, 0, 0x22, 0, 0, 0, 0x1E, 0x20, 0, 0, 0, 0, 1,    0, 1, 1, 0, 2,
                                         0, 0, 3, 0,    0, 4, 0, 0,    5,    0, 0, 6, 0, 0x20, 7, 0, 0, 0, 0}));
    auto l = ValueOf(sut->Skeleton().lines);
    ASSERT_EQ(l.size(), 6u);
    const std::uint32_t lineNos[] = {1, 2, 3, 4, 7, 8};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto m = MemberValues(l[i]);
        EXPECT_EQ(static_cast<std::uint32_t>(*l[i].lineNo), lineNos[i]);
        EXPECT_EQ(m.size(), i < 4 ? 20u : 13u);
        const bool full = i < 4;
        EXPECT_EQ(l[i].distanceY.has_value() && l[i].width.has_value() && l[i].colour.has_value() &&
                      l[i].lineId.has_value() && l[i].type.has_value() && l[i].distanceYValueType.has_value() &&
                      l[i].widthValueType.has_value(),
                  full);
    }
    EXPECT_EQ(*l[0].distanceY, -8.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].distanceYValueType), 4u);
    const auto bytes = lines->next(2s);
    ASSERT_TRUE(bytes.has_value());
    // Each record adds a 4-byte length to its members, which gives 132 and 90. The seven missing
    // members take 6 bytes each, and 128 - 42 = 86.
    EXPECT_EQ(bytes->size(), 4u + 4u * 132u + 2u * 90u) << "full line records of 128 and 86 member bytes";
    EXPECT_EQ(*bytes, Bytes(l));

    // Signal 371 has 12 bits, so 4095 is its all-ones code: it is passed on as a number with value
    // type 1 instead of being scaled to a distance.
    s[371] = 4095;
    Receive(sut, 45, Linien(s));
    l = ValueOf(sut->Skeleton().lines);
    EXPECT_EQ(*l[0].distanceY, 4095.0f) << "the all-ones code goes out unscaled";
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].distanceYValueType), 1u);
    EXPECT_EQ(lines->next(2s), Bytes(l));
    // Signal 349 feeds the horizontal curvature of index 4. Raw 1 gives 1/65536 - 1/32 =
    // -0.0312347412109375.
    s[349] = 1;
    Receive(sut, 45, Linien(s));
    l = ValueOf(sut->Skeleton().lines);
    EXPECT_EQ(*l[4].horizontalCurvature, -0.0312347412109375) << "line 7";
    EXPECT_EQ(lines->next(2s), Bytes(l));
    // This wait covers both line changes above, since no scene event has been taken since the
    // first reception.
    EXPECT_FALSE(scenes->next(200ms).has_value()) << "no scene signal changed";

    s[336] = 5;
    Receive(sut, 45, Linien(s));
    const auto scene = ValueOf(sut->Skeleton().scenarios);
    ASSERT_EQ(scene.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*scene[0].arrowMarker), 5u);
    EXPECT_EQ(scenes->next(2s), Bytes(scene));
    EXPECT_FALSE(lines->next(200ms).has_value()) << "only the arrow marker changed";
    Receive(sut, 45, Linien(s));
    EXPECT_FALSE(scenes->next(200ms).has_value()) << "nothing changed";

    sut->OnPduReceived(45, true);
    EXPECT_EQ(lines->next(2s), empty);
    EXPECT_EQ(scenes->next(2s), empty);
    // The fields are already empty, so the repeated timeout brings no event on either
    // subscription.
    sut->OnPduReceived(45, true);
    EXPECT_FALSE(lines->next(200ms).has_value()) << "a second timeout sends nothing";
    EXPECT_FALSE(scenes->next(10ms).has_value());
    // The map is unchanged since before the timeout, so the earlier records l and scene are still
    // the expected values.
    Receive(sut, 45, Linien(s));
    EXPECT_EQ(lines->next(2s), Bytes(l)) << "the reception after a timeout publishes unchanged values";
    EXPECT_EQ(scenes->next(2s), Bytes(scene));
    // PDU 46 is not among the PDUs the service asks for; the call has to leave the records alone.
    sut->OnPduReceived(46, false);
    EXPECT_EQ(ValueOf(sut->Skeleton().lines).size(), 6u) << "an unknown PDU changes nothing";
}

// Each scaled member and its value type for the raw codes at the edges of the ranges. Data ids:
// 1 distanceY, 3 startX, 5 width, 7 endX, 9 existenceProbability, 12 yawAngle, 14 and 16 the
// curvatures; each value type follows at the next id.
TEST_F(LaneMarkingsTest, ScaledMembersAndTheirValueTypesAtTheRangeEdges) {
    auto sut = someip_services::MakeLaneMarkings();
    struct Case {
        std::size_t line;
        Com_SignalIdType sig;
        std::uint32_t raw;
        std::uint16_t id;
        double value;
        std::uint32_t valueType;
    };
    // clang-format off
    const Case cases[] = {
        {0, 371,    0,  1, -8.0,                       4}, {0, 371, 2048,  1, 0.0,  4},
        {0, 371, 4094,  1, 7.9921875,                  4}, {0, 371, 4095,  1, 4095, 1},
        {0, 343,  254,  3, 63.5,                       4}, {0, 343,  255,  3, 255,  1},
        {0, 375,    0,  5, -1.0,                       4}, {0, 375,  128,  5, 0.0,  4},
        {0, 375,  254,  5, 0.984375,                   4}, {0, 375,  255,  5, 255,  1},
        {0, 364,  510,  7, 127.5,                      4}, {0, 364,  511,  7, 511,  1},
        {0, 341,    0,  9, 0.03125,                    4}, {0, 341,   62,  9, 1.0,  4},
        {0, 341,   63,  9, 63,                         1},
        {0, 372,    0, 12, -1.0,                       4}, {0, 372, 2048, 12, 0.0,  4},
        {0, 372, 4094, 12, 0.9990234375,               4}, {0, 372, 4095, 12, 4095, 1},
        {0, 373,    0, 14, -0.03125,                   4}, {0, 373,    1, 14, -0.0312347412109375, 4},
        {0, 373, 2048, 14, 0.0,                        4}, {0, 373, 4094, 14, 0.031219482421875,   4},
        {0, 373, 4095, 14, 4095,                       1},
        {0, 374,    0, 16, -0.0009765625,              4}, {0, 374, 2048, 16, 0.0,  4},
        {0, 374, 4094, 16, 0.0009756088256835938,      4}, {0, 374, 4095, 16, 4095, 1},
        // line 8 reads its own signals
        {5, 359,  255,  3, 255,                        1}, {5, 361,  510,  7, 127.5, 4},
        {5, 360,   62,  9, 1.0,                        4}, {5, 358, 4094, 16, 0.0009756088256835938, 4},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the row in any failure message, since all rows run through the same checks.
        SCOPED_TRACE(::testing::Message() << "signal " << c.sig << " raw " << c.raw);
        // The map is new for each row, so the signal of the previous row falls back to 0 and only
        // one raw differs from 0.
        Receive(sut, 45, Linien({{c.sig, c.raw}}));
        const auto l = ValueOf(sut->Skeleton().lines);
        ASSERT_EQ(l.size(), 6u);
        const auto m = MemberValues(l[c.line]);
        // The steps are powers of two, so exact comparison holds. For distanceY, raw 4094 gives
        // 4094 / 256 - 8 = 7.9921875; for existenceProbability, raw 62 gives (62 + 2) / 64 = 1.0.
        EXPECT_EQ(m.at(c.id), c.value);
        EXPECT_EQ(m.at(c.id + 1), c.valueType);
    }
    // Plain members carry the raw number; lines 7 and 8 have none of them.
    Receive(sut, 45, Linien({{376, 7}, {345, 15}, {377, 31}, {397, 5}, {355, 9}, {398, 17}}));
    // Two sets of signals are read back from two records: 376, 345 and 377 feed index 0, while
    // 397, 355 and 398 feed index 3.
    const auto l = ValueOf(sut->Skeleton().lines);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].colour), 7u);
    EXPECT_EQ(*l[0].lineId, 15u);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].type), 31u);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[3].colour), 5u);
    EXPECT_EQ(*l[3].lineId, 9u);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[3].type), 17u);
}

// Reads that the Com of this matrix cannot deliver: raw codes above the all-ones code of a width,
// and failed reads.
TEST(LaneMarkingsScripted, WiderRawsAreOutOfRangeAndFailedReadsKeepTheLastRaw) {
    // Declared before the service and therefore destroyed after it, so the guard is in place for
    // the service's whole life.
    scripted_com::Guard com;
    ara::log::testing::LogCapture quiet;
    scripted_com::TheScript().result = 0x80;  // every construction read fails: last raws are 0
    auto sut = someip_services::MakeLaneMarkings();
    sut->OnPduReceived(45, false);  // and the first update's reads fail too
    auto l = ValueOf(sut->Skeleton().lines);
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(*l[0].distanceY, -8.0f) << "raw 0";
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].distanceYValueType), 4u);

    // Reads succeed from here on, so the raws set below reach the service with the next reception.
    scripted_com::TheScript().result = 0;
    // 4096, 512 and 64 are each one above the all-ones code of 12, 9 and 6 bits. They go out
    // unscaled like that code, but with value type 3 instead of 1.
    scripted_com::Set<std::uint16_t>(371, 4096);
    scripted_com::Set<std::uint16_t>(364, 512);
    scripted_com::Set<std::uint8_t>(341, 64);
    sut->OnPduReceived(45, false);
    l = ValueOf(sut->Skeleton().lines);
    EXPECT_EQ(*l[0].distanceY, 4096.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].distanceYValueType), 3u);
    EXPECT_EQ(*l[0].endX, 512.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].endXValueType), 3u);
    EXPECT_EQ(*l[0].existenceProbability, 64.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*l[0].existenceProbabilityValueType), 3u);

    scripted_com::TheScript().result = 0x80;
    // If this raw were taken despite the failed read, distanceY would become 100 / 256 - 8 =
    // -7.609375 and the bytes would differ from before.
    scripted_com::Set<std::uint16_t>(371, 100);
    const auto before = Bytes(l);
    sut->OnPduReceived(45, false);
    EXPECT_EQ(Bytes(ValueOf(sut->Skeleton().lines)), before) << "a failed read changes nothing";
}

}  // namespace
