// SmartChargingStatisticSync: the core record from PDUs 75 and 76, the extended record from PDUs
// 38, 74 and 92-96 with its eleven tables of 192 values; the bytes of Get and notification built
// here from the wire rules (tag, length field, big-endian values), not by the serialiser.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "binding/deserialization.h"
#include "interfaces/smartchargingstatisticsync/smartchargingstatisticsync_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;
using Ext = nkt::services::smartchargingstatisticsync::datatypes::DT_chargingExtendedInformations_struct;

// ---- PDUs in the Com matrix's layout ----

Bytes_t Cms1(std::uint8_t chargingType) { return Bytes_t{chargingType}; }  // PDU 75: 681

// PDU 76 (9 bytes): 682, 683, 686 and 687.
Bytes_t Cms2(std::uint16_t ac, std::uint16_t dc, std::uint8_t stateCore, std::uint8_t connection) {
    // PutRxSignal places the four raw values where the Com matrix lays them out, so no bit
    // positions are repeated here. The other bits of the nine bytes stay zero.
    Bytes_t pdu(9, 0);
    com_matrix::PutRxSignal(pdu, 682, ac);
    com_matrix::PutRxSignal(pdu, 683, dc);
    com_matrix::PutRxSignal(pdu, 686, stateCore);
    com_matrix::PutRxSignal(pdu, 687, connection);
    return pdu;
}

// PDU 74 (15 bytes): 677 in byte 12, 678 in byte 13.
Bytes_t Ecm1(std::uint8_t reason, std::uint8_t session) {
    Bytes_t pdu(15, 0);
    pdu[12] = reason;
    pdu[13] = session;
    return pdu;
}

// PDU 38 (32 bytes): 264 in byte 19.
Bytes_t Motor52(std::uint8_t soc) {
    Bytes_t pdu(32, 0);
    pdu[19] = soc;
    return pdu;
}

using Gen = std::function<std::uint16_t(unsigned)>;

