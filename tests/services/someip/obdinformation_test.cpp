// ObdInformation: the lamp from PDU 35; settings from the flags of PDU 40 and the OBD type of PDU 41.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/obdinformation/obdinformation_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace obd = nkt::services::obdinformation::datatypes;
using Bytes_t = std::vector<std::uint8_t>;
using Settings = obd::DT_settings_struct;

// The flags in record order with their one-bit signals in PDU 40.
struct Flag {
    // A pointer to member lets one loop set or read any of the flags through record.*member,
    // without a branch for each name.
    ox::com::optional<bool> Settings::*member;
    unsigned signal;
};
// The signals do not ascend with the record order: 308 comes second and 305 third. An entry at
// index i has data id i + 1, since elementId takes id 0.
const Flag kFlags[] = {
    {&Settings::isClearEventMemoryForbidden, 304},
    {&Settings::isColdStartDenominatorIncrementConditionFulfilled, 308},
    {&Settings::isColdStartDenominatorDisabled, 305},
    {&Settings::isGeneralDenominatorDisabled, 307},
    {&Settings::isMinimumTripConditionFullfiled, 309},
    {&Settings::isDrivingCycleQualified, 310},
    {&Settings::isWarmUpCycleQualified, 311},
    {&Settings::isGeneralDenominatorIncrementConditionFulfilled, 312},
};

Bytes_t Motor54(unsigned setFlag) {
    // Exactly one flag is 1 in each payload, so a flag read from the wrong signal shows up as a
    // mismatch.
    Bytes_t pdu(32, 0);
    com_matrix::PutRxSignal(pdu, setFlag, 1);
    return pdu;
}

Bytes_t MotorCode01(std::uint32_t obdType) {
    // Signal 318 is the only content, so two payloads differ only if the OBD type does.
    Bytes_t pdu(8, 0);
    com_matrix::PutRxSignal(pdu, 318, obdType);
    return pdu;
}

