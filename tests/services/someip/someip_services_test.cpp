// The ten reference services inside the process: PDU bytes go into the real Com, the service
// is dispatched as the map dispatches it, and the field is seen through the in-process runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "classic_stack/Com.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/allwheeldrive/allwheeldrive_service.h"
#include "services/someip/antitheftsystem/antitheftsystem_service.h"
#include "services/someip/authentictime/authentictime_service.h"
#include "services/someip/blinkinglight/blinkinglight_service.h"
#include "services/someip/chassisdynamometermode/chassisdynamometermode_service.h"
#include "services/someip/driverdisplay/driverdisplay_service.h"
#include "services/someip/drivingprofileselection/drivingprofileselection_service.h"
#include "services/someip/electricdrive/electricdrive_service.h"
#include "services/someip/emergencycall/emergencycall_service.h"
#include "services/someip/environmentalsensordata/environmentalsensordata_service.h"

namespace {

using namespace std::chrono_literals;
using Pdus = std::unordered_set<PduIdType>;

// Writes value into bits [lsb, lsb + bits) of a PDU, bit n being bit n % 8 of byte n / 8.
void Put(std::vector<std::uint8_t>& pdu, unsigned lsb, unsigned bits, std::uint32_t value) {
    // Lowest bit first, across byte borders: 15 bits from bit 20 reach from bit 4 of byte 2 to bit
    // 2 of byte 4. `bits` may be at most 32, the width of `value`, and the range must lie inside
    // the PDU.
    for (unsigned n = 0; n < bits; ++n) {
        const unsigned bit = lsb + n;
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
        // Zero bits are cleared as well as ones set, so a second Put on the same range replaces
        // the old value and leaves the neighbouring signals alone.
        pdu[bit / 8] = ((value >> n) & 1u) ? (pdu[bit / 8] | mask) : (pdu[bit / 8] & ~mask);
    }
}

template <typename Field>
auto ValueOf(Field& field) {
    // The lock is held until the return value has been made. The `auto` return type gives the
    // caller a copy, which stays unchanged when the service publishes again.
    auto lock = field.parts->buffer.read_lock();
    return field.parts->buffer.value_unlocked();
}

template <typename Value>
std::vector<std::uint8_t> Bytes(const Value& value) {
    // Expected payloads come from the binding's own serialiser. A comparison with them shows which
    // value was delivered; it is not an independent check of the byte layout.
    std::vector<std::uint8_t> out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger pointer is static and shared by the receivers, so it is set before a test
        // makes its first service.
        PduReceiver::m_Logger = &ara::log::CreateLogger("S2S", "Signal to service");
        // Com keeps its state outside the fixture. Initialising it for each test keeps signal
        // values and group states of an earlier test from leaking in.
        Com_Init(&Com_ConfigLayout);
        Com_IpduGroupVector groups{};
        Com_ClearIpduGroupVector(groups);
        // These are the receive groups that get started. A test for a service with PDUs in another
        // group must add that group here, or Com will not take the bytes.
        for (std::uint16_t g : {26, 16, 5, 18, 14, 3, 12, 7, 25, 22, 24}) {
            Com_SetIpduGroup(groups, g, TRUE);
        }
        Com_IpduGroupControl(groups, TRUE);
    }
    // One reception: Com takes the bytes, then the receiver runs as the map would run it.
    template <typename Sut>
    void Receive(Sut& sut, PduIdType id, std::vector<std::uint8_t> bytes) {
        // The PduInfoType only points into `bytes`. The parameter is taken by value, so the
        // storage lives until both calls below have returned.
        PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
        // Com must have the bytes before the service runs, because OnPduReceived gets just the PDU
        // id and a flag and reads the signals from Com.
        Com_RxIndication(id, &info);
        sut->OnPduReceived(id, false);
    }
};