// Two tables of 192 little-endian 16-bit values in bytes 0-767 of a PDU of `length` bytes.
Bytes_t Tables(unsigned length, const Gen& first, const Gen& second) {
    // The two tables fill 2 * 384 = 768 bytes, so `length` must be at least 768; nothing checks
    // it. Bytes from 768 on stay zero and are for the caller to fill, as the tests do for PDUs 92
    // and 96.
    Bytes_t pdu(length, 0);
    // Low byte first, as the PDU carries it: 4501 (0x1195) becomes 0x95, 0x11. The wire form built
    // by Wire is big-endian, so the two must not share a helper.
    const auto put = [&pdu](unsigned at, std::uint16_t v) {
        pdu[at] = static_cast<std::uint8_t>(v);
        pdu[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    for (unsigned i = 0; i < 192; ++i) {
        put(2 * i, first(i));
        put(384 + 2 * i, second(i));
    }
    return pdu;
}

// ---- the wire form of one record, by the rules of the tags ----

struct Wire {
    // Holds the members alone, in the order they were appended. The two length fields are added in
    // Value(), because they depend on the final size.
    Bytes_t bytes;
    void U32(std::uint32_t v) {
        // Most significant byte first: 1000 becomes 0, 0, 3, 0xE8. Negative values arrive here
        // already converted to unsigned, so -50000 goes out in two's complement as 0xFF, 0xFF,
        // 0x3C, 0xB0.
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // A four-byte member takes six bytes, tag included, and has no length field. Returning *this
    // lets a test chain the members, and the chain must follow the order of the record on the wire
    // because nothing sorts them.
    Wire& M32(std::uint16_t tag, std::uint32_t v) {
        bytes.push_back(tag >> 8);
        bytes.push_back(tag & 0xFF);
        U32(v);
        return *this;
    }
    Wire& M8(std::uint16_t tag, std::uint8_t v) {
        bytes.push_back(tag >> 8);
        bytes.push_back(tag & 0xFF);
        bytes.push_back(v);
        return *this;
    }
    // A table carries its own length field, which counts bytes and not elements: 192 values give
    // 768 (0x300). With the two tag bytes and the four length bytes a table takes 774 bytes.
    template <typename T>
    Wire& Arr(std::uint16_t tag, const std::vector<T>& values) {
        bytes.push_back(tag >> 8);
        bytes.push_back(tag & 0xFF);
        U32(static_cast<std::uint32_t>(4 * values.size()));
        for (T v : values) U32(static_cast<std::uint32_t>(v));
        return *this;
    }
    // The field value: array length, then the one record's length and members.
    Bytes_t Value() const {
        // Works on a separate Wire, so the member bytes stay as they are and the caller may append
        // more afterwards. The outer length also counts the inner length field: 12 bytes of
        // members give 16 and then 12.
        Wire out;
        out.U32(static_cast<std::uint32_t>(bytes.size() + 4));
        out.U32(static_cast<std::uint32_t>(bytes.size()));
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        return out.bytes;
    }
};

// Element rule of the tables: inside [lo, hi] raw * factor + offset, else raw unscaled.
template <typename T>
std::vector<T> Expect(const Gen& raw, std::int32_t factor, std::int32_t offset, std::uint32_t lo, std::uint32_t hi) {
    // The range is tested on the raw value, before any scaling, and both limits belong to it. The
    // arithmetic is signed so that a negative offset works: with 100, -50000 and 0 to 4500, raw
    // 4400 becomes 390000, while raw 4501 stays 4501.
    std::vector<T> out;
    for (unsigned i = 0; i < 192; ++i) {
        const std::uint32_t r = raw(i);
        out.push_back(static_cast<T>(lo <= r && r <= hi ? static_cast<std::int32_t>(r) * factor + offset
                                                        : static_cast<std::int32_t>(r)));
    }
    return out;
}

// A field value without a record is an array length of zero and nothing after it.
const Bytes_t kEmpty{0, 0, 0, 0};

// The client is a member of the fixture, so it exists before SetUp starts Com and before a test
// body makes the service. That is why a test can ask for available() only after the Make call.
class SmartChargingStatisticSyncTest : public ServiceTest {
protected:
    rk::com::transport::In_process_client client{
        nkt::services::smartchargingstatisticsync::SmartChargingStatisticSync::service_id,
        nkt::services::smartchargingstatisticsync::SmartChargingStatisticSync::instance_id};
    // Methods 0 and 1 read the core and the extended field, the same numbers that subscribe takes
    // for their events. The reply holds the bare field value, so it can be compared directly with
    // an event payload.
    Bytes_t Get(std::uint16_t method) {
        auto reply = client.call(method);
        EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
        return reply.get().payload;
    }
};

TEST_F(SmartChargingStatisticSyncTest, CoreRecordFollowsPdus75And76AndLeavesWithTheirTimeouts) {
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{38, 74, 75, 76, 92, 93, 94, 95, 96, kNoRxPduId}));
    ASSERT_TRUE(client.available());
    auto core = client.subscribe(0);
    auto ext = client.subscribe(1);
    // A new subscription first delivers the current value, which is empty here. It has to be taken
    // out now, or the next expectation would read it in place of the event of PDU 75.
    EXPECT_EQ(core->next(2s), kEmpty);
    EXPECT_EQ(ext->next(2s), kEmpty);
    EXPECT_EQ(Get(0), kEmpty) << "before any reception";
    EXPECT_EQ(Get(1), kEmpty);

    Receive(sut, 75, Cms1(2));
    // Two members of six bytes make the record 12 (0x0C) bytes long and the array 16 (0x10). Tag
    // 0x2000 is elementId 1, and tag 0x2001 is the chargingType 2 just received.
    const Bytes_t first{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 2};
    EXPECT_EQ(core->next(2s), first);
    EXPECT_EQ(Get(0), first);
    EXPECT_FALSE(ext->next(100ms).has_value()) << "PDU 75 feeds the core record only";

    // Raw 510 gives 510 * 100 - 50000 = 1000. Six members of six bytes make 36 (0x24), plus the
    // inner length field 40 (0x28). The members stand in order of data id, so connectionState (id
    // 4) comes before the two powers, and stateChargingManagementCore (id 9) comes last.
    Receive(sut, 76, Cms2(0, 510, 3, 1));  // AC raw 0 -> -50000, DC raw 510 -> 1000
    // clang-format off
    const Bytes_t full{0, 0, 0, 0x28,  0, 0, 0, 0x24,
                       0x20, 0, 0, 0, 0, 1,  0x20, 1, 0, 0, 0, 2,  0x20, 4, 0, 0, 0, 1,
                       0x20, 5, 0xFF, 0xFF, 0x3C, 0xB0,  0x20, 6, 0, 0, 3, 0xE8,  0x20, 9, 0, 0, 0, 3};
    // clang-format on
    EXPECT_EQ(core->next(2s), full) << "data ids 2, 3, 7 and 8 never appear";

    Receive(sut, 76, Cms2(0, 510, 3, 1));
    EXPECT_FALSE(core->next(100ms).has_value()) << "the same raw values again";

    // A timeout of 76 leaves elementId and chargingType; then 75's timeout leaves nothing.
    sut->OnPduReceived(76, true);
    // The payload equals the one from before PDU 76 arrived: the four members of that PDU are gone
    // from the record, not set to zero.
    EXPECT_EQ(core->next(2s), first);
    sut->OnPduReceived(76, true);
    EXPECT_FALSE(core->next(100ms).has_value()) << "a second timeout publishes nothing";
    sut->OnPduReceived(75, true);
    EXPECT_EQ(core->next(2s), kEmpty);
    // Charging type 2 is the raw value from before the timeout. The rule that unchanged values are
    // not published must not hold here, or clients would keep the empty value although the PDU is
    // back.
    Receive(sut, 75, Cms1(2));
    EXPECT_EQ(core->next(2s), first) << "the reception after a timeout publishes unchanged values";
}

TEST_F(SmartChargingStatisticSyncTest, ScaledMembersConvertInsideTheirRawRangesAndPassOthersUnscaled) {
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    struct Case {
        std::uint16_t raw;
        std::int32_t value;
    };
    // 4500 is the last raw value that is scaled (4500 * 100 - 50000 = 400000), and 4501 is the
    // first that passes as it is. The DC power stays at raw 65535 throughout, so one record holds
    // a scaled and an unscaled member side by side.
    for (const Case c : {Case{0, -50000}, {500, 0}, {4500, 400000}, {4501, 4501}, {65535, 65535}}) {
        Receive(sut, 76, Cms2(c.raw, 0xFFFF, 0, 0));
        // ValueOf reads the field's buffer directly, so this test needs no subscription and no
        // waiting for events.
        const auto v = ValueOf(sut->Skeleton().chargingCoreInformations);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(*v[0].powerConsumptionAc, c.value) << "raw " << c.raw;
        EXPECT_EQ(*v[0].powerConsumptionDc, 65535) << "raw 65535 unscaled";
    }
    // Within 0 to 200 the raw value is halved and the fraction is dropped, so 1 gives 0 and 199
    // gives 99. From 201 on it is published unscaled, which makes 201 larger than the 100 of raw
    // 200.
    for (const Case c : {Case{0, 0}, {1, 0}, {3, 1}, {199, 99}, {200, 100}, {201, 201}, {255, 255}}) {
        Receive(sut, 38, Motor52(static_cast<std::uint8_t>(c.raw)));
        const auto v = ValueOf(sut->Skeleton().chargingExtendedInformations);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(*v[0].actualSoc, static_cast<std::uint32_t>(c.value)) << "actualSoc raw " << c.raw;
    }
    // 912 is one bit in the Com matrix: 0 and 1 are its only raw values.
    for (const bool renegotiate : {true, false}) {
        // The pass with true comes first, so the pass with false has to clear a flag that was
        // already published as set.
        Bytes_t ecp6(965, 0);
        com_matrix::PutRxSignal(ecp6, 912, renegotiate);
        Receive(sut, 96, ecp6);
        const auto v = ValueOf(sut->Skeleton().chargingExtendedInformations);
        ASSERT_TRUE(v[0].isRenegotiationEvNeeded.has_value());
        EXPECT_EQ(*v[0].isRenegotiationEvNeeded, renegotiate);
    }
}

// Four tables are checked element by element at the edges of their ranges. One service serves the
// whole loop, so the record gathers the members of PDUs 92, 96, 95 and 93 and the field still
// holds a single record.
TEST_F(SmartChargingStatisticSyncTest, TableElementsConvertOneByOne) {
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    struct Case {
        const char* member;
        PduIdType pdu;
        unsigned length;
        unsigned signal;  // a byte array of elements of `bytes` bytes
        unsigned bytes;
        // Covers the leading elements alone; the comparison at the end of the loop is cut to the
        // length of `value`, so both lists need the same number of entries.
        std::vector<unsigned> raw;
        std::vector<std::int64_t> value;  // elements 0.. as published
        std::function<std::vector<std::int64_t>(const Ext&)> read;
    };
    // Brings signed and unsigned tables to one element type, so that a single Case can describe
    // -50000 as well as 65535. The readers in the table below capture it by reference, so it must
    // be declared before them and outlive them.
    auto as64 = [](const auto& v) { return std::vector<std::int64_t>(v.begin(), v.end()); };
    // clang-format off
    const Case cases[] = {
        {"cpPower",        92, 770, 897, 2, {4501, 0, 500, 4500, 65535}, {4501, -50000, 0, 400000, 65535},
         [&](const Ext& r) { return as64(*r.cpPower); }},
        {"costMultiplier", 96, 965, 908, 1, {0, 3, 6, 7, 255},           {-3, 0, 3, 7, 255},
         [&](const Ext& r) { return as64(*r.costMultiplier); }},
        {"pptStartPower1", 95, 768, 905, 2, {2000, 2001, 10},            {200000, 2001, 1000},
         [&](const Ext& r) { return as64(*r.pptStartPower1); }},
        {"pptCost1",       93, 768, 901, 2, {1000, 1001, 65535},         {1000, 1001, 65535},
         [&](const Ext& r) { return as64(*r.pptCost1); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        Bytes_t pdu(c.length, 0);
        Bytes_t elements;  // little-endian
        for (const unsigned raw : c.raw) {
            // The element width decides how many bytes are split off, lowest first: 4501 in two
            // bytes is 0x95, 0x11, and 255 in one byte is 0xFF.
            for (unsigned k = 0; k < c.bytes; ++k) elements.push_back(static_cast<std::uint8_t>(raw >> (8 * k)));
        }
        com_matrix::Matrix::Build().PutArray(pdu, c.pdu, c.signal, elements);
        Receive(sut, c.pdu, pdu);
        const auto v = ValueOf(sut->Skeleton().chargingExtendedInformations);
        ASSERT_EQ(v.size(), 1u) << c.member;
        const auto got = c.read(v[0]);
        // The full size is required even though just a few raw values were given. It also guards
        // the iterator range in the next line, which would otherwise run past a short table.
        ASSERT_EQ(got.size(), 192u) << c.member;
        EXPECT_EQ(std::vector<std::int64_t>(got.begin(), got.begin() + c.value.size()), c.value) << c.member;
    }
}

TEST_F(SmartChargingStatisticSyncTest, ExtendedRecordHasTheLayoutOfAllTwentyMembersAndShrinksWithTimeouts) {
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    auto ext = client.subscribe(1);
    EXPECT_EQ(ext->next(2s), kEmpty);

    // Raw tables with values inside and outside each range.
    const Gen cpDuration = [](unsigned i) { return 60000 + i; };
    // The raw values run from 4400 to 4591 and cross the limit inside the table: element 100
    // (4500) becomes 400000, element 101 (4501) stays 4501.
    const Gen cpPower = [](unsigned i) { return 4400 + i; };
    const Gen pptDuration = [](unsigned i) { return 300 * i; };
    const Gen pptCost1 = [](unsigned i) { return 900 + i; };
    const Gen pptCost2 = [](unsigned i) { return 2 * i; };
    const Gen pptCost3 = [](unsigned i) { return 3 * i; };
    const Gen pptPowerLimit = [](unsigned i) { return 1900 + i; };
    const Gen pptStartPower1 = [](unsigned i) { return 10 + i; };
    // Counts down from 2000 to 1809, so the upper limit itself is element 0 and the whole table is
    // scaled.
    const Gen pptStartPower2 = [](unsigned i) { return 2000 - i; };
    // Element 5 is raw 2000 and becomes 200000; from element 6 on the values lie above the range
    // and stay unscaled.
    const Gen pptStartPower3 = [](unsigned i) { return 1995 + i; };
    // The pattern 0 to 8 repeats. Raw 0 to 6 become -3 to 3, while 7 and 8 are outside the range
    // and stay as they are.
    const Gen costMultiplier = [](unsigned i) { return i % 9; };

    Bytes_t ecp6 = Tables(965, pptStartPower2, pptStartPower3);
    // The third table of PDU 96 has one byte per element and starts right after the two 16-bit
    // tables, in bytes 768 to 959.
    for (unsigned i = 0; i < 192; ++i) ecp6[768 + i] = static_cast<std::uint8_t>(costMultiplier(i));
    com_matrix::PutRxSignal(ecp6, 909, 978);  // currency
    com_matrix::PutRxSignal(ecp6, 910, 191);  // pltLastSlot
    com_matrix::PutRxSignal(ecp6, 911, 2);    // costKind
    com_matrix::PutRxSignal(ecp6, 912, 1);    // isRenegotiationEvNeeded
    Receive(sut, 96, ecp6);

    Wire only96;
    // PDU 96 alone already creates the record, with elementId first. Its members follow in order
    // of data id, which is why the single bytes 0x000D and 0x0011 stand between the tables.
    only96.M32(0x2000, 1)
        .M32(0x2003, 978)
        .M32(0x2004, 2)
        .Arr(0x7007, Expect<std::uint32_t>(pptStartPower2, 100, 0, 0, 2000))
        .Arr(0x7008, Expect<std::uint32_t>(pptStartPower3, 100, 0, 0, 2000))
        .M8(0x000D, 191)
        .M8(0x0011, 1)
        .Arr(0x7012, Expect<std::int32_t>(costMultiplier, 1, -3, 0, 6));
    const auto first = ext->next(2s);
    ASSERT_TRUE(first.has_value());
    // Three four-byte members (18), three tables (3 * 774 = 2322) and two single bytes with their
    // tags (6) make 2346; the two length fields bring it to 2354.
    EXPECT_EQ(first->size(), 2354u);
    EXPECT_EQ(*first, only96.Value()) << "PDU 96 alone";

    Bytes_t ecp2 = Tables(770, cpDuration, cpPower);
    ecp2[769] = 7;  // cpLastSlot
    // Session 5 goes out under data id 1 and reason 4 under id 2, the reverse of their byte order
    // in the PDU. The receptions from here to PDU 38 complete the record step by step, and their
    // intermediate events are drained further down.
    Receive(sut, 74, Ecm1(4, 5));
    Receive(sut, 92, ecp2);
    Receive(sut, 93, Tables(768, pptDuration, pptCost1));
    Receive(sut, 94, Tables(768, pptCost2, pptCost3));
    Receive(sut, 95, Tables(768, pptPowerLimit, pptStartPower1));
    Receive(sut, 38, Motor52(171));

    // The expected order is that of the data ids, not of the receptions: members of PDU 96, which
    // came first, lie between those of the later PDUs.
    Wire all;
    all.M32(0x2000, 1)
        .M32(0x2001, 5)
        .M32(0x2002, 4)
        .M32(0x2003, 978)
        .M32(0x2004, 2)
        .Arr(0x7005, Expect<std::uint32_t>(pptDuration, 1, 0, 0, 65535))
        .Arr(0x7006, Expect<std::uint32_t>(pptStartPower1, 100, 0, 0, 2000))
        .Arr(0x7007, Expect<std::uint32_t>(pptStartPower2, 100, 0, 0, 2000))
        .Arr(0x7008, Expect<std::uint32_t>(pptStartPower3, 100, 0, 0, 2000))
        .Arr(0x7009, Expect<std::uint32_t>(pptCost1, 1, 0, 0, 1000))
        .Arr(0x700A, Expect<std::uint32_t>(pptCost2, 1, 0, 0, 1000))
        .Arr(0x700B, Expect<std::uint32_t>(pptCost3, 1, 0, 0, 1000))
        .Arr(0x700C, Expect<std::uint32_t>(pptPowerLimit, 100, 0, 0, 2000))
        .M8(0x000D, 191)
        .Arr(0x700E, Expect<std::uint32_t>(cpDuration, 1, 0, 0, 65535))
        .Arr(0x700F, Expect<std::int32_t>(cpPower, 100, -50000, 0, 4500))
        .M8(0x0010, 7)
        .M8(0x0011, 1)
        .Arr(0x7012, Expect<std::int32_t>(costMultiplier, 1, -3, 0, 6));
    // The copy must be taken before the next line, since M32 appends to `all` itself. It is the
    // record expected once PDU 38 has timed out.
    Wire withoutSoc = all;
    all.M32(0x2013, 85);
    const Bytes_t full = all.Value();
    // Six four-byte members (36), eleven tables (8514) and three single bytes with tags (9) make
    // 8559, or 0x216F; the length fields add 8.
    ASSERT_EQ(full.size(), 8567u);
    // Landmarks of the layout: the two length fields and the member after every table.
    EXPECT_EQ(Bytes_t(full.begin(), full.begin() + 8), (Bytes_t{0, 0, 0x21, 0x73, 0, 0, 0x21, 0x6F}));
    // The first table starts after the 8 length bytes and five members of six bytes: 8 + 30 = 38.
    // Its length field 0x300 is 768 bytes.
    EXPECT_EQ(Bytes_t(full.begin() + 38, full.begin() + 44), (Bytes_t{0x70, 0x05, 0, 0, 3, 0}));
    // Eight tables of 774 bytes follow offset 38, so the next tag stands at 38 + 6192 = 6230.
    // Three bytes and two more tables lead to 7781.
    EXPECT_EQ(Bytes_t(full.begin() + 6230, full.begin() + 6232), (Bytes_t{0, 0x0D}));
    EXPECT_EQ(Bytes_t(full.begin() + 7781, full.begin() + 7783), (Bytes_t{0, 0x10}));
    EXPECT_EQ(Bytes_t(full.begin() + 8561, full.end()), (Bytes_t{0x20, 0x13, 0, 0, 0, 85}));
    // pptStartPower1 raw 10 is 1000; cpPower raw 4400 is 390000, raw 4501 (element 101) unscaled.
    EXPECT_EQ(Bytes_t(full.begin() + 818, full.begin() + 822), (Bytes_t{0, 0, 3, 0xE8}));
    // cpPower's tag is at 7007, so its values start at 7013, after two tag and four length bytes.
    // Element 101 lies 404 bytes further on, and 0x1195 is 4501.
    EXPECT_EQ(Bytes_t(full.begin() + 7013 + 4 * 101, full.begin() + 7017 + 4 * 101), (Bytes_t{0, 0, 0x11, 0x95}));

    // Keeps the newest payload until 500 ms pass without an event, so the check does not depend on
    // how many intermediate records were published.
    Bytes_t last;
    while (auto payload = ext->next(500ms)) last = *payload;
    EXPECT_EQ(last, full);
    EXPECT_EQ(Get(1), full);

    // One changed element republishes every table; a change only in byte 768 (898, read by no
    // mapper) publishes nothing.
    Bytes_t unread = ecp2;
    unread[768] = 0x5A;
    Receive(sut, 92, unread);
    EXPECT_FALSE(ext->next(200ms).has_value()) << "PDU 92 changed only in a byte no mapper reads";
    Bytes_t oneElement = ecp2;
    oneElement[0] = 17;  // element 0 of 896
    oneElement[1] = 0;
    Receive(sut, 92, oneElement);
    // Decoded rather than compared as bytes, so that single members can be checked. pptCost3 comes
    // from PDU 94, which was not sent again: an event carries the whole record, not just what
    // changed.
    const auto changed =
        rk::com::someip::serialization::deserialize_field_value<Ext>(ext->next(2s).value_or(Bytes_t{}));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ((*changed[0].cpDuration)[0], 17u);
    EXPECT_EQ(*changed[0].pptCost3, Expect<std::uint32_t>(pptCost3, 1, 0, 0, 1000));
    // Restores the earlier raw values. The timeout checks below compare against complete payloads
    // and need the record back in this state.
    Receive(sut, 92, ecp2);
    EXPECT_EQ(ext->next(2s), full);

    sut->OnPduReceived(38, true);
    EXPECT_EQ(ext->next(2s), withoutSoc.Value()) << "the timeout of 38 drops actualSoc only";
    // Taking one event per timeout shows that each of these PDUs had members in the record, and it
    // leaves no old event in front of the one expected after PDU 96.
    for (PduIdType pdu : {74, 92, 93, 94, 95}) {
        sut->OnPduReceived(pdu, true);
        ASSERT_TRUE(ext->next(2s).has_value()) << "timeout of " << pdu;
    }
    // The last PDU takes elementId with it. The result is a field without records, not a record
    // holding nothing but its id.
    sut->OnPduReceived(96, true);
    EXPECT_EQ(ext->next(2s), kEmpty) << "every extended PDU timed out";
    EXPECT_EQ(ValueOf(sut->Skeleton().chargingCoreInformations).size(), 0u);
}

TEST_F(SmartChargingStatisticSyncTest, ActualSocAloneLeavesAnEmptyValueWithItsTimeout) {
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    // A single PDU is enough to create the record; the members of the PDUs that have not arrived
    // stay absent instead of zero.
    Receive(sut, 38, Motor52(200));
    auto v = ValueOf(sut->Skeleton().chargingExtendedInformations);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].actualSoc, 100u);
    EXPECT_FALSE(v[0].pptDuration.has_value());
    sut->OnPduReceived(38, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().chargingExtendedInformations).empty());
}

