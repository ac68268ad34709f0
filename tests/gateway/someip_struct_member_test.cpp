// The member mappers against a scripted Com_ReceiveSignal: the shared reading protocol as one
// table of cases run on every signal-fed mapper, then each mapper's conversion.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "gateway/someip_struct_member.h"
#include "gateway/utf8_text.h"
#include "tests/gateway/scripted_com.h"

namespace {

// There are no enumerators on purpose of use: the fixed underlying type makes each 32-bit number a
// valid value, so tests can write Kind{7} or Kind{255} directly.
enum class Kind : std::uint32_t {};

// Each member is optional, so a test can tell a member the mapper left out from one written as
// zero. The tests start from a new Rec before a call whose omission matters, since an old value
// would hide it.
struct Rec {
    ox::com::optional<std::uint32_t> value;
    ox::com::optional<bool> flag;
    ox::com::optional<Kind> kind;
    ox::com::optional<float> f;
    ox::com::optional<double> d;
    ox::com::optional<std::int32_t> i;
    ox::com::optional<std::uint32_t> u;
    ox::com::optional<std::uint8_t> u8;
    ox::com::optional<std::vector<unsigned int>> uarr;
    ox::com::optional<std::vector<int>> iarr;
    ox::com::optional<std::string> text;
    ox::com::optional<std::string> challenge;  // all '0' characters mean no text
};

}  // namespace

// An explicit specialization has to stand in the namespace of its template, so the unnamed
// namespace is closed around it. It must also come before the first mapper on &Rec::challenge is
// instantiated.
template <>
inline constexpr bool kAllZeroCharsMeanNoText<&Rec::challenge> = true;

