// The Set-only field with signal write-back, on the SetTest interface served by the generic
// service object and the real Com: request bytes to transmit I-PDU bytes, the key rules, the
// failed Com write, the monitor counters, keys of other types and a field without a map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "gateway/com_signal_write.h"
#include "gateway/mapping_table.h"
#include "monitoring/someip_monitor.h"
#include "rk/com/transport/in_process_client.h"
#include "tests/gateway/scripted_com.h"
#include "tests/gateway/settest_service.h"
#include "tests/interfaces/settest/settest_bytes.h"
#include "tests/interfaces/settest/settest_skeleton.h"

namespace {

using namespace std::chrono_literals;
using namespace gateway::mapping;
using ara::log::testing::LogCapture;
using Bytes = std::vector<std::uint8_t>;
namespace st = tsro_test::settest;
namespace st_dt = st::datatypes;
using Skel = st::skeleton::SetTestSkeleton;
using Offset = st_dt::DT_offset_struct;
using Dst = st_dt::DT_dst_struct;
using Rsp = st_dt::DT_response_struct;
using Sel = st_dt::DT_selection_struct;

using settest_service::kInstance;

using settest_bytes::Hex;
using settest_bytes::Wire;

// Passing {} leaves a member absent. The members not set here stay absent as well, so the field
// writes the initial values of their signals.
Offset OffsetRecord(ox::com::optional<std::uint32_t> key, ox::com::optional<std::uint32_t> seq) {
    Offset r;
    r.elementId = key;
    r.sequenceNr = seq;
    return r;
}

class SetOnlyFieldTest : public ::testing::Test {
protected:
    // Takes a request through the client and the service object to the field and waits for its
    // reply. Method 1 sets offset, 3 the response records and 4 selection.
    rk::com::transport::Method_reply Call(std::uint16_t methodId, const Bytes& request) {
        auto reply = client.call(methodId, request);
        EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
        return reply.get();
    }
    // value_unlocked relies on the caller holding the read lock. The plain auto return type makes
    // a copy, which is taken before the lock is released.
    template <typename F>
    auto Stored(F& field) {
        auto lock = field.parts->buffer.read_lock();
        return field.parts->buffer.value_unlocked();
    }