TEST_F(SmartChargingStatisticSyncTest, ReadsOfAStoppedPduConvertTheZeroBlockHeldSinceConstruction) {
    // PDUs 92-96 are in I-PDU group 25: built while it is stopped, every table read fails.
    Com_IpduGroupVector groups{};
    // A cleared vector has no group selected, so the control call stops the groups that SetUp
    // started. This has to happen before the service is made, because its construction already
    // reads the tables.
    Com_ClearIpduGroupVector(groups);
    Com_IpduGroupControl(groups, TRUE);
    auto sut = someip_services::MakeSmartChargingStatisticSync();
    // Called without Com_RxIndication, so no bytes enter Com and the service has nothing but the
    // block it holds.
    sut->OnPduReceived(92, false);
    sut->OnPduReceived(96, false);
    const auto v = ValueOf(sut->Skeleton().chargingExtendedInformations);
    ASSERT_EQ(v.size(), 1u);
    // The zeros go through the normal conversion: 0 * 100 - 50000 gives -50000 here, and 0 - 3
    // gives the -3 of costMultiplier. The tables count as present although their reads failed.
    EXPECT_EQ(*v[0].cpPower, std::vector<int>(192, -50000));
    EXPECT_EQ(*v[0].cpDuration, std::vector<unsigned int>(192, 0u));
    EXPECT_EQ(*v[0].costMultiplier, std::vector<int>(192, -3));
    EXPECT_EQ(*v[0].pptStartPower2, std::vector<unsigned int>(192, 0u));
    EXPECT_EQ(Num(*v[0].costKind), 0u);
}

}  // namespace