namespace {

// Signals of each Com type and width the mappers are checked against (the Com matrix).
constexpr Com_SignalIdType kSig = 241;       // uint8, 8 bits, PDU 36
constexpr Com_SignalIdType kSig16 = 598;     // uint16, 16 bits, PDU 66
constexpr Com_SignalIdType kSig32 = 597;     // uint32, PDU 65
constexpr Com_SignalIdType kBytes20 = 609;   // uint8[20], PDU 67
constexpr Com_SignalIdType kBytes44 = 608;   // uint8[44], PDU 67
constexpr Com_SignalIdType kBytes384 = 896;  // uint8[384], PDU 92
// The protocol table names the mapper's own PDU kOwn (PDU 36 for kSig) and another one kOther.
constexpr PduIdType kOwn = 36;
// Must differ from the PDU of each mapper in the type list; the protocol test asserts this before
// it runs any event.
constexpr PduIdType kOther = 2;

// ---- the reading protocol, one table for every signal-fed mapper ----

struct PlainMapper {
    using Sut = SomeIpFieldMemberSignal<Rec, std::uint32_t, &Rec::value, unsigned char, kSig, 1, false>;
    static Sut Make() { return Sut(); }
    // The adapters hide where the raw value goes: the table's single byte becomes one uint8 signal
    // here, and twenty equal elements for the array and string mappers.
    static void SetRaw(std::uint8_t r) { scripted_com::Set<std::uint8_t>(kSig, r); }
    static bool Present(const Rec& r) { return r.value.has_value(); }
};
struct ValueTypeMapper {
    using Sut = SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 0, 15, 14, 15>;
    // The table's raw values 5, 6 and 9 all fall in the same class (4) here. The step from 5 to 6
    // therefore counts as a change only because raw values are compared, not converted ones.
    static Sut Make() { return Sut(); }
    static void SetRaw(std::uint8_t r) { scripted_com::Set<std::uint8_t>(kSig, r); }
    static bool Present(const Rec& r) { return r.kind.has_value(); }
};
struct ScaledMapper {
    using Sut = SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned char, kSig, 0, 252, float, false>;
    // Raw 5 becomes 5 * 0.5 - 50 = -47.5. The table checks presence and change, so the converted
    // number itself is left to the conversion tests.
    static Sut Make() { return Sut(0.5f, -50.0f); }
    static void SetRaw(std::uint8_t r) { scripted_com::Set<std::uint8_t>(kSig, r); }
    static bool Present(const Rec& r) { return r.f.has_value(); }
};
struct ArrayMapper {
    using Sut = SomeIpFieldMemberSignal<Rec, std::vector<unsigned int>, &Rec::uarr, unsigned char, kBytes20, 20, true>;
    // Factor 1, offset 0 and the range 0 to 255 leave each uint8 element as it is, so no negative
    // result can arise in the protocol cases.
    static Sut Make() { return Sut(1, 0, 0, 255); }
    static void SetRaw(std::uint8_t r) { scripted_com::Set<std::uint8_t>(kBytes20, r, 20); }
    static bool Present(const Rec& r) { return r.uarr.has_value(); }
};
struct StringMapper {
    using Sut = SomeIpFieldMemberSignalString<Rec, std::string, &Rec::text, unsigned char, kBytes20, 20>;
    static Sut Make() { return Sut(); }
    static void SetRaw(std::uint8_t r) {
        // Shifting by 'A' keeps the bytes printable and non-zero: raw 5 gives twenty 'F', raw 6
        // twenty 'G'. A zero byte would end the text at once.
        scripted_com::Set<std::uint8_t>(kBytes20, static_cast<std::uint8_t>('A' + r), 20);
    }
    static bool Present(const Rec& r) { return r.text.has_value(); }
};

// One call of WriteToStruct: the first four fields are what it is given, directly or through the
// scripted read, and the last two are the pair it must return.
struct Event {
    // kOwn stands for the mapper's own PDU whatever its number is; the test replaces it with the
    // result of GetRxPdu().
    PduIdType pdu;
    bool timeout;
    std::uint8_t raw;
    // 0 is a successful read; the table uses 0x80 for a failed one, after which the mapper must
    // not take over the raw value.
    std::uint8_t result;  // of the read
    bool changed;
    bool invalid;
};
// The events of a case run in order on one mapper, so each expectation depends on the state left
// by the events before it.
struct ProtocolCase {
    const char* name;
    std::uint8_t ctorResult;  // the constructor's read always sees raw 5
    std::vector<Event> events;
};

// Readable names for the timeout argument: false reports a reception, true a timeout of the PDU.
constexpr bool Rx = false;
constexpr bool To = true;
// Two cases show what is remembered. With raw 9 and two failed reads, the third read succeeds and
// still reports a change, because the mapper kept 5 from its constructor. If the constructor's
// read fails, 0 is kept instead, so a later good read of 5 is a change. In both, the first
// reception reports a change merely because the mapper was not valid before.
const ProtocolCase kProtocolCases[] = {
    {"first reception changes even with the constructor's value", 0, {{kOwn, Rx, 5, 0, true, false}}},
    {"same raw again is no change", 0, {{kOwn, Rx, 5, 0, true, false}, {kOwn, Rx, 5, 0, false, false}}},
    {"a new raw value is a change", 0, {{kOwn, Rx, 5, 0, true, false}, {kOwn, Rx, 6, 0, true, false}}},
    {"own timeout before any reception", 0, {{kOwn, To, 5, 0, false, true}}},
    {"own timeout after a reception, then again",
     0,
     {{kOwn, Rx, 5, 0, true, false}, {kOwn, To, 5, 0, true, true}, {kOwn, To, 5, 0, false, true}}},
    {"reception after a timeout changes with the old value",
     0,
     {{kOwn, Rx, 5, 0, true, false}, {kOwn, To, 5, 0, true, true}, {kOwn, Rx, 5, 0, true, false}}},
    {"another PDU while invalid writes nothing", 0, {{kOther, Rx, 6, 0, false, true}, {kOther, To, 6, 0, false, true}}},
    {"another PDU re-reads while valid; its timeout flag plays no role",
     0,
     {{kOwn, Rx, 5, 0, true, false},
      {kOther, Rx, 5, 0, false, false},
      {kOther, Rx, 6, 0, true, false},
      {kOther, To, 6, 0, false, false}}},
    {"a 0x80 read still validates and keeps the last raw value",
     0,
     {{kOwn, Rx, 9, 0x80, true, false}, {kOwn, Rx, 9, 0x80, false, false}, {kOwn, Rx, 9, 0, true, false}}},
    {"a 0x80 read for another PDU is no change",
     0,
     {{kOwn, Rx, 5, 0, true, false}, {kOther, Rx, 9, 0x80, false, false}}},
    {"a failed constructor read remembers zero",
     0x80,
     {{kOwn, Rx, 5, 0x80, true, false}, {kOwn, Rx, 5, 0, true, false}}},
};

template <typename M>
class ReadingProtocol : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, and the mappers are locals of the test body,
    // so the guard outlives them. It spans the whole body, not a single table case.
    scripted_com::Guard com;
};
using Mappers = ::testing::Types<PlainMapper, ValueTypeMapper, ScaledMapper, ArrayMapper, StringMapper>;
// The test body is compiled and run once for each mapper type, so a failure names the type, and
// the traces below add the case and the event.
TYPED_TEST_SUITE(ReadingProtocol, Mappers);

