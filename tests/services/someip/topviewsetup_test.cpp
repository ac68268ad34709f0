// TopviewSetup: four cameras and one stream from PDU 58 (scaled angles and orientations), and two
// Set-only fields written into Tx I-PDU 7.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "interfaces/topviewsetup/topviewsetup_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/gateway/scripted_com.h"
#include "tests/interfaces/settest/settest_bytes.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using ara::log::testing::LogCapture;
using Bytes_t = std::vector<std::uint8_t>;

// Drives one service from both ends. Payloads of PDU 58 go in through Receive and come out as
// events 0 and 1, while Set requests from the client on methods 0 and 2 end as signal writes in Tx
// I-PDU 7. The fixture gives every test its own service and client. Transmit bytes and recorded
// writes carry over from one request to the next, so the table-driven Set tests first send an
// empty vector and then clear the record. Whole PDUs are compared, so a stray bit in another byte
// also fails.
constexpr const char* kService = nkt::services::topviewsetup::TopviewSetup::service_id;
constexpr const char* kInstance = nkt::services::topviewsetup::TopviewSetup::instance_id;

// PDU 58 with one camera's signals set (status, the three angles, the three orientations).
void PutCamera(Bytes_t& pdu, unsigned e, std::uint32_t status, std::uint32_t angle, std::uint32_t orientation) {
    // Signals are grouped by member, with four consecutive ids for the four cameras. Camera 2, for
    // example, gets status 542, angles 546, 550 and 554, and orientations 558, 562 and 566.
    com_matrix::PutRxSignal(pdu, static_cast<Com_SignalIdType>(540 + e), status);
    for (unsigned base : {544u, 548u, 552u})
        com_matrix::PutRxSignal(pdu, static_cast<Com_SignalIdType>(base + e), angle);
    for (unsigned base : {556u, 560u, 564u}) {
        com_matrix::PutRxSignal(pdu, static_cast<Com_SignalIdType>(base + e), orientation);
    }
}

// Members are built in the order written and destroyed in reverse, so the client is made after the
// service and goes away before it.
class TopviewSetupTest : public ServiceTest {
protected:
    // The tests look at Tx7 and the recorded writes right after this returns, so they count on a
    // Set having done its writes by the time its reply is ready. The wait uses EXPECT because
    // gtest's fatal assertions need a function returning void.
    rk::com::transport::Method_reply Call(std::uint16_t method, const Bytes_t& request) {
        auto reply = client.call(method, request);
        EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
        return reply.get();
    }
    static Bytes_t Tx7() { return scripted_com::TxPdu(7, 8); }

    scripted_com::WriteGuard writes;
    std::shared_ptr<SomeIpService<nkt::services::topviewsetup::skeleton::TopviewSetupSkeleton>> sut =
        someip_services::MakeTopviewSetup();
    rk::com::transport::In_process_client client{kService, kInstance};
};

