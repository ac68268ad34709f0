// SideAssist: the camera fields of PDU 48, the rear radar status of PDU 53, the notifications and
// the six object slots of PDU 54; each field comes and goes with its one PDU. Also the order in
// which PDU 53 reaches its three services through the real map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "binding/deserialization.h"
#include "binding/json_trace.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/signal_to_service_map.h"
#include "gateway/com_signal_table.h"
#include "interfaces/rearcrosstrafficalert/rearcrosstrafficalert_skeleton.h"
#include "interfaces/rearradarsystem/rearradarsystem_skeleton.h"
#include "interfaces/sideassist/sideassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/gateway/scripted_com.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace sa = nkt::services::sideassist;
using Hex = std::vector<std::uint8_t>;
using Signals = std::vector<std::pair<Com_SignalIdType, std::uint32_t>>;

// PDU lengths: 48 "Kamera_SDA_01" 8, 53 "Heckradar_01" 16, 54 "Heckradar_02" 64 bytes.

// Widths the mapping relies on, against the Com matrix: the radar objects' 16-bit velocities and
// X positions and 8-bit classes and Y positions, the 1-bit flags, the camera's 6-bit objects and
// 5-bit visibility.
struct Width {
    Com_SignalIdType sig;
    PduIdType pdu;
    // Bounds the raw values a real payload can carry: 5 bits for 414 stop at 31 and 6 bits for 404
    // stop at 63, which is why the conversion test scripts raw 255 instead of sending it.
    unsigned bits;
};
constexpr Width kWidths[] = {
    {404, 48, 6},  {412, 48, 6},  {414, 48, 5}, {434, 53, 2},  {455, 53, 7}, {459, 54, 1}, {462, 54, 1},
    {475, 54, 16}, {476, 54, 16}, {477, 54, 8}, {478, 54, 16}, {479, 54, 8}, {502, 54, 8}, {504, 54, 8},
};
// Runs at compile time, so a matrix change that moves a listed signal to another PDU or alters its
// width stops the build at the static_assert below, before the byte and scaling expectations can
// go stale.
constexpr bool SideAssistWidthsMatchTheComMatrix() {
    for (const auto& w : kWidths) {
        if (gateway::RxSignal(w.sig).ipdu != w.pdu || gateway::RxSignal(w.sig).bits != w.bits) return false;
    }
    return true;
}
static_assert(SideAssistWidthsMatchTheComMatrix());

// Gives each test a fresh service and one client for it. The client is a member, so it is
// constructed before SetUp makes the service, and it is destroyed before sut because it is
// declared after it.
class SideAssistTest : public ServiceTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the service is made; keep that order when adding steps
        // here.
        ServiceTest::SetUp();
        sut = someip_services::MakeSideAssist();
    }
    std::shared_ptr<SomeIpService<sa::skeleton::SideAssistSkeleton>> sut;
    rk::com::transport::In_process_client client{nkt::services::sideassist::SideAssist::service_id,
                                                 nkt::services::sideassist::SideAssist::instance_id};
};

// The camera status of 415 = 2, 414 = 5, 416 = 1, the rest 0.
const Hex kCameraStatus{0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x01, 0x20, 0x01, 0x00,
                        0x00, 0x00, 0x02, 0x00, 0x02, 0x28, 0x00, 0x03, 0x05, 0x20, 0x04, 0x00, 0x00, 0x00,
                        0x04, 0x20, 0x05, 0x00, 0x00, 0x00, 0x00, 0x20, 0x06, 0x00, 0x00, 0x00, 0x01};