TYPED_TEST(ReadingProtocol, ChangedAndInvalidPairs) {
    for (const auto& c : kProtocolCases) {
        SCOPED_TRACE(c.name);
        // The raw value and the read result must be scripted before Make(), because the mapper
        // already reads its signal when it is constructed. Setting both also overwrites what the
        // previous case left in the script.
        TypeParam::SetRaw(5);
        scripted_com::TheScript().result = c.ctorResult;
        auto sut = TypeParam::Make();
        // Asked from the mapper because the adapters do not share one signal: the array and string
        // mappers read kBytes20, which arrives in another PDU than kSig.
        const PduIdType own = sut.GetRxPdu();
        // If the two were equal, the kOther events would be handled as receptions or timeouts of
        // the mapper's own PDU and the table would no longer describe them.
        ASSERT_NE(own, kOther);
        for (std::size_t n = 0; n < c.events.size(); ++n) {
            const Event& e = c.events[n];
            SCOPED_TRACE("event " + std::to_string(n));
            TypeParam::SetRaw(e.raw);
            scripted_com::TheScript().result = e.result;
            // A new record for each event, so that presence shows what this call wrote and not
            // what an earlier one did.
            Rec record;
            const auto [changed, invalid] = sut.WriteToStruct(record, e.pdu == kOwn ? own : kOther, e.timeout);
            EXPECT_EQ(changed, e.changed);
            EXPECT_EQ(invalid, e.invalid);
            // The string mapper leaves its member out after a failed read (it has no last text).
            if (!std::is_same_v<TypeParam, StringMapper> || e.result == 0) {
                // Presence follows validity, not change: an unchanged or failed read still has to
                // write the last value, since the record starts empty.
                EXPECT_EQ(TypeParam::Present(record), !e.invalid);
            }
        }
    }
}

// ---- conversions ----

class MapperConversion : public ::testing::Test {
protected:
    scripted_com::Guard com;

    // One reception of the mapper's own PDU with the given raw value of signal S; the record it writes.
    template <Com_SignalIdType S = kSig, typename Sut, typename T>
    Rec Receive(Sut& sut, T raw) {
        // T is deduced from the argument and selects the width that is scripted, which is why
        // callers pass std::uint8_t{200} and not a plain 200. The mapper is already built at this
        // point, so its constructor saw the earlier script.
        scripted_com::Set<T>(S, raw);
        Rec record;
        // The returned pair is dropped here; tests that care about it call WriteToStruct
        // themselves. The mapper keeps its state between calls, so one object can be fed several
        // raw values in a row.
        sut.WriteToStruct(record, sut.GetRxPdu(), false);
        return record;
    }
};

TEST_F(MapperConversion, PlainSignalWidensAndMapsBoolAndEnum) {
    SomeIpFieldMemberSignal<Rec, std::uint32_t, &Rec::value, unsigned char, kSig, 1, false> widened;
    EXPECT_EQ(*Receive(widened, std::uint8_t{200}).value, 200u);
    SomeIpFieldMemberSignal<Rec, bool, &Rec::flag, unsigned char, kSig, 1, false> flag;
    EXPECT_TRUE(*Receive(flag, std::uint8_t{2}).flag) << "any non-zero raw value is true";
    EXPECT_FALSE(*Receive(flag, std::uint8_t{0}).flag);
    SomeIpFieldMemberSignal<Rec, Kind, &Rec::kind, unsigned char, kSig, 1, false> kind;
    EXPECT_EQ(*Receive(kind, std::uint8_t{255}).kind, Kind{255});
    // The value needs more than 16 bits, so a read that was narrowed on the way would fail here.
    SomeIpFieldMemberSignal<Rec, std::uint32_t, &Rec::value, unsigned int, kSig32, 1, false> wide;
    EXPECT_EQ(*Receive<kSig32>(wide, std::uint32_t{1700000000u}).value, 1700000000u);
}

// A constant has no reception that could make it valid, so it reports "no change, invalid" and yet
// fills its member. This differs from the signal mappers, where invalid means the member is left
// out.
TEST_F(MapperConversion, ConstantAlwaysWritesAndReportsInvalid) {
    SomeIpFieldMemberStatic<Rec, Kind, &Rec::kind> sut(Kind{7});
    EXPECT_EQ(sut.GetRxPdu(), kNoRxPduId);
    for (const auto& [pdu, timeout] : {std::pair<PduIdType, bool>{kOwn, false}, {kOwn, true}, {kNoRxPduId, false}}) {
        Rec record;
        EXPECT_EQ(sut.WriteToStruct(record, pdu, timeout), std::make_pair(false, true));
        EXPECT_EQ(*record.kind, Kind{7});
    }
    // Neither the construction nor the three writes may touch a signal.
    EXPECT_EQ(scripted_com::TheScript().reads, 0u);
}