// The settings record takes its flags from PDU 40 and its type from PDU 41. The test receives and
// times out these PDUs in different orders and checks that each takes away only its own members.
TEST_F(ServiceTest, ObdInformationSettingsJoinTwoPdusInOneRecord) {
    auto sut = someip_services::MakeObdInformation();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{35, 40, 41, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::obdinformation::ObdInformation::service_id,
                                                 nkt::services::obdinformation::ObdInformation::instance_id);
    auto lamp = client.subscribe(0);
    auto settings = client.subscribe(1);
    const Bytes_t empty{0, 0, 0, 0};
    EXPECT_EQ(lamp->next(2s), empty);
    EXPECT_EQ(settings->next(2s), empty);

    // This payload is reused and changed step by step, so each further reception differs from the
    // one before in one signal.
    Bytes_t motor26(8, 0);
    Receive(sut, 35, motor26);
    auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 1u) << "the first reception publishes the value read at construction";
    EXPECT_EQ(*notes[0].elementId, 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*notes[0].malfunctionIndicatorLamp), 0u);
    EXPECT_EQ(lamp->next(2s), Bytes(notes));
    // Signal 235 is in the same PDU but not used by the lamp, so no event may follow.
    com_matrix::PutRxSignal(motor26, 235, 0xABCD);
    Receive(sut, 35, motor26);
    EXPECT_FALSE(lamp->next(200ms).has_value());
    com_matrix::PutRxSignal(motor26, 234, 1);
    Receive(sut, 35, motor26);
    EXPECT_EQ(static_cast<std::uint32_t>(*ValueOf(sut->Skeleton().notifications)[0].malfunctionIndicatorLamp), 1u);

    // The OBD type first: elementId 1 and obdType 3, no flags.
    Receive(sut, 41, MotorCode01(3));
    // The record holds two members of 6 bytes each: id 0 with the constant 1 and id 9 with the
    // type 3. The eight flags in between are absent, not false.
    EXPECT_EQ(settings->next(2s), (Bytes_t{0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
                                           0x00, 0x00, 0x00, 0x01, 0x20, 0x09, 0x00, 0x00, 0x00, 0x03}));
    // Each flag alone, through its own signal; all ten members present.
    for (const auto& f : kFlags) {
        Receive(sut, 40, Motor54(f.signal));
        const auto v = ValueOf(sut->Skeleton().settings);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(static_cast<std::uint32_t>(*v[0].obdType), 3u);
        // Looks at all eight flags for each signal set. The references matter: &g == &f compares
        // places in kFlags and is true only for the flag whose signal was sent.
        for (const auto& g : kFlags) {
            ASSERT_TRUE((v[0].*g.member).has_value());
            EXPECT_EQ(*(v[0].*g.member), &g == &f) << "signal " << f.signal << " set, flag of signal " << g.signal;
        }
        const auto bytes = Bytes(v);
        // 4 + 4 bytes of lengths, 6 for elementId, 8 * 3 for the flags and 6 for the type make 44.
        // The record length is therefore 36 and the array length 40.
        ASSERT_EQ(bytes.size(), 44u);
        EXPECT_EQ((Bytes_t(bytes.begin(), bytes.begin() + 8)), (Bytes_t{0, 0, 0, 40, 0, 0, 0, 36}));
    }

    sut->OnPduReceived(40, true);
    auto v = ValueOf(sut->Skeleton().settings);
    ASSERT_EQ(v.size(), 1u) << "the OBD type keeps the record";
    EXPECT_FALSE(v[0].isClearEventMemoryForbidden.has_value() ||
                 v[0].isGeneralDenominatorIncrementConditionFulfilled.has_value());
    // PDU 40 is still timed out. The new type is taken over, but it must not bring the old flags
    // back.
    Receive(sut, 41, MotorCode01(2));
    v = ValueOf(sut->Skeleton().settings);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].obdType), 2u);
    EXPECT_FALSE(v[0].isWarmUpCycleQualified.has_value());
    // Now both sources are gone, so the record disappears altogether instead of staying with only
    // its constant elementId.
    sut->OnPduReceived(41, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().settings).empty());
    EXPECT_EQ(ValueOf(sut->Skeleton().notifications).size(), 1u) << "40 and 41 leave the lamp alone";

    sut->OnPduReceived(35, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().notifications).empty());
    // Index 6 is isWarmUpCycleQualified, signal 311. PDU 41 stays timed out, so the record returns
    // from the flags alone.
    Receive(sut, 40, Motor54(kFlags[6].signal));
    v = ValueOf(sut->Skeleton().settings);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(*v[0].isWarmUpCycleQualified);
    EXPECT_FALSE(v[0].obdType.has_value()) << "PDU 40 again: the flags without the type";
}

TEST(ObdInformationRecords, AnAbsentFlagLeavesTheOthersTheirOwnTags) {
    Settings s;
    s.elementId = 1u;
    for (const auto& f : kFlags) s.*f.member = true;
    s.obdType = obd::DT_ObdInformation_settings_obdType{3};
    // Removes the first flag, data id 1, so everything after it moves forward by 3 bytes on the
    // wire while the ids must stay the same.
    s.isClearEventMemoryForbidden.reset();
    const auto bytes = Bytes(std::vector{s});
    // One flag less than the full record: 44 - 3 = 41 bytes in all, and 36 - 3 = 33 for the record
    // length.
    ASSERT_EQ(bytes.size(), 41u);
    EXPECT_EQ((Bytes_t(bytes.begin() + 4, bytes.begin() + 8)), (Bytes_t{0, 0, 0, 33}));
    for (unsigned id = 2; id <= 8; ++id) {
        // The flags start after 8 bytes of lengths and 6 of elementId. Id 2 is therefore at offset
        // 14 and id 8 at 14 + 3 * 6 = 32.
        const auto at = bytes.begin() + 14 + 3 * (id - 2);
        EXPECT_EQ((Bytes_t(at, at + 3)), (Bytes_t{0x00, static_cast<std::uint8_t>(id), 0x01})) << "data id " << id;
    }
    obd::DT_notifications_struct lamp;
    lamp.elementId = 1u;
    lamp.malfunctionIndicatorLamp = obd::DT_ObdInformation_notifications_malfunctionIndicatorLamp{2};
    // Lamp value 2 is serialized directly from the record here; the service test above covers only
    // 0 and 1.
    EXPECT_EQ(Bytes(std::vector{lamp}), (Bytes_t{0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
                                                 0x00, 0x00, 0x00, 0x01, 0x20, 0x01, 0x00, 0x00, 0x00, 0x02}));
}

}  // namespace