TEST_F(SideAssistTest, CameraFieldsFollowPdu48AndLeaveWithItsTimeout) {
    // The list of received PDUs ends with kNoRxPduId as its terminator, so a new PDU goes in front
    // of that entry.
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{48, 53, 54, kNoRxPduId}));
    ASSERT_TRUE(client.available());
    // A field without a value is an array of no records: just the 4-byte length, holding zero.
    const Hex empty{0, 0, 0, 0};
    // The getters 0 to 4 are the same indices the tests subscribe to: 0 camera status, 1
    // notifications, 2 rear radar status, 3 camera objects, 4 rear radar objects.
    for (std::uint16_t get = 0; get < 5; ++get) {
        auto reply = client.call(get);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reply.get().payload, empty) << "field " << get << " before any reception";
    }
    auto status = client.subscribe(0);
    auto objects = client.subscribe(3);
    // A new subscription first delivers the current value, here the empty one. It has to be
    // consumed, or the next expectation would read it in place of the published update.
    EXPECT_EQ(status->next(2s), empty);
    EXPECT_EQ(objects->next(2s), empty);

    const Signals camera{{415, 2}, {414, 5}, {416, 1}};
    Receive(sut, 48, PduOf(8, camera));
    // The 41 bytes are an array length of 37, a record length of 33 and the tagged members. Raw 5
    // of signal 414 shows up three times: as physical value 0x28 (40) under id 2, as logical value
    // 5 under id 3 and as value type 4 under id 4.
    EXPECT_EQ(status->next(2s), kCameraStatus);
    // Each object {type k, -240.0, 0.0, 0.0}: 24 bytes after its length, 88 in all.
    Hex three{0, 0, 0, 84};
    // In a tag such as 0x20 0x01 the leading 2 marks a four-byte member and the rest is its data
    // id. C3 70 00 00 is the big-endian float -240.0, the velocity at raw 0. Three records of 28
    // bytes give the array length of 84.
    for (std::uint8_t k = 1; k <= 3; ++k) {
        const Hex record{0,    0,    0,    0x18, 0x20, 0x00, 0, 0, 0,    k,    0x20, 0x01, 0xC3, 0x70,
                         0x00, 0x00, 0x20, 0x02, 0,    0,    0, 0, 0x20, 0x03, 0,    0,    0,    0};
        three.insert(three.end(), record.begin(), record.end());
    }
    EXPECT_EQ(objects->next(2s), three);

    // The type-1 object reads 405, 409, 410; type 2 406, 407, 408; type 3 404, 411, 412.
    Signals withObjects = camera;
    withObjects.insert(withObjects.end(),
                       {{405, 1}, {409, 2}, {410, 3}, {406, 4}, {407, 5}, {408, 6}, {404, 7}, {411, 8}, {412, 9}});
    Receive(sut, 48, PduOf(8, withObjects));
    const auto o = ValueOf(sut->Skeleton().relevantCameraObjects);
    ASSERT_EQ(o.size(), 3u);
    // Row k holds the velocity, first distance and second distance raws of type k + 1, in the
    // signal order given above. Nine distinct values make a swapped signal visible: type 2 must
    // yield 4 * 7.7581 - 240.0 = -208.9676.
    const std::uint8_t raws[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(Num(*o[k].type), k + 1);
        EXPECT_NEAR(*o[k].objectVelocity, raws[k][0] * 7.7581 - 240.0, 1e-4) << "object " << k + 1;
        EXPECT_NEAR(*o[k].distanceToFirstObject, raws[k][1] * 4.0323, 1e-4) << "object " << k + 1;
        EXPECT_NEAR(*o[k].distanceToSecondObject, raws[k][2] * 4.0323, 1e-4) << "object " << k + 1;
    }
    EXPECT_EQ(objects->next(2s), Bytes(o));
    // The camera status signals were sent again with the same values, so change detection works
    // per field and not per PDU. Silence can only be shown by waiting, hence the short timeout.
    EXPECT_FALSE(status->next(200ms).has_value()) << "no camera status signal changed";

    withObjects.emplace_back(413, 1);
    Receive(sut, 48, PduOf(8, withObjects));
    const auto s = ValueOf(sut->Skeleton().cameraStatus);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Num(*s[0].cameraSelfGlare), 1u);
    EXPECT_TRUE(s[0].statusLightning.has_value() && s[0].cameraVisibilityValueType.has_value());
    EXPECT_EQ(status->next(2s), Bytes(s));
    EXPECT_FALSE(objects->next(200ms).has_value()) << "413 alone publishes the camera status only";

    // Fills rearRadarStatus before PDU 48 times out, so that the check for it staying put has
    // something to lose.
    Receive(sut, 53, PduOf(16, {{434, 2}, {455, 5}}));
    // The second argument set to true reports a timeout of the PDU; false reports a reception.
    sut->OnPduReceived(48, true);
    EXPECT_EQ(status->next(2s), empty);
    EXPECT_EQ(objects->next(2s), empty);
    EXPECT_EQ(ValueOf(sut->Skeleton().rearRadarStatus).size(), 1u) << "PDU 53's field stays";
    sut->OnPduReceived(48, true);
    EXPECT_FALSE(status->next(200ms).has_value()) << "a second timeout publishes nothing";
    // No new payload is sent, so the signals still hold the values from before the timeout. The
    // fields were emptied in between, so both must be published again although no raw value
    // differs.
    sut->OnPduReceived(48, false);
    EXPECT_EQ(status->next(2s), Bytes(s)) << "the reception after a timeout publishes unchanged values";
    EXPECT_EQ(objects->next(2s), Bytes(o));
}