// Builds a new mapper for each row, so no row depends on the state of another. It scripts kSig and
// reports kOwn, so it fits only mappers fed by that signal. The constructor still sees the
// previous row's raw value; the class must come from the reception.
template <typename Sut>
void ExpectClasses(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& table) {
    for (const auto& [raw, expected] : table) {
        Sut sut;
        scripted_com::Set<std::uint8_t>(kSig, raw);
        Rec record;
        sut.WriteToStruct(record, kOwn, false);
        EXPECT_EQ(static_cast<std::uint32_t>(*record.kind), expected) << "raw " << int(raw);
    }
}

// The last four template arguments are minimum, maximum, init value and error value; the classes
// are 1 for init, 2 for error, 4 for in range and 3 for the rest. In the first table 14 and 15 lie
// inside 0 to 15 and still give 1 and 2, so the special values are tested before the range.
TEST_F(MapperConversion, ValueTypeClassifiesInitErrorRangeOther) {
    ExpectClasses<SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 0, 15, 14, 15>>(
        {{0, 4}, {13, 4}, {14, 1}, {15, 2}, {16, 3}, {255, 3}});
    // Raw 253 lies between the maximum and the two special values, so it falls through to class 3.
    ExpectClasses<SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 0, 252, 254, 255>>(
        {{0, 4}, {252, 4}, {253, 3}, {254, 1}, {255, 2}});
    // Init and error are both 255 here, and the result is 1: init is tested before error.
    ExpectClasses<SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 0, 254, 255, 255>>(
        {{0, 4}, {254, 4}, {255, 1}});
    // A minimum above zero leaves a gap: 0 is the init value, while 1 is below the range and not
    // special, so it gives 3.
    ExpectClasses<SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 2, 26, 0, 0>>(
        {{0, 1}, {1, 3}, {2, 4}, {26, 4}, {27, 3}});
}

TEST_F(MapperConversion, ValueTypeChangesOnRawEvenInTheSameClass) {
    SomeIpStructMemberValueType<Rec, Kind, &Rec::kind, unsigned char, kSig, 0, 15, 14, 15> sut;
    // Makes the mapper valid with raw 5. Without it the next reception would report a change for
    // being the first one, and the test would prove nothing.
    Receive(sut, std::uint8_t{5});
    scripted_com::Set<std::uint8_t>(kSig, 6);
    Rec record;
    EXPECT_EQ(sut.WriteToStruct(record, kOwn, false), std::make_pair(true, false));
    EXPECT_EQ(*record.kind, Kind{4});
}

// In-range values become raw * factor + offset, with both limits included; others pass through
// unscaled. Factors of 0.5 and 0.25 are exact in binary, so the results can be compared for
// equality: 252 * 0.5 - 50 = 76 and 4093 * 0.25 = 1023.25.
TEST_F(MapperConversion, ScaledFloatPrecisionAtAndPastTheLimits) {
    SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned char, kSig, 0, 252, float, false> temperature(0.5f,
                                                                                                               -50.0f);
    EXPECT_EQ(*Receive(temperature, std::uint8_t{100}).f, 0.0f);
    EXPECT_EQ(*Receive(temperature, std::uint8_t{0}).f, -50.0f);
    EXPECT_EQ(*Receive(temperature, std::uint8_t{252}).f, 76.0f);
    EXPECT_EQ(*Receive(temperature, std::uint8_t{253}).f, 253.0f) << "outside the range: unscaled";
    EXPECT_EQ(*Receive(temperature, std::uint8_t{254}).f, 254.0f);

    SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned short, kSig16, 0, 4093, float, false> voltage(0.25f,
                                                                                                               0.0f);
    EXPECT_EQ(*Receive<kSig16>(voltage, std::uint16_t{4000}).f, 1000.0f);
    EXPECT_EQ(*Receive<kSig16>(voltage, std::uint16_t{4093}).f, 1023.25f);
    EXPECT_EQ(*Receive<kSig16>(voltage, std::uint16_t{4094}).f, 4094.0f);
    EXPECT_EQ(*Receive<kSig16>(voltage, std::uint16_t{4095}).f, 4095.0f);
    SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned short, kSig16, 0, 4093, float, false> torque(0.5f,
                                                                                                              -1023.0f);
    EXPECT_EQ(*Receive<kSig16>(torque, std::uint16_t{2046}).f, 0.0f);
    EXPECT_EQ(*Receive<kSig16>(torque, std::uint16_t{0}).f, -1023.0f);
    EXPECT_EQ(*Receive<kSig16>(torque, std::uint16_t{4093}).f, 1023.5f);

    // One fused multiply-add: a single rounding of raw * factor + offset.
    SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned short, kSig16, 0, 65519, float, false> fused(0.1f,
                                                                                                              -0.1f);
    // 0.1f is not exact, so multiplying and adding separately could round twice and end in another
    // last bit.
    const float expected = std::fmaf(3.0f, 0.1f, -0.1f);
    // Comparing bit patterns demands the identical float, including the sign of a zero, which ==
    // would ignore.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*Receive<kSig16>(fused, std::uint16_t{3}).f),
              std::bit_cast<std::uint32_t>(expected));
    SomeIpStructMemberScaledSignal<Rec, double, &Rec::d, unsigned short, kSig16, 0, 4094, float, false> widened(0.1f,
                                                                                                                0.0f);
    // The arithmetic stays in float even for a double member. The expected number is the widened
    // float result, not the closer double for 0.3.
    EXPECT_EQ(*Receive<kSig16>(widened, std::uint16_t{3}).d, static_cast<double>(std::fmaf(3.0f, 0.1f, 0.0f)));
}