TEST_F(ServiceTest, AllWheelDrivePublishesOnChangeAndAnswersGet) {
    // Has to exist before the calls whose log text is counted at the end of the test.
    ara::log::testing::LogCapture capture;
    auto sut = someip_services::MakeAllWheelDrive();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{36, kNoRxPduId}));
    rk::com::transport::In_process_client client("nkt::services::allwheeldrive::AllWheelDrive",
                                                 "AllWheelDrive_ProvidedSomeipServiceInstance");
    ASSERT_TRUE(client.available());
    auto events = client.subscribe(0);
    using Value = nkt::services::allwheeldrive::AllWheelDrive::notifications::FieldType;
    // The subscription delivers the current value at once. Reading it here keeps it from being
    // taken for the event of the first reception.
    EXPECT_EQ(events->next(2s), Bytes(Value{})) << "empty before the first reception";

    std::vector<std::uint8_t> pdu(8, 0);
    pdu[2] = 42;
    Receive(sut, 36, pdu);
    // The value 42 of byte 2 is followed along three paths: the field's buffer, the event and the
    // reply to Get, and the three must agree.
    const auto value = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*value[0].type), 1u);
    EXPECT_EQ(*value[0].value, 42u);
    EXPECT_EQ(events->next(2s), Bytes(value));
    auto reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, Bytes(value));

    // Runs the receiver without new bytes; Com still holds 42, so the service sees an unchanged
    // signal.
    sut->OnPduReceived(36, false);
    EXPECT_FALSE(events->next(200ms).has_value()) << "unchanged signal: nothing published";

    sut->OnPduReceived(36, true);
    EXPECT_EQ(events->next(2s), Bytes(Value{})) << "timeout: the record leaves";
    sut->OnPduReceived(36, true);
    EXPECT_FALSE(events->next(200ms).has_value());

    // Com was given no new bytes since the first reception, so the old 42 is read again. After a
    // timeout even this unchanged value has to be published, since clients last saw an empty
    // field.
    sut->OnPduReceived(36, false);
    EXPECT_EQ(events->next(2s), Bytes(value)) << "the record returns with the old value";

    // PDU 99 is not in the set checked at the start. The service logs it, and the count relies on
    // the exact text, including the two spaces before the number.
    sut->OnPduReceived(99, false);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  99", "S2S"), 1u);
}

TEST_F(ServiceTest, EmergencyCallAndChassisDynamometerMode) {
    auto call = someip_services::MakeEmergencyCall();
    EXPECT_EQ(call->GetRxPdus(), (Pdus{2, kNoRxPduId}));
    std::vector<std::uint8_t> pdu2(8, 0);
    pdu2[3] = 200;  // signal 12: bits 24..31
    Receive(call, 2, pdu2);
    auto notes = ValueOf(call->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*notes[0].type), 0u);
    EXPECT_EQ(*notes[0].value, 200u);

    auto dyno = someip_services::MakeChassisDynamometerMode();
    EXPECT_EQ(dyno->GetRxPdus(), (Pdus{78, kNoRxPduId}));
    Receive(dyno, 78, {0x00});
    auto modes = ValueOf(dyno->Skeleton().notifications);
    ASSERT_EQ(modes.size(), 2u) << "both records also when both raw values are 0";
    // One byte holds both signals: the low half 0xF is 15 and the high half is 5. They become two
    // records with types 1 and 2, in that order.
    Receive(dyno, 78, {0x5F});  // 697 = 15 (bits 0..3), 698 = 5 (bits 4..7)
    modes = ValueOf(dyno->Skeleton().notifications);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[0].type), 1u);
    EXPECT_EQ(*modes[0].value, 15u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[1].type), 2u);
    EXPECT_EQ(*modes[1].value, 5u);
}