TEST_F(TopviewSetupTest, CamerasAndStreamFollowPdu58) {
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{58, kNoRxPduId})) << "the Set-only fields read no PDU";
    auto cameras = client.subscribe(0);
    auto stream = client.subscribe(1);
    const Bytes_t empty{0, 0, 0, 0};
    // The initial events are taken off both subscriptions first, so that what next returns later
    // belongs to a reception or a timeout.
    EXPECT_EQ(cameras->next(2s), empty);
    EXPECT_EQ(stream->next(2s), empty);

    // Within range the expected angle is raw * 0.01 - 180 and the expected orientation raw - 5000,
    // so an orientation of 10000 gives 5000 but 10001 stays 10001. The float nearest to 0.01 is
    // slightly too small, which is why 18000 gives about -0.000004 and not 0.
    struct Case {
        std::uint32_t angleRaw;
        float angle;
        std::uint32_t orientationRaw;
        std::int32_t orientation;
    };
    // Inside the ranges one fused multiply-add (a rounded product would give 0 and 180); beyond
    // them the raw value unscaled.
    const Case cases[] = {{0, -180.0f, 0, -5000},
                          {18000, -4.0233135e-06f, 5000, 0},
                          {36000, 179.99998474f, 10000, 5000},
                          {36001, 36001.0f, 10001, 10001},
                          {65535, 65535.0f, 16383, 16383}};
    Bytes_t pdu(48, 0);
    // Signal 539 feeds the stream record: this 2 comes back as the last four bytes of the stream
    // event below.
    com_matrix::PutRxSignal(pdu, 539, 2);
    // Camera e gets status e and case e, so values swapped between cameras would show.
    for (unsigned e = 0; e < 4; ++e) PutCamera(pdu, e, e, cases[e].angleRaw, cases[e].orientationRaw);
    Receive(sut, 58, pdu);
    auto v = ValueOf(sut->Skeleton().cameraProperties);
    ASSERT_EQ(v.size(), 4u);
    for (unsigned e = 0; e < 4; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(static_cast<std::uint32_t>(*v[e].elementId), e);
        EXPECT_EQ(static_cast<std::uint32_t>(*v[e].cameraStatus), e);
        // EXPECT_FLOAT_EQ allows four units in the last place, so a plain 0 would still fail for
        // camera 1.
        EXPECT_FLOAT_EQ(*v[e].cameraCalibrationPitch, cases[e].angle);
        EXPECT_FLOAT_EQ(*v[e].cameraCalibrationRoll, cases[e].angle);
        EXPECT_FLOAT_EQ(*v[e].cameraCalibrationYaw, cases[e].angle);
        EXPECT_EQ(*v[e].cameraOrientationX, cases[e].orientation);
        EXPECT_EQ(*v[e].cameraOrientationZ, cases[e].orientation);
    }
    const auto camBytes = cameras->next(2s);
    ASSERT_TRUE(camBytes.has_value());
    // 212 is the array length (4) plus four records of 52 bytes, each a 4-byte record length and
    // eight members of 6 bytes (2 for the tag, 4 for the value).
    ASSERT_EQ(camBytes->size(), 212u);
    // Record e starts at 4 + 52 e, the value of data id k 6 k + 6 bytes later: camera 1's pitch
    // (raw 18000) and camera 0's orientation X (raw 0).
    EXPECT_EQ(Bytes_t(camBytes->begin() + 74, camBytes->begin() + 78), (Bytes_t{0xB6, 0x87, 0x00, 0x00}));
    // Integers are big-endian two's complement, so -5000 reads FF FF EC 78.
    EXPECT_EQ(Bytes_t(camBytes->begin() + 40, camBytes->begin() + 44), (Bytes_t{0xFF, 0xFF, 0xEC, 0x78}));
    // 17 bytes: array length 13, record length 9, a one-byte key 0 behind tag 0000 and a four-byte
    // value 2 behind tag 2001.
    EXPECT_EQ(stream->next(2s), settest_bytes::Hex("0000000D 00000009 0000 00 2001 00000002"));
    PutCamera(pdu, 3, 0, 65535, 16383);  // the fifth case on camera 3
    Receive(sut, 58, pdu);
    EXPECT_FLOAT_EQ(*ValueOf(sut->Skeleton().cameraProperties)[3].cameraCalibrationRoll, cases[4].angle);
    // Orientation Y is checked here because the loop above compares only X and Z.
    EXPECT_EQ(*ValueOf(sut->Skeleton().cameraProperties)[3].cameraOrientationY, cases[4].orientation);
    // Takes this reception's event off the queue, so that the next read sees the one for the
    // status change.
    EXPECT_TRUE(cameras->next(2s).has_value());

    // Only camera 2's status changes: all four cameras again, the stream not.
    com_matrix::PutRxSignal(pdu, 542, 1);
    Receive(sut, 58, pdu);
    EXPECT_EQ(cameras->next(2s)->size(), 212u);
    // This covers both receptions since the stream's last event: neither changed signal 539, so
    // neither may have queued one.
    EXPECT_FALSE(stream->next(200ms).has_value());

    // The timeout empties both fields, and each subscriber is told so.
    sut->OnPduReceived(58, true);
    EXPECT_EQ(cameras->next(2s), empty);
    EXPECT_EQ(stream->next(2s), empty);
    Receive(sut, 58, pdu);
    EXPECT_EQ(cameras->next(2s)->size(), 212u) << "the same payload after a timeout comes back in full";
    EXPECT_EQ(stream->next(2s)->size(), 17u);

    LogCapture capture;
    // PDU 57 is not in the list from GetRxPdus, so the call ends in one log line.
    sut->OnPduReceived(57, false);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:"), 1u);
}