// The calculation runs in the integer type given as precision and is converted to the member's
// type afterwards: 32765 - 10000 = 22765 in short, then 22765.0f.
TEST_F(MapperConversion, ScaledIntegerPrecisions) {
    SomeIpStructMemberScaledSignal<Rec, float, &Rec::f, unsigned short, kSig16, 0, 32765, short, false> speed(1,
                                                                                                              -10000);
    EXPECT_EQ(*Receive<kSig16>(speed, std::uint16_t{10000}).f, 0.0f);
    EXPECT_EQ(*Receive<kSig16>(speed, std::uint16_t{32765}).f, 22765.0f);
    EXPECT_EQ(*Receive<kSig16>(speed, std::uint16_t{32766}).f, 32766.0f);
    EXPECT_EQ(*Receive<kSig16>(speed, std::uint16_t{0}).f, -10000.0f);
    SomeIpStructMemberScaledSignal<Rec, std::int32_t, &Rec::i, unsigned char, kSig, 0, 253, signed char, false>
        inverter(1, -40);
    EXPECT_EQ(*Receive(inverter, std::uint8_t{60}).i, 20);
    // The unscaled path must not pass through signed char, where 254 would turn into -2.
    EXPECT_EQ(*Receive(inverter, std::uint8_t{254}).i, 254);
    SomeIpStructMemberScaledSignal<Rec, std::int32_t, &Rec::i, unsigned short, kSig16, 0, 509, short, false> motor(1,
                                                                                                                   -40);
    EXPECT_EQ(*Receive<kSig16>(motor, std::uint16_t{0}).i, -40);
    EXPECT_EQ(*Receive<kSig16>(motor, std::uint16_t{509}).i, 469);
    EXPECT_EQ(*Receive<kSig16>(motor, std::uint16_t{510}).i, 510);
    SomeIpStructMemberScaledSignal<Rec, std::uint8_t, &Rec::u8, unsigned char, kSig, 2, 26, signed char, false> low(2,
                                                                                                                    0);
    EXPECT_EQ(*Receive(low, std::uint8_t{1}).u8, 1) << "below a minimum above 0: unscaled";
    EXPECT_EQ(*Receive(low, std::uint8_t{2}).u8, 4);
    SomeIpStructMemberScaledSignal<Rec, std::uint32_t, &Rec::u, unsigned short, kSig16, 0, 32767, unsigned int, false>
        wide(2u, 1u);
    // 2 * 32767 + 1 = 65535 is more than a 16-bit signed result could hold; the unsigned int
    // precision carries it.
    EXPECT_EQ(*Receive<kSig16>(wide, std::uint16_t{32767}).u, 65535u);
}