TEST_F(ServiceTest, EnvironmentalSensorDataFromTwoPdus) {
    auto sut = someip_services::MakeEnvironmentalSensorData();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{61, 63, kNoRxPduId}));
    std::vector<std::uint8_t> climate(8, 0);
    // Raw 100 is published twice: converted to 0.0 as the temperature and unchanged as the logical
    // value.
    climate[0] = 100;  // 581
    climate[1] = 1;    // 582: bit 8
    Receive(sut, 61, climate);
    auto v = ValueOf(sut->Skeleton().sensorData);
    // Both PDUs feed the same record, so the size stays 1 while members of either PDU come and go.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].elementId, 1u);
    EXPECT_EQ(*v[0].outdoorRawTemperature, 0.0f);
    EXPECT_EQ(*v[0].outdoorRawTemperatureLogicalValue, 100u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].outdoorRawTemperatureValueType), 4u);
    EXPECT_TRUE(*v[0].isOutdoorRawTemperatureFailure);
    EXPECT_FALSE(v[0].preciptationLogicalValue.has_value()) << "PDU 63 not yet received";

    std::vector<std::uint8_t> rain(8, 0);
    rain[3] = 15;  // 587
    Receive(sut, 63, rain);
    // Raw 254 passes unconverted as 254.0, and the value type changes from 4 to 1. The failure bit
    // in byte 1 is still set from the first reception.
    climate[0] = 254;
    Receive(sut, 61, climate);
    v = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].outdoorRawTemperature, 254.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].outdoorRawTemperatureValueType), 1u);
    EXPECT_EQ(*v[0].preciptationLogicalValue, 15u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].preciptationValueType), 2u);

    // The record loses the precipitation members but stays, because PDU 61 still supplies the
    // temperature. It leaves with the timeout of PDU 61 below.
    sut->OnPduReceived(63, true);
    v = ValueOf(sut->Skeleton().sensorData);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].preciptationValueType.has_value());
    EXPECT_TRUE(v[0].outdoorRawTemperature.has_value());
    sut->OnPduReceived(61, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().sensorData).empty());
}

TEST_F(ServiceTest, AuthenticTimeTwoRecordsFromOnePdu) {
    auto sut = someip_services::MakeAuthenticTime();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{68, kNoRxPduId}));
    std::vector<std::uint8_t> pdu(23, 0);
    // The signals come in pairs, one for each record. 630 and 632 belong to the record of type 2,
    // 631 and 633 to that of type 1, which is published first although its signals lie second.
    Put(pdu, 0, 32, 1700000000u);   // 630
    Put(pdu, 32, 32, 1700000500u);  // 631
    Put(pdu, 64, 16, 2023);         // 632
    Put(pdu, 80, 16, 2024);         // 633
    // Signal 639 is common to both records: quality 17 gives `available` 4 in each, and the 255
    // sent further down gives 1.
    pdu[17] = 17;                   // 639
    pdu[21] = 12;                   // 643 month of record 1
    pdu[22] = 60;                   // 644 leap second
    Receive(sut, 68, pdu);
    auto v = ValueOf(sut->Skeleton().times);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 1u);
    EXPECT_EQ(*v[0].year, 2024u);
    EXPECT_EQ(*v[0].month, 12u);
    EXPECT_EQ(*v[0].second, 60u);
    EXPECT_EQ(*v[0].unixDate, 1700000500u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[1].type), 2u);
    EXPECT_EQ(*v[1].year, 2023u);
    EXPECT_EQ(*v[1].unixDate, 1700000000u);
    for (const auto& r : v) {
        EXPECT_EQ(*r.quality, 17u);
        EXPECT_EQ(static_cast<std::uint32_t>(*r.available), 4u);
    }
    pdu[17] = 255;
    Receive(sut, 68, pdu);
    v = ValueOf(sut->Skeleton().times);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[1].available), 1u);
    EXPECT_EQ(*v[1].quality, 255u);
    sut->OnPduReceived(68, true);
    EXPECT_TRUE(ValueOf(sut->Skeleton().times).empty());
}