// One request and everything it should leave behind. The two counts tell apart a record that has
// no key when its value is reached (keyErrors) and one whose key no signal belongs to (mapErrors).
struct SetCase {
    const char* name;
    std::uint16_t method;  // 0 cameraConfigurations, 2 streamConfigurations
    const char* request;
    // Ids in the order they are written, since the vectors are compared element by element. Camera
    // ids run backwards: 37 is camera 0 and 34 is camera 3.
    std::vector<Com_SignalIdType> writes;
    // Cameras 0 to 3 own bits 0x80, 0x40, 0x20 and 0x10 of byte 1. In byte 2 the profile sits
    // above the activation bit: profile 5 and on is 5 * 2 + 1 = 0x0B, and 200 cut to 7 bits is 72,
    // giving 0x90.
    Bytes_t tx7;  // after the request, from all zero
    std::size_t keyErrors;
    std::size_t mapErrors;
};

// Requests are read as array length, record length, then tag and value pairs. In 0000000D 00000009
// 2000 00000002 0001 01 the record has 6 + 3 = 9 bytes and the array 4 + 9 = 13; tag 2000 carries
// camera 2 and tag 0001 the switch.
TEST_F(TopviewSetupTest, SetsWriteTxPdu7ByKey) {
    // clang-format off
    const SetCase cases[] = {
        {"camera 0 on, camera 3 off", 0, "0000001A 00000009 2000 00000000 0001 01 00000009 2000 00000003 0001 00",
         {37, 34}, {0, 0x80, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"camera 2 on", 0, "0000000D 00000009 2000 00000002 0001 01", {35}, {0, 0x20, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"camera 1 without isToBeEnabled: initial 0", 0, "0000000A 00000006 2000 00000001", {36}, Bytes_t(8, 0), 0, 0},
        {"camera 7: no writers", 0, "0000000D 00000009 2000 00000007 0001 01", {}, Bytes_t(8, 0), 0, 1},
        {"isToBeEnabled 02 is false, 03 true", 0, "0000001A 00000009 2000 00000000 0001 02 00000009 2000 00000001 0001 03",
         {37, 36}, {0, 0x40, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"isToBeEnabled before elementId: no key", 0, "0000000D 00000009 0001 01 2000 00000002", {}, Bytes_t(8, 0), 1, 0},
        {"an undeclared member is skipped", 0, "00000010 0000000C 2000 00000002 0005 FF 0001 01", {35},
         {0, 0x20, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"empty camera vector: every camera initial", 0, "00000000", {37, 36, 35, 34}, Bytes_t(8, 0), 0, 0},
        {"stream profile 5, activation", 2, "0000000D 00000009 0000 00 0001 05 0002 01", {39, 38},
         {0, 0, 0x0B, 0, 0, 0, 0, 0}, 0, 0},
        {"stream profile 200: Com keeps 7 bits (72), 38 untouched", 2, "0000000D 00000009 0000 00 0001 C8 0002 00",
         {39, 38}, {0, 0, 0x90, 0, 0, 0, 0, 0}, 0, 0},
        {"stream without key", 2, "0000000A 00000006 0001 03 0002 01", {}, Bytes_t(8, 0), 1, 0},
        {"stream key 1", 2, "0000000D 00000009 0000 01 0001 05 0002 01", {}, Bytes_t(8, 0), 0, 1},
        {"empty stream vector", 2, "00000000", {39, 38}, Bytes_t(8, 0), 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty vector puts a field's signals back to their initial 0, so these two calls wipe
        // what the previous row left in Tx I-PDU 7.
        Call(0, settest_bytes::Hex("00000000"));
        Call(2, settest_bytes::Hex("00000000"));
        ASSERT_EQ(Tx7(), Bytes_t(8, 0));
        // Cleared only after the two resets, because they write signals too and would otherwise be
        // counted in this row.
        scripted_com::TheWriteScript().writes.clear();
        LogCapture capture;
        const auto reply = Call(c.method, settest_bytes::Hex(c.request));
        EXPECT_EQ(reply.return_code, 0);
        EXPECT_EQ(reply.payload.size() <= settest_bytes::Hex(c.request).size(), true)
            << "a reply is at most its request";
        EXPECT_EQ(scripted_com::TheWriteScript().writes, c.writes);
        EXPECT_EQ(Tx7(), c.tx7);
        EXPECT_EQ(capture.Count("Key property not set", "S2S"), c.keyErrors);
        EXPECT_EQ(capture.Count("No COM signals mapped to key property", "S2S"), c.mapErrors);
    }
    // The reply echoes the request, skipped elements included.
    const auto request = settest_bytes::Hex("0000001A 00000009 2000 00000002 0001 01 00000009 2000 00000009 0001 01");
    // Camera 9 has no signals and is skipped when writing, yet its record is still in the reply.
    EXPECT_EQ(Call(0, request).payload, request);
}

TEST_F(TopviewSetupTest, AMalformedSetWritesNothing) {
    // Camera 2 is switched on first so that Tx I-PDU 7 is not all zero. From an all-zero start, a
    // refused request that wrongly reset the cameras would go unnoticed.
    const auto on = settest_bytes::Hex("0000000D 00000009 2000 00000002 0001 01");
    ASSERT_EQ(Call(0, on).return_code, 0);
    const Bytes_t before = Tx7();
    for (const char* bad : {"",                                            // not even the array length
                            "0000000D 00000009 0000 00 0001 01 000000",    // elementId with wire type 0
                            "0000000D 00000005 2000 00000002 0001 01"}) {  // record ends inside a member
        SCOPED_TRACE(bad);
        scripted_com::TheWriteScript().writes.clear();
        const auto reply = Call(0, settest_bytes::Hex(bad));
        EXPECT_EQ(reply.return_code, 0x80);
        EXPECT_TRUE(reply.payload.empty());
        EXPECT_TRUE(scripted_com::TheWriteScript().writes.empty());
        EXPECT_EQ(Tx7(), before);
    }
}

// A request of four records per camera is the bound (16 for the stream's one key); one more is
// refused like an unreadable request.
TEST_F(TopviewSetupTest, ASetBeyondItsFieldsBoundWritesNothing) {
    namespace tv = nkt::services::topviewsetup::datatypes;
    std::vector<tv::DT_cameraConfigurations_struct> cameras(tv::DT_cameraConfigurations_struct::max_records);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        // The 64 records go round the four cameras, so at the bound each is switched on and byte 1
        // becomes 0x80 + 0x40 + 0x20 + 0x10 = 0xF0.
        cameras[i].elementId = static_cast<tv::DT_TopviewSetup_cameraConfigurations_elementId>(i % 4);
        cameras[i].isToBeEnabled = true;
    }
    std::vector<tv::DT_streamConfigurations_struct> streams(tv::DT_streamConfigurations_struct::max_records);
    // Only key and profile are set. The activation bit therefore stays 0 and byte 2 becomes 5 * 2
    // = 0x0A, not the 0x0B of an activated stream.
    for (auto& stream : streams) {
        stream.elementId = 0;
        stream.profile = 5;
    }
    // Pins the limits the expectations were worked out for, so a changed limit stops the build
    // here.
    static_assert(tv::DT_cameraConfigurations_struct::max_records == 64);
    static_assert(tv::DT_streamConfigurations_struct::max_records == 16);
    struct Row {
        std::uint16_t method;
        Bytes_t atBound, beyond;
        Bytes_t tx7;  // after the request at the bound
    };
    // The extra record is a copy of a valid one, so the number of records is the only reason left
    // to refuse the request.
    auto moreCameras = cameras;
    moreCameras.push_back(cameras.front());
    auto moreStreams = streams;
    moreStreams.push_back(streams.front());
    const Row rows[] = {
        {0, settest_bytes::Wire(cameras), settest_bytes::Wire(moreCameras), {0, 0xF0, 0, 0, 0, 0, 0, 0}},
        {2, settest_bytes::Wire(streams), settest_bytes::Wire(moreStreams), {0, 0, 0x0A, 0, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        Call(row.method, settest_bytes::Hex("00000000"));
        EXPECT_EQ(Call(row.method, row.atBound).return_code, 0);
        EXPECT_EQ(Tx7(), row.tx7);
        // The request at the bound left bits set. They go back to zero so that the final
        // comparison shows whether the refused request applied any of its records.
        Call(row.method, settest_bytes::Hex("00000000"));
        scripted_com::TheWriteScript().writes.clear();
        const auto reply = Call(row.method, row.beyond);
        EXPECT_EQ(reply.return_code, 0x80);
        EXPECT_TRUE(reply.payload.empty());
        EXPECT_TRUE(scripted_com::TheWriteScript().writes.empty());
        EXPECT_EQ(Tx7(), Bytes_t(8, 0));
    }
}

}  // namespace