// Converting drops the fraction, so 199 * 0.1 = 19.9 gives 19. A negative float such as 10 - 50 =
// -40 has no defined conversion to an unsigned type in C++, which is why it has to be held at 0
// first.
TEST_F(MapperConversion, ScaledFloatIntoIntegerTruncatesAndStaysInRange) {
    SomeIpStructMemberScaledSignal<Rec, std::uint32_t, &Rec::u, unsigned char, kSig, 0, 200, float, true> sut(0.1f,
                                                                                                              0.0f);
    EXPECT_EQ(*Receive(sut, std::uint8_t{199}).u, 19u);
    SomeIpStructMemberScaledSignal<Rec, std::uint32_t, &Rec::u, unsigned short, kSig16, 0, 1000, float, false> tenth(
        0.1f, 0.0f);
    EXPECT_EQ(*Receive<kSig16>(tenth, std::uint16_t{879}).u, 87u) << "87.9 truncated";
    SomeIpStructMemberScaledSignal<Rec, std::uint32_t, &Rec::u, unsigned char, kSig, 0, 200, float, false> negative(
        1.0f, -50.0f);
    EXPECT_EQ(*Receive(negative, std::uint8_t{10}).u, 0u) << "a negative result is held at the member's lowest value";
}

TEST_F(MapperConversion, FailedReadAfterFailedConstructionWritesTheOffset) {
    // Set before the mapper is built and never reset, so both the constructor's read and the
    // reception fail.
    scripted_com::TheScript().result = 0x80;
    SomeIpStructMemberScaledSignal<Rec, std::int32_t, &Rec::i, unsigned short, kSig16, 0, 509, short, false> sut(1,
                                                                                                                 -40);
    // The scripted 77 is ignored. The remembered raw value is 0, which is in range and is scaled:
    // 0 * 1 - 40 = -40.
    EXPECT_EQ(*Receive<kSig16>(sut, std::uint16_t{77}).i, -40);
}

TEST_F(MapperConversion, ArrayScalesEachElementInRange) {
    ara::log::testing::LogCapture capture;
    using Sut = SomeIpFieldMemberSignal<Rec, std::vector<unsigned int>, &Rec::uarr, unsigned char, kBytes20, 20, true>;
    // The arguments are factor, offset, minimum and maximum, so raw elements from 0 to 6 become
    // raw - 3 and others are kept.
    Sut sut(1, -3, 0, 6);
    // Elements past the fifth are 7: outside the range, so they pass unchanged and log nothing.
    std::vector<std::uint8_t> raw(20, 7);
    // The four elements give 1 - 3 = -2, 2 - 3 = -1, 3 - 3 = 0 and 6 - 3 = 3. The first two are
    // held at 0 because the member is unsigned, and each logs a line with its computed value.
    raw[0] = 1;
    raw[1] = 2;
    raw[2] = 3;
    raw[3] = 6;
    scripted_com::TheScript().bytes[kBytes20] = raw;
    Rec record;
    EXPECT_EQ(sut.WriteToStruct(record, sut.GetRxPdu(), false), std::make_pair(true, false));
    std::vector<unsigned int> expected(20, 7);
    expected[0] = expected[1] = expected[2] = 0;
    expected[3] = 3;
    EXPECT_EQ(*record.uarr, expected);
    EXPECT_EQ(capture.Count("Received signal value < 0 for unsigned SOME/IP property:  -2", "S2S"), 1u);
    EXPECT_EQ(capture.Count("Received signal value < 0 for unsigned SOME/IP property:  -1", "S2S"), 1u);
    // The total shows that raw 3, whose result is exactly 0, and the unscaled elements add no
    // line.
    EXPECT_EQ(capture.Count("Received signal value < 0", "S2S"), 2u);

    // 8 replaces a 7 and lies outside the range too; one differing element out of twenty has to
    // count as a change of the array.
    raw[4] = 8;
    scripted_com::TheScript().bytes[kBytes20] = raw;
    Rec next;
    EXPECT_EQ(sut.WriteToStruct(next, sut.GetRxPdu(), false), std::make_pair(true, false)) << "one element changed";
    Rec same;
    EXPECT_EQ(sut.WriteToStruct(same, sut.GetRxPdu(), false), std::make_pair(false, false));
    // An unchanged array is still written in full, not left out of the record.
    EXPECT_EQ((*same.uarr).size(), 20u);

    SomeIpFieldMemberSignal<Rec, std::vector<int>, &Rec::iarr, unsigned short, kBytes384, 192, true> sut2(2, -5, 0,
                                                                                                          100);
    // The last argument counts elements, not bytes: 192 of 16 bits fill the 384 bytes of the
    // signal. Each gives 1 * 2 - 5 = -3.
    scripted_com::Set<std::uint16_t>(kBytes384, 1, 192);
    Rec signedRecord;
    sut2.WriteToStruct(signedRecord, sut2.GetRxPdu(), false);
    EXPECT_EQ(*signedRecord.iarr, std::vector<int>(192, -3)) << "a signed member keeps negative results";

    // The bounds compare as unsigned 32-bit numbers: a negative minimum lies above every element.
    SomeIpFieldMemberSignal<Rec, std::vector<int>, &Rec::iarr, unsigned short, kBytes384, 192, true> negativeMin(
        2, -5, -1, 100);
    Rec unscaled;
    negativeMin.WriteToStruct(unscaled, negativeMin.GetRxPdu(), false);
    // As an unsigned 32-bit number -1 is 4294967295, so the raw value 1 is below the minimum and
    // stays unscaled.
    EXPECT_EQ(*unscaled.iarr, std::vector<int>(192, 1));
}