// Raw values the camera signals' widths cannot carry come from the scripted reader.
TEST_F(SideAssistTest, CameraVisibilityAndObjectsConvertEachRawRange) {
    // Declared first so that it stays in scope for the whole body, in which the raw values are set
    // by signal id rather than packed into a payload.
    scripted_com::Guard guard;
    auto& camera = sut;
    struct Case {
        std::uint8_t raw;
        std::uint8_t physical;
        std::uint32_t valueType;
    };
    // Raws 2 to 26 convert as (raw - 1) * 10 with value type 4, so 5 gives 40 and 26 gives 250.
    // Raw 0 has value type 1. Raws 1, 27 and 255 keep their own value with type 3, which pins both
    // edges of the scaled range.
    const Case visibility[] = {{0, 0, 1}, {1, 1, 3}, {2, 10, 4}, {5, 40, 4}, {26, 250, 4}, {27, 27, 3}, {255, 255, 3}};
    for (const auto& c : visibility) {
        scripted_com::Set<std::uint8_t>(414, c.raw);
        camera->OnPduReceived(48, false);
        const auto s = ValueOf(camera->Skeleton().cameraStatus);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(*s[0].cameraVisibilityPhysicalValue, c.physical) << "raw " << int{c.raw};
        EXPECT_EQ(*s[0].cameraVisibilityLogicalValue, c.raw);
        EXPECT_EQ(Num(*s[0].cameraVisibilityValueType), c.valueType) << "raw " << int{c.raw};
    }

    struct Scale {
        std::uint8_t raw;
        float velocity;
        float distance;
    };
    // Up to raw 62 the velocity is raw * 7.7581 - 240.0 and the distance raw * 4.0323: raw 31
    // gives 240.5011 - 240.0 = 0.5011 and 125.0013. Raws 63 and 255 come through unscaled, so 62
    // and 63 mark the boundary.
    const Scale scales[] = {
        {0, -240.0f, 0.0f},       {1, -232.2419f, 4.03229999542236328125f}, {3, -216.7257f, 12.0969f},
        {31, 0.5011f, 125.0013f}, {62, 241.0022f, 250.002593994140625f},    {63, 63.0f, 63.0f},
        {255, 255.0f, 255.0f},
    };
    for (const auto& c : scales) {
        scripted_com::Set<std::uint8_t>(404, c.raw);
        scripted_com::Set<std::uint8_t>(411, c.raw);
        camera->OnPduReceived(48, false);
        const auto o = ValueOf(camera->Skeleton().relevantCameraObjects);
        // Index 2 is the type-3 object, whose velocity and first distance come from 404 and 411,
        // the two signals scripted above.
        ASSERT_EQ(o.size(), 3u);
        EXPECT_NEAR(*o[2].objectVelocity, c.velocity, 1e-4f) << "raw " << int{c.raw};
        EXPECT_NEAR(*o[2].distanceToFirstObject, c.distance, 1e-4f) << "raw " << int{c.raw};
    }
    // An unscaled raw converts to float without rounding, so exact equality holds here while the
    // scaled values need a tolerance.
    EXPECT_EQ(*ValueOf(camera->Skeleton().relevantCameraObjects)[2].objectVelocity, 255.0f);

    // A failed read keeps the last raw value: the member stays, and nothing is published for it.
    auto status = client.subscribe(0);
    // Takes the value delivered on subscribing, so that the silence expected below is about the
    // failed read alone.
    ASSERT_TRUE(status->next(2s).has_value());
    scripted_com::TheScript().result = 0x80;
    scripted_com::Set<std::uint8_t>(414, 3);
    camera->OnPduReceived(48, false);
    EXPECT_FALSE(status->next(200ms).has_value());
    // 255 is the last raw of the visibility loop; the scaling loop left 414 alone, and the
    // scripted 3 must not get through.
    EXPECT_EQ(*ValueOf(camera->Skeleton().cameraStatus)[0].cameraVisibilityLogicalValue, 255u);
}