TEST_F(ServiceTest, BlinkingLightAndAntiTheftSystemShareSignal647) {
    auto blink = someip_services::MakeBlinkingLight();
    auto alarm = someip_services::MakeAntiTheftSystem();
    EXPECT_EQ(blink->GetRxPdus(), (Pdus{69, kNoRxPduId}));
    EXPECT_EQ(alarm->GetRxPdus(), (Pdus{69, 72, 73, kNoRxPduId}));

    // PDU 72 alone creates the record. Members fed by PDUs 69 and 73 have no value yet, which is
    // different from false.
    Receive(alarm, 72, {0x01});
    auto status = ValueOf(alarm->Skeleton().systemStatus);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(*status[0].elementId, 1u);
    EXPECT_TRUE(*status[0].isAntiTheftSystemArmed);
    EXPECT_FALSE(status[0].alarmReason.has_value());
    EXPECT_FALSE(status[0].isAntiTheftSystemAlarming.has_value());

    std::vector<std::uint8_t> flasher(2, 0);
    // Bit 2 of byte 0. The blinking service shows it as mode 6, the anti-theft service as its
    // alarming flag.
    Put(flasher, 2, 1, 1);  // 647
    PduInfoType info{flasher.data(), 2};
    // Com is fed by hand here, once, and then both services are run on the same bytes, as one
    // reception reaches two receivers.
    Com_RxIndication(69, &info);
    blink->OnPduReceived(69, false);
    alarm->OnPduReceived(69, false);
    auto modes = ValueOf(blink->Skeleton().blinkingModes);
    ASSERT_EQ(modes.size(), 15u);
    // Expected requester of each record by position; entry n belongs to mode n + 1, so mode 6 has
    // requester 6 and mode 15 has requester 7.
    const std::uint32_t requesters[] = {1, 1, 3, 5, 5, 6, 9, 4, 10, 2, 12, 8, 1, 1, 7};
    for (std::uint32_t n = 0; n < 15; ++n) {
        EXPECT_EQ(static_cast<std::uint32_t>(*modes[n].mode), n + 1);
        EXPECT_EQ(static_cast<std::uint32_t>(*modes[n].requester), requesters[n]);
        EXPECT_EQ(*modes[n].isActive, n == 5) << "only mode 6 (signal 647)";
    }
    EXPECT_TRUE(*ValueOf(alarm->Skeleton().systemStatus)[0].isAntiTheftSystemAlarming);

    // Added to the bit of signal 647, which stays set in the buffer. Bit 10 is bit 2 of byte 1 and
    // drives mode 11, found at index 10.
    Put(flasher, 10, 1, 1);  // 655: record 11
    Receive(blink, 69, flasher);
    EXPECT_TRUE(*ValueOf(blink->Skeleton().blinkingModes)[10].isActive);

    // With PDUs 72 and 69 both gone nothing feeds the record any more, so it leaves. The blinking
    // service keeps its own records until it gets its own timeout.
    alarm->OnPduReceived(72, true);
    alarm->OnPduReceived(69, true);
    EXPECT_TRUE(ValueOf(alarm->Skeleton().systemStatus).empty()) << "PDU 73 never arrived";
    blink->OnPduReceived(69, true);
    EXPECT_TRUE(ValueOf(blink->Skeleton().blinkingModes).empty());
}

TEST_F(ServiceTest, DriverDisplayKeepsRecordOrderAndLosesTheTimedOutRecord) {
    auto sut = someip_services::MakeDriverDisplay();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{14, 15, kNoRxPduId}));
    std::vector<std::uint8_t> kombi(8, 0);
    // The highest bit of the last byte. PDU 15 is sent first although its record has the higher
    // type, so the order check further down can tell type order from arrival order.
    Put(kombi, 63, 1, 1);  // 119
    Receive(sut, 15, kombi);
    auto v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 1u);
    EXPECT_EQ(*v[0].value, 1u);
    std::vector<std::uint8_t> display(8, 0);
    Put(display, 12, 1, 1);  // 118
    Receive(sut, 14, display);
    v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 0u) << "type 0 first, whichever PDU came first";
    // Removes the record of type 1 and leaves the one of type 0, which PDU 14 feeds.
    sut->OnPduReceived(15, true);
    v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].type), 0u);
}

TEST_F(ServiceTest, DrivingProfileSelectionPublishesOnlyTheChangedField) {
    auto sut = someip_services::MakeDrivingProfileSelection();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{70, kNoRxPduId}));
    rk::com::transport::In_process_client client("nkt::services::drivingprofileselection::DrivingProfileSelection",
                                                 "DrivingProfileSelection_ProvidedSomeipServiceInstance");
    auto modesEvents = client.subscribe(0);
    auto noteEvents = client.subscribe(1);
    // Takes the initial event out of both subscriptions. A leftover one would be mistaken for a
    // publication by the checks below.
    ASSERT_TRUE(modesEvents->next(2s).has_value());
    ASSERT_TRUE(noteEvents->next(2s).has_value());

    // One PDU feeds two fields: 660 and 663 become the driving modes 200 and 9, while 661 and 662
    // become the notifications 255 and 3.
    std::vector<std::uint8_t> pdu{200, 255, 0x03, 9};  // 660, 661, 662 (4 bits), 663
    Receive(sut, 70, pdu);
    const auto modes = ValueOf(sut->Skeleton().drivingModes);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[0].value), 200u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[1].value), 9u);
    const auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(*notes[0].value, 255u);
    EXPECT_EQ(*notes[1].value, 3u);
    EXPECT_EQ(modesEvents->next(2s), Bytes(modes));
    EXPECT_EQ(noteEvents->next(2s), Bytes(notes));

    // Changes signal 662 from 3 to 4 and nothing else. Change detection works per field, so the
    // modes, whose signals are the same, stay silent.
    pdu[2] = 0x04;
    Receive(sut, 70, pdu);
    EXPECT_TRUE(noteEvents->next(2s).has_value());
    EXPECT_FALSE(modesEvents->next(200ms).has_value()) << "drivingModes unchanged";
}