// A field is rebuilt from all its mappers at each reception of any of its PDUs: an array read
// again unchanged gives the elements and the lines of its conversion, a changed one its new ones.
TEST_F(MapperConversion, ArrayReadAgainForAnotherPduGivesTheSameElementsAndLines) {
    using Sut = SomeIpFieldMemberSignal<Rec, std::vector<unsigned int>, &Rec::uarr, unsigned char, kBytes20, 20, true>;
    Sut sut(1, -3, 0, 6);
    std::vector<std::uint8_t> raw(20, 7);
    raw[0] = 1;  // -2: held at 0, with a verbose line
    scripted_com::TheScript().bytes[kBytes20] = raw;
    std::vector<unsigned int> expected(20, 7);
    expected[0] = 0;
    Rec first;
    // This own reception makes the mapper valid; otherwise the kOther calls that follow would
    // write nothing.
    sut.WriteToStruct(first, sut.GetRxPdu(), false);
    // The same unchanged array is read at two log levels. At verbose the line must come again with
    // each conversion; at debug it must be absent while the elements stay the same.
    for (const auto level : {ara::log::LogLevel::kVerbose, ara::log::LogLevel::kDebug}) {
        ara::log::testing::LogCapture capture(level);
        Rec again;
        EXPECT_EQ(sut.WriteToStruct(again, kOther, false), std::make_pair(false, false));
        EXPECT_EQ(*again.uarr, expected);
        EXPECT_EQ(capture.Count("Received signal value < 0 for unsigned SOME/IP property:  -2", "S2S"),
                  level == ara::log::LogLevel::kVerbose ? 1u : 0u);
    }
    raw[1] = 2;  // -1: held at 0 as well
    raw[2] = 5;  // 2
    scripted_com::TheScript().bytes[kBytes20] = raw;
    expected[1] = 0;
    expected[2] = 2;
    ara::log::testing::LogCapture quiet(ara::log::LogLevel::kDebug);
    Rec changed;
    // The mapper is valid, so another PDU's reception also picks up the new bytes: 2 - 3 = -1 is
    // held at 0 and 5 - 3 = 2.
    EXPECT_EQ(sut.WriteToStruct(changed, kOther, false), std::make_pair(true, false));
    EXPECT_EQ(*changed.uarr, expected);
    Rec timedOut;
    // The timeout reports a change because the member goes from present to absent.
    EXPECT_EQ(sut.WriteToStruct(timedOut, sut.GetRxPdu(), true), std::make_pair(true, true));
    EXPECT_FALSE(timedOut.uarr.has_value());
    Rec back;
    // The script still holds the same bytes, so the change comes from the return to valid, not
    // from the data. Anything the mapper keeps from an earlier conversion has to give the same
    // elements here.
    EXPECT_EQ(sut.WriteToStruct(back, sut.GetRxPdu(), false), std::make_pair(true, false));
    EXPECT_EQ(*back.uarr, expected) << "the last raw array, converted";
}

TEST_F(MapperConversion, StringCutsAtTheFirstZeroByte) {
    SomeIpFieldMemberSignalString<Rec, std::string, &Rec::text, unsigned char, kBytes20, 20> sut;
    std::vector<std::uint8_t> raw(20, 0);
    raw[0] = 'a';
    raw[1] = 'b';
    raw[2] = 'c';
    scripted_com::TheScript().bytes[kBytes20] = raw;
    Rec record;
    sut.WriteToStruct(record, sut.GetRxPdu(), false);
    EXPECT_EQ(*record.text, "abc");
    const std::string letters = "abcdefghijklmnopqrst";
    // All twenty bytes are used and there is no zero byte, so the text has to end at the signal's
    // length.
    scripted_com::TheScript().bytes[kBytes20] = std::vector<std::uint8_t>(letters.begin(), letters.end());
    Rec full;
    sut.WriteToStruct(full, sut.GetRxPdu(), false);
    EXPECT_EQ(*full.text, letters);
    // Bytes that are no UTF-8 reach the record as U+FFFD: a client refuses a field that carries them.
    scripted_com::TheScript().bytes[kBytes20] = std::vector<std::uint8_t>(20, 0xFF);
    Rec invalid;
    sut.WriteToStruct(invalid, sut.GetRxPdu(), false);
    std::string replaced;
    // 0xFF can never occur in UTF-8, so each byte is an ill-formed part of its own and the twenty
    // bytes grow to sixty.
    for (int i = 0; i < 20; ++i) replaced += "\xEF\xBF\xBD";
    EXPECT_EQ(*invalid.text, replaced);
}