TEST_F(SideAssistTest, RearRadarStatusAndNotificationsFollowTheirOwnPdus) {
    auto status = client.subscribe(2);
    auto notes = client.subscribe(1);
    const Hex empty{0, 0, 0, 0};
    EXPECT_EQ(status->next(2s), empty);
    EXPECT_EQ(notes->next(2s), empty);

    // The 16-byte record holds 438 under id 0, 434 under id 1 and 455 under id 2. The values sent
    // for 457 and 458, 31 and 42, appear nowhere in it, so those two signals do not feed this
    // field.
    Receive(sut, 53, PduOf(16, {{434, 2}, {455, 5}, {438, 1}, {457, 31}, {458, 42}}));
    EXPECT_EQ(status->next(2s), (Hex{0,    0,    0,    0x10, 0,    0,    0,    0x0C, 0x00, 0x00,
                                     0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x05}));
    EXPECT_FALSE(notes->next(200ms).has_value()) << "PDU 53 touches rearRadarStatus only";

    Receive(sut, 54, PduOf(64, {{459, 1}, {462, 1}}));
    // Two records of 16 bytes, one per side: type 1 carries the set flag of 459 under id 1, type 2
    // that of 462 under id 2. The flags not sent are still written, as 0.
    const Hex flags{0,    0,    0,    0x20, 0,    0,    0,    0x0C, 0x20, 0x00, 0x00, 0x00,
                    0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00, 0,    0,    0,    0x0C,
                    0x20, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01};
    EXPECT_EQ(notes->next(2s), flags);
    // Signal 468 belongs to the object slots, which share PDU 54 with the notifications. The two
    // fields therefore track their changes separately.
    Receive(sut, 54, PduOf(64, {{459, 1}, {462, 1}, {468, 9}}));
    EXPECT_FALSE(notes->next(200ms).has_value()) << "only an object signal changed";
    Receive(sut, 54, PduOf(64, {{459, 1}, {462, 0}, {468, 9}}));
    const auto n = ValueOf(sut->Skeleton().rearRadarNotifications);
    ASSERT_EQ(n.size(), 2u) << "462 alone republishes both sides";
    EXPECT_TRUE(*n[0].info);
    EXPECT_FALSE(*n[1].warning);
    EXPECT_EQ(notes->next(2s), Bytes(n));

    // Puts values in both camera fields, so that the timeout of 54 is checked against filled
    // neighbours.
    Receive(sut, 48, PduOf(8, {{415, 2}}));
    sut->OnPduReceived(54, true);
    EXPECT_EQ(notes->next(2s), empty);
    EXPECT_TRUE(ValueOf(sut->Skeleton().relevantRearRadarObjects).empty());
    EXPECT_EQ(ValueOf(sut->Skeleton().rearRadarStatus).size(), 1u) << "a timeout of 54 leaves 53's field";
    EXPECT_EQ(ValueOf(sut->Skeleton().cameraStatus).size(), 1u) << "and 48's fields";
    EXPECT_EQ(ValueOf(sut->Skeleton().relevantCameraObjects).size(), 3u);
    EXPECT_FALSE(status->next(200ms).has_value());

    // Brings back the last received flags, 459 = 1 and 462 = 0, which is why the bytes match the
    // value captured before the timeout.
    sut->OnPduReceived(54, false);
    EXPECT_EQ(notes->next(2s), Bytes(n));
    sut->OnPduReceived(53, true);
    EXPECT_EQ(status->next(2s), empty);
    EXPECT_EQ(ValueOf(sut->Skeleton().rearRadarNotifications).size(), 2u) << "a timeout of 53 leaves 54's field";
}