    // Members are destroyed in reverse order: the client goes first, then the service, and the
    // write guard last, so it is in place for the whole life of the service.
    scripted_com::WriteGuard com;
    std::shared_ptr<SomeIpService<Skel>> sut = settest_service::Make();
    rk::com::transport::In_process_client client{st::SetTest::service_id, kInstance};
};

TEST_F(SetOnlyFieldTest, RequestsLandInTheTransmitPdus) {
    ASSERT_TRUE(client.available());
    EXPECT_EQ(sut->GetRxPdus(), (std::unordered_set<PduIdType>{36, kNoRxPduId})) << "only status reads a PDU";

    // The first length, 0x10 = 16, covers the second length field and the record. The second, 0x0C
    // = 12, covers two members of a 2-byte tag and a 4-byte value: key 1 and sequence number 7.
    const Bytes offset = Hex("00000010 0000000C 2000 00000001 2001 00000007");
    auto reply = Call(1, offset);
    EXPECT_EQ(reply.return_code, 0);
    EXPECT_EQ(reply.payload, offset);
    Bytes pdu4 = scripted_com::TxPdu(4, 16);
    // The sequence number 7 lies in bytes 0 to 3, least significant byte first, and bytes 4 to 7
    // belong to bySeconds.
    EXPECT_EQ(Bytes(pdu4.begin(), pdu4.begin() + 8), (Bytes{7, 0, 0, 0, 0, 0, 0, 0})) << "bySeconds absent: 0";

    reply = Call(2, Hex("0000000A 00000006 2000 00000001"));  // only the key: every signal's initial value
    EXPECT_EQ(reply.return_code, 0);
    // Both fields write into Tx I-PDU 4: offset owns bytes 0 to 7 and this field bytes 8 to 15. A
    // write must therefore change only its own signals and leave the rest of the PDU alone.
    pdu4 = scripted_com::TxPdu(4, 16);
    EXPECT_EQ(Bytes(pdu4.begin() + 8, pdu4.end()), (Bytes{0xFF, 0x0F, 0x0F, 0x00, 0x1F, 0x3F, 0x3F, 0x7F}));
    EXPECT_EQ(Bytes(pdu4.begin(), pdu4.begin() + 4), (Bytes{7, 0, 0, 0})) << "the other field's signals stay";

    Rsp response;
    response.elementId = 1u;
    response.challenge = std::string("0123456789");
    response.authenticTime = std::string(20, 'T');
    // Opened just before the call so that it sees each line the request causes, from the request
    // trace to the reply trace.
    LogCapture capture;
    reply = Call(3, Wire(std::vector<Rsp>{response}));
    EXPECT_EQ(reply.return_code, 0);
    const Bytes pdu11 = scripted_com::TxPdu(11, 64);
    // The expected PDU is the ten digits in ASCII, zeros up to byte 43, then twenty times T in
    // bytes 44 to 63, which makes 64 bytes.
    Bytes expected = Hex("30313233343536373839");
    expected.resize(44, 0);
    expected.insert(expected.end(), 20, 'T');
    EXPECT_EQ(pdu11, expected);
    EXPECT_EQ(capture.Count("0123456789"), 0U) << "no secret in any log or trace";
    EXPECT_EQ(capture.Count("TTTTTTTTTT"), 0U);
    EXPECT_EQ(capture.Count("<secret, 10 bytes>"), 3U) << "writer line, request and reply traces";
}

// Lines written by the time each signal write is made.
ara::log::testing::LogCapture* g_Capture = nullptr;
// One entry for each signal write: the number of send lines already logged at that moment.
std::vector<std::size_t> g_LinesAtWrite;
// The writer is a plain function without captures, so the test hands it the log capture through a
// global. It passes the write on to the scripted Com, so the PDU bytes still change.
std::uint8_t CountingLinesWrite(Com_SignalIdType sig, const void* data) {
    g_LinesAtWrite.push_back(g_Capture->Count("SoSi - Send Signal"));
    return scripted_com::Write(sig, data);
}

// A request's records are converted and logged first; the stack mutex is then held for the
// writes alone, so no line (a signature of some 900 bytes each) is written while it is held.
TEST_F(SetOnlyFieldTest, EveryLineIsLoggedBeforeTheWritesAreMade) {
    LogCapture capture;
    g_Capture = &capture;
    g_LinesAtWrite.clear();
    const gateway::ScopedComWriter writer(&CountingLinesWrite);
    const auto reply =
        Call(1, Wire(std::vector<Offset>{OffsetRecord(1u, 5u), OffsetRecord({}, 6u), OffsetRecord(1u, 9u)}));
    EXPECT_EQ(reply.return_code, 0);
    // The record without a key writes nothing; the other two write signals 23 and 24 each, which
    // gives four writes. Each must already see both send lines. If logging and writing alternated
    // by record, the first two writes would see only one line.
    EXPECT_EQ(g_LinesAtWrite, std::vector<std::size_t>(4, 2U)) << "two records of two signals, each logged before";
    EXPECT_EQ(capture.Count("Key property not set", "S2S"), 1U);
    EXPECT_EQ(scripted_com::TxPdu(4, 16)[0], 9U) << "the last record wins";
    // The capture is local to this test, so the global must not point to it afterwards.
    g_Capture = nullptr;
}

// One request and its expected effects. writes lists signal ids in the order of the calls, so the
// order is checked too; the two error counts tell an absent key from a key without writers.
struct KeyCase {
    const char* name;
    std::vector<Offset> value;
    std::vector<Com_SignalIdType> writes;
    std::size_t keyErrors;
    std::size_t mapErrors;
    std::uint64_t seqRaw;  // signal 23 afterwards
};

// Each record is judged alone, and one that is skipped does not stop the rest. For keys absent, 1
// and 7, the first gives a key error, the second writes signals 23 and 24, and the third gives a
// map error, which leaves sequence number 4 in the PDU.
TEST_F(SetOnlyFieldTest, RecordsAreWrittenByTheirKey) {
    // clang-format off
    const KeyCase cases[] = {
        {"empty: every key's initial values, ascending keys", {}, {32, 23, 24}, 0, 0, 0},
        {"key 1: every member, absent ones initial", {OffsetRecord(1u, 7u)}, {23, 24}, 0, 0, 7},
        {"no key", {OffsetRecord({}, 7u)}, {}, 1, 0, 0},
        {"a key without writers", {OffsetRecord(2u, 7u)}, {}, 0, 1, 0},
        {"absent, 1, 7", {OffsetRecord({}, 3u), OffsetRecord(1u, 4u), OffsetRecord(7u, 5u)}, {23, 24}, 1, 1, 4},
        {"key 1 twice: the second wins", {OffsetRecord(1u, 5u), OffsetRecord(1u, 9u)}, {23, 24, 23, 24}, 0, 0, 9},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the 7 written by the key 1 case would still be in the PDU when the
        // next case, which writes nothing, expects 0.
        Call(1, Wire(std::vector<Offset>{}));  // back to the initial values
        // Has to follow the reset, whose own writes to 32, 23 and 24 would otherwise be counted
        // for the case.
        scripted_com::TheWriteScript().writes.clear();
        LogCapture capture;
        const auto reply = Call(1, Wire(c.value));
        EXPECT_EQ(reply.return_code, 0);
        EXPECT_EQ(reply.payload, Wire(c.value)) << "skipped records are answered too";
        // The field stores the request as received, including the records it did not write to Com.
        EXPECT_EQ(Wire(Stored(sut->Skeleton().offset)), Wire(c.value));
        EXPECT_EQ(scripted_com::TheWriteScript().writes, c.writes);
        EXPECT_EQ(capture.Count("Key property not set", "S2S"), c.keyErrors);
        EXPECT_EQ(capture.Count("No COM signals mapped to key property", "S2S"), c.mapErrors);
        const Bytes pdu4 = scripted_com::TxPdu(4, 16);
        // The low byte is enough, as the sequence numbers used here are all below 256.
        EXPECT_EQ(pdu4[0], c.seqRaw);
    }
}

// REC and PROC count requests, while UPDATE counts the records written by their key. The first
// request has three records but only key 1 has writers, hence 1, 1 and 1.
TEST_F(SetOnlyFieldTest, MonitorCountsRequestsAndWrittenRecords) {
    const std::string name = "Someip-'SomeIpServerFieldWithCom-offset' ->";
    LogCapture capture;
    // Printing also restarts the counters. That is why the second request below is reported with 1
    // again and not with 2.
    SomeipMonitoring_services::SomeipMonitor::PrintAllLogs();  // takes what came before
    capture.Clear();
    Call(1, Wire(std::vector<Offset>{OffsetRecord({}, 3u), OffsetRecord(1u, 4u), OffsetRecord(7u, 5u)}));
    SomeipMonitoring_services::SomeipMonitor::PrintAllLogs();
    EXPECT_EQ(capture.Count(name + " REC: 0001 and PROC: 0001 and UPDATE: 0001"), 1U);
    capture.Clear();
    Call(1, Wire(std::vector<Offset>{}));
    SomeipMonitoring_services::SomeipMonitor::PrintAllLogs();
    EXPECT_EQ(capture.Count(name + " REC: 0001 and PROC: 0001 and UPDATE: 0000"), 1U) << "initial values are no update";
}

TEST_F(SetOnlyFieldTest, FailedComWriteIsNotOkAndTheFieldKeepsItsValue) {
    const std::vector<Offset> before{OffsetRecord(1u, 1u)};
    ASSERT_EQ(Call(1, Wire(before)).return_code, 0);
    // Key 1 writes signal 23 first and then 24, so the failure comes at the second write. The
    // result 0x80 is logged as 128, but the caller gets return code 1 and an empty payload.
    scripted_com::TheWriteScript().results[24] = 0x80;
    LogCapture capture;
    const auto reply = Call(1, Wire(std::vector<Offset>{OffsetRecord(1u, 7u)}));
    EXPECT_EQ(reply.return_code, 1);
    EXPECT_TRUE(reply.payload.empty());
    // The new value is stored only if the Com writes succeed, so the field still holds sequence
    // number 1 and not 7.
    EXPECT_EQ(Wire(Stored(sut->Skeleton().offset)), Wire(before));
    EXPECT_EQ(capture.Count("Com_SendSignal failed with result 128", "S2S"), 1U);
    EXPECT_EQ(capture.Count("Method_call_response_err", "CBND"), 1U);
    // The scripted result stays in force until it is cleared, and the next Set would fail as well.
    scripted_com::TheWriteScript().results.clear();
    EXPECT_EQ(Call(1, Wire(std::vector<Offset>{OffsetRecord(1u, 8u)})).return_code, 0) << "the next Set works";
}

// Kind 2 has a writer, so level 9 reaches the PDU. Kind 3 has none: the request is still answered
// with 0, the missing mapping is logged and the PDU keeps 9.
TEST_F(SetOnlyFieldTest, EnumerationKey) {
    Sel record;
    record.kind = static_cast<st_dt::DT_SetTest_selection_kind>(2);
    record.level = 9;
    EXPECT_EQ(Call(4, Wire(std::vector<Sel>{record})).return_code, 0);
    EXPECT_EQ(scripted_com::TxPdu(5, 1), Bytes{9});
    record.kind = static_cast<st_dt::DT_SetTest_selection_kind>(3);
    record.level = 4;
    LogCapture capture;
    EXPECT_EQ(Call(4, Wire(std::vector<Sel>{record})).return_code, 0);
    EXPECT_EQ(scripted_com::TxPdu(5, 1), Bytes{9});
    EXPECT_EQ(capture.Count("No COM signals mapped to key property", "S2S"), 1U);
}

// Fields built directly: a byte key, and a field constructed without a map.
class SetOnlyFieldObject : public ::testing::Test {
protected:
    // Hands the value straight to the field, with no client or serialization in between, and
    // blocks until the field has answered. The result is the list of records in the reply.
    template <typename FieldVec>
    static std::vector<typename FieldVec::SomeIpFieldType::value_type> Set(
        FieldVec& field, const typename FieldVec::SomeIpFieldType& value) {
        auto future = field.OnEventReceived(value);
        return future.get();
    }
    scripted_com::WriteGuard com;
};

// The same record type as in the service is keyed here by channel, a byte, in place of the
// enumeration kind.
TEST_F(SetOnlyFieldObject, ByteKey) {
    using ByChannel = SomeIpServerFieldWithCom<Skel, ara::com::internal::skeleton::Field<st::SetTest::selection>,
                                               &Skel::selection, Sel, std::uint8_t, &Sel::channel>;
    // The map has to be filled before it is moved into the field, which owns it from then on.
    auto map = std::make_unique<ByChannel::StructMap::element_type>();
    (*map)[5] = TxRecord<Sel>{TxSignal<&Sel::level, unsigned char, 32, 0>()}.Take();
    ByChannel sut(std::move(map));
    Sel record;
    record.channel = 5;
    record.level = 77;
    EXPECT_EQ(Set(sut, {record}).size(), 1U);
    EXPECT_EQ(scripted_com::TxPdu(5, 1), Bytes{77});
    // Channel 6 is not in the map, so level 1 is not written and the PDU keeps the 77 of channel
    // 5.
    record.channel = 6;
    record.level = 1;
    Set(sut, {record});
    EXPECT_EQ(scripted_com::TxPdu(5, 1), Bytes{77});
}

// A null map is reported once at construction and then acts like an empty one. A record is still
// answered but finds no writers, and an empty request has no keys whose initial values could be
// written, so Com sees no write at all.
TEST_F(SetOnlyFieldObject, WithoutMapItMapsNoKey) {
    using OffsetVec = SomeIpServerFieldWithCom<Skel, ara::com::internal::skeleton::Field<st::SetTest::offset>,
                                               &Skel::offset, Offset, std::uint32_t, &Offset::elementId>;
    LogCapture capture;
    OffsetVec sut(nullptr);
    EXPECT_EQ(capture.Count(" structMap == nullptr", "S2S"), 1U);
    EXPECT_TRUE(sut.GetRxPdus().empty());
    EXPECT_EQ(Set(sut, {OffsetRecord(1u, 7u)}).size(), 1U);
    EXPECT_EQ(capture.Count("No COM signals mapped to key property", "S2S"), 1U);
    EXPECT_TRUE(Set(sut, {}).empty());
    EXPECT_TRUE(scripted_com::TheWriteScript().writes.empty());
    // This field takes its values from requests and not from receive PDUs, so a dispatch to be
    // stored only produces a log line.
    sut.storeUpdateFieldVec(67, false, false);
    EXPECT_EQ(capture.Count("functionality currently ignored", "S2S"), 1U);
}

}  // namespace