// Each maximal ill-formed part of a sequence becomes one U+FFFD, as Unicode's practice (and the
// REST side's JSON writer) has it; well-formed text, multi-byte included, stays as it is.
TEST(Utf8Text, EachIllFormedPartBecomesOneReplacementCharacter) {
    // The three bytes are the UTF-8 encoding of U+FFFD.
    const std::string r = "\xEF\xBF\xBD";
    // Some letters are written as \x62 or \x61 because a hex escape takes in all hex digits that
    // follow, so a plain b or a would become part of it. The strings are built from literals
    // without a length, so a case cannot contain a zero byte.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF\x62", "a" + r + "b"},                              // no lead byte
        {"\x80\xBF", r + r},                                       // continuation bytes alone
        {"\xC0\xAF", r + r},                                       // an overlong lead
        {"\xE2\x82\x61", r + "a"},                                 // cut short: one for the part
        {"\xE2\x82", r},                                           // cut short by the end
        {"\xE0\x80\x80", r + r + r},                               // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},                               // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},                       // above U+10FFFF
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},  // a part, then a whole one
    };
    // How many replacements appear depends on how far a sequence could still be valid. E2 82 is a
    // proper start, so cut short it gives one. E0 does not allow 80 as its second byte, so E0 80
    // 80 breaks into three parts.
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(gateway::Utf8Text(bytes, c.bytes.size()), c.text) << testing::PrintToString(c.bytes);
    }
}

// For a marked member, validity and presence part ways: the mapper is valid and returns false for
// invalid, yet leaves the member empty while all characters are '0'.
TEST_F(MapperConversion, AllZeroCharactersAreNoTextOnlyWhereMarkedAndChangeOnlyOnArrival) {
    SomeIpFieldMemberSignalString<Rec, std::string, &Rec::challenge, unsigned char, kBytes44, 44> sut;
    const PduIdType own = sut.GetRxPdu();
    scripted_com::TheScript().bytes[kBytes44] = std::vector<std::uint8_t>(44, '0');
    Rec first;
    EXPECT_EQ(sut.WriteToStruct(first, own, false), std::make_pair(true, false));
    EXPECT_FALSE(first.challenge.has_value());
    Rec again;
    // Change is judged against the last characters read, not against whether the record holds a
    // text, so a repeated all-zero signal stays quiet.
    EXPECT_EQ(sut.WriteToStruct(again, own, false), std::make_pair(false, false)) << "no change on every update";
    EXPECT_FALSE(again.challenge.has_value());
    // From here the test goes from no text to text and back; each step differs in the raw
    // characters and so is one change.
    scripted_com::TheScript().bytes[kBytes44] = std::vector<std::uint8_t>(44, 'x');
    Rec text;
    EXPECT_EQ(sut.WriteToStruct(text, own, false), std::make_pair(true, false));
    EXPECT_EQ((*text.challenge).size(), 44u);
    scripted_com::TheScript().bytes[kBytes44] = std::vector<std::uint8_t>(44, '0');
    Rec back;
    EXPECT_EQ(sut.WriteToStruct(back, own, false), std::make_pair(true, false)) << "losing the text is a change";
    EXPECT_FALSE(back.challenge.has_value());

    scripted_com::TheScript().bytes[kBytes20] = std::vector<std::uint8_t>(20, '0');  // before: it reads when built
    // The same mapper template on Rec::text, which has no specialization of
    // kAllZeroCharsMeanNoText, so the marking is what makes the difference and not the characters.
    SomeIpFieldMemberSignalString<Rec, std::string, &Rec::text, unsigned char, kBytes20, 20> unmarked;
    Rec zeros;
    EXPECT_EQ(unmarked.WriteToStruct(zeros, unmarked.GetRxPdu(), false), std::make_pair(true, false));
    EXPECT_EQ(*zeros.text, std::string(20, '0')) << "an unmarked member reads the characters as text";
}

}  // namespace