// Object slot 1 of the worked example: measured, id 5, velocity X raw 150 (0.0), Y raw 256
// (0.0625), position X raw 400 (-2.5), Y raw 136 (1.0), class 3.
const Signals kSlot1{{463, 1}, {464, 5}, {475, 150}, {476, 256}, {478, 400}, {479, 136}, {477, 3}};
// 46 bytes: a record length of 0x2A (42), then three one-byte-or-tagged groups of 6, 3 and 3 bytes
// and five four-byte members of 6 bytes with their tags. Both the reception test and the
// hand-filled record are compared with it.
const Hex kSlot1Bytes{0x00, 0x00, 0x00, 0x2A, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x02, 0x05,
                      0x20, 0x03, 0x00, 0x00, 0x00, 0x00, 0x20, 0x05, 0x3D, 0x80, 0x00, 0x00, 0x20, 0x08, 0xC0, 0x20,
                      0x00, 0x00, 0x20, 0x0A, 0x3F, 0x80, 0x00, 0x00, 0x20, 0x0B, 0x00, 0x00, 0x00, 0x03};

TEST_F(SideAssistTest, RearRadarObjectsAreSixScaledRecords) {
    auto objects = client.subscribe(4);
    ASSERT_EQ(objects->next(2s), (Hex{0, 0, 0, 0}));
    Receive(sut, 54, PduOf(64, kSlot1));
    const auto first = objects->next(2s);
    ASSERT_TRUE(first.has_value());
    // All six slots are sent even when only slot 1 has data: 4 + 6 * 46 = 280 bytes. The slice
    // below skips the array length and takes the first record.
    ASSERT_EQ(first->size(), 280u);
    EXPECT_EQ((Hex(first->begin() + 4, first->begin() + 50)), kSlot1Bytes);
    auto o = ValueOf(sut->Skeleton().relevantRearRadarObjects);
    ASSERT_EQ(o.size(), 6u);
    for (unsigned e = 0; e < 6; ++e) EXPECT_EQ(Num(*o[e].type), e + 1);
    EXPECT_EQ(*o[1].objectRelativeVelocityX, -37.5f) << "slot 2 at raw 0";
    EXPECT_EQ(*o[1].objectPositionY, -16.0f);

    // Slot e reads 461 + 2e, 462 + 2e and 470 + 5e .. 474 + 5e; here slot 4 (469, 470, 490-494).
    struct Case {
        std::uint32_t velX, velY, posX, posY;
        float vx, vy, px, py;
    };
    // Velocity X is raw * 0.25 - 37.5, velocity Y raw * 0.03125 - 7.9375, position X raw * 0.25 -
    // 102.5 and position Y raw * 0.125 - 16.0. Thus 510 gives 127.5 - 37.5 = 90.0. From 511, or
    // 255 for position Y, the raw value is passed on unscaled. The factors are powers of two, so
    // the results are exact and compared without tolerance.
    const Case cases[] = {
        {0, 0, 0, 0, -37.5f, -7.9375f, -102.5f, -16.0f},
        {150, 254, 410, 128, 0.0f, 0.0f, 0.0f, 0.0f},
        {510, 510, 510, 254, 90.0f, 8.0f, 25.0f, 15.75f},
        {511, 511, 511, 255, 511.0f, 511.0f, 511.0f, 255.0f},
        {65535, 1000, 65535, 255, 65535.0f, 1000.0f, 65535.0f, 255.0f},
    };
    for (const auto& c : cases) {
        Receive(
            sut, 54,
            PduOf(64, {{469, 2}, {470, 77}, {490, c.velX}, {491, c.velY}, {492, 200}, {493, c.posX}, {494, c.posY}}));
        o = ValueOf(sut->Skeleton().relevantRearRadarObjects);
        ASSERT_EQ(o.size(), 6u);
        EXPECT_TRUE(*o[3].objectMeasured) << "raw 2 is true";
        EXPECT_EQ(*o[3].objectId, 77u);
        EXPECT_EQ(Num(*o[3].objectClass), 200u);
        EXPECT_EQ(*o[3].objectRelativeVelocityX, c.vx) << "raw " << c.velX;
        EXPECT_EQ(*o[3].objectRelativeVelocityY, c.vy) << "raw " << c.velY;
        EXPECT_EQ(*o[3].objectPositionX, c.px) << "raw " << c.posX;
        EXPECT_EQ(*o[3].objectPositionY, c.py) << "raw " << c.posY;
        // The new payload leaves out slot 1's signals, so 463 reads 0 again: a reception replaces
        // all slots, not just the ones it names.
        EXPECT_FALSE(o[0].objectMeasured.value()) << "slot 1 is no longer measured";
    }
    // Drains the updates queued by the cases above; otherwise the next expectation would compare
    // against an older publication.
    while (objects->next(100ms)) {
    }

    // A raw change that leaves every value the same (measured 2 -> 1) still publishes.
    const Signals last{{469, 1}, {470, 77}, {490, 65535}, {491, 1000}, {492, 200}, {493, 65535}, {494, 255}};
    // Only 469 differs from the last case, and both 2 and 1 convert to true, so the comparison is
    // made on raw values and not on converted ones. Sending the same payload once more then
    // publishes nothing.
    Receive(sut, 54, PduOf(64, last));
    EXPECT_EQ(objects->next(2s), Bytes(ValueOf(sut->Skeleton().relevantRearRadarObjects)));
    Receive(sut, 54, PduOf(64, last));
    EXPECT_FALSE(objects->next(200ms).has_value());
    sut->OnPduReceived(54, true);
    EXPECT_EQ(objects->next(2s), (Hex{0, 0, 0, 0}));
}