TEST_F(ServiceTest, ElectricDriveStaysConsistentWhenOneOfTwoPdusTimesOut) {
    auto sut = someip_services::MakeElectricDrive();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{27, 28, 29, 30, 36, kNoRxPduId}));
    std::vector<std::uint8_t> fast(32, 0);
    fast[0] = 3;               // 206 mode
    // The signals follow one another without gaps: bits 8 to 19, 20 to 34, 35 to 46 and 47 to 58.
    // Raw 2046 is published as torque 0.0, 32765 as speed 22765.0, 4000 as voltage 1000.0 and 0 as
    // current -1023.0.
    Put(fast, 8, 12, 2046);    // 207 torque
    Put(fast, 20, 15, 32765);  // 208 speed
    Put(fast, 35, 12, 4000);   // 209 voltage
    Put(fast, 47, 12, 0);      // 210 DC current
    Receive(sut, 27, fast);
    auto v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].driveID, 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(*v[0].currentMode), 3u);
    EXPECT_EQ(*v[0].currentTorque, 0.0f);
    EXPECT_EQ(*v[0].currentSpeedrpm, 22765.0f);
    EXPECT_EQ(*v[0].currentVoltage, 1000.0f);
    EXPECT_EQ(*v[0].currentDCCurrent, -1023.0f);
    EXPECT_FALSE(v[0].currentTemperatureEM.has_value());

    std::vector<std::uint8_t> slow(8, 0);
    // Nine bits reach into byte 1, so the next signal starts in byte 2. The raw 510 is published
    // as 510, while the inverter's raw 60 becomes 20.
    Put(slow, 0, 9, 510);  // 213 EM temperature, unscaled
    slow[2] = 60;          // 214 inverter temperature
    Receive(sut, 28, slow);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].currentTemperatureEM, 510);
    EXPECT_EQ(*v[0].currentTemperatureInv, 20);

    // PDU 27 times out while PDU 28 keeps arriving with new values.
    sut->OnPduReceived(27, true);
    slow[2] = 61;
    // Com still holds the last bytes of PDU 27. The reception of PDU 28 must update its own
    // members without bringing the timed-out mode and voltage back.
    Receive(sut, 28, slow);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_FALSE(v[0].currentMode.has_value());
    EXPECT_FALSE(v[0].currentVoltage.has_value());
    EXPECT_EQ(*v[0].currentTemperatureInv, 21);
    EXPECT_EQ(*v[0].driveID, 1u);

    // PDU 29 opens the record of drive 2. The bytes of drive 1 can be reused because the checks
    // look at the drive ids alone.
    Receive(sut, 29, fast);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(*v[1].driveID, 2u);
    // Drive 1 has now lost both PDU 27 and PDU 28, so its record leaves and drive 2 moves from
    // index 1 to index 0.
    sut->OnPduReceived(28, true);
    v = ValueOf(sut->Skeleton().electricDrives);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(*v[0].driveID, 2u);
    EXPECT_TRUE(ValueOf(sut->Skeleton().notifications).empty()) << "PDU 36 feeds only notifications";

    std::vector<std::uint8_t> motor(8, 0);
    // Bytes 3 and 4 of PDU 36 become the values 4 and 5 of two notifications. The all-wheel-drive
    // test above uses byte 2 of the same PDU.
    motor[3] = 4;
    motor[4] = 5;
    Receive(sut, 36, motor);
    const auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*notes[0].type), 0u);
    EXPECT_EQ(*notes[0].value, 4u);
    EXPECT_EQ(*notes[1].value, 5u);
}

}  // namespace