// The objects' data ids skip 4, 6, 7 and 9: the wire, the trace and decoding take each member's tag.
TEST(SideAssistRecords, RadarObjectDataIdsComeFromTheTags) {
    using Radar = sa::datatypes::DT_relevantRearRadarObjects_struct;
    Radar r;
    r.type = sa::datatypes::DT_SideAssist_relevantRearRadarObjects_type{1};
    r.objectMeasured = true;
    r.objectId = 5;
    r.objectRelativeVelocityX = 0.0f;
    r.objectRelativeVelocityY = 0.0625f;
    r.objectPositionX = -2.5f;
    r.objectPositionY = 1.0f;
    r.objectClass = sa::datatypes::DT_SideAssist_relevantRearRadarObjects_objectClass{3};
    // Wrapped in a vector because the field is an array; the four bytes skipped below are its
    // length.
    const auto bytes = Bytes(std::vector{r});
    EXPECT_EQ((Hex(bytes.begin() + 4, bytes.end())), kSlot1Bytes);

    rk::com::json::serialization::Json_serializer json;
    r.visit(json);
    // Indexed by member position: the fifth member, velocity Y, has id 5, but the sixth, position
    // X, has id 8. Numbering the members consecutively would fail here.
    const unsigned dataIds[] = {0, 1, 2, 3, 5, 8, 10, 11};
    for (unsigned n = 1; n <= 8; ++n) {
        EXPECT_EQ(json.json()[std::to_string(n) + "_2DataID"], dataIds[n - 1]) << "member " << n;
    }
    EXPECT_EQ(json.json()["8_3optional"], 3);

    // Decoding the same bytes shows that the reader also matches members by id across the gaps.
    const auto back = rk::com::someip::serialization::deserialize_field_value<Radar>(bytes);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(*back[0].objectPositionX, -2.5f);
    EXPECT_EQ(*back[0].objectPositionY, 1.0f);
    EXPECT_EQ(Num(*back[0].objectClass), 3u);
}

// The order of these calls is the order the dispatch test expects, so moving one changes its
// result.
void RearServices(SignalToServiceMap& map) {
    map.ConstructSomeIPServRearCrossTrafficAlert();
    map.ConstructSomeIPServRearRadarSystem();
    map.ConstructSomeIPServSideAssist();
}

TEST_F(ServiceTest, Pdu53ReachesItsThreeServicesInRegistrationOrder) {
    auto map = std::make_unique<SignalToServiceMap>(SomeIpRoster{&RearServices, &NoClients});
    // The roster registers these three services and no clients, so the expected list is the
    // complete set of receivers for PDU 53, not an excerpt.
    EXPECT_EQ(DispatchOrder(53, PduOf(16, {{434, 1}, {458, 1}, {438, 1}})),
              (std::vector<std::string>{"rearcrosstrafficalert", "rearradarsystem", "sideassist"}));
    map.reset();
}

}  // namespace
