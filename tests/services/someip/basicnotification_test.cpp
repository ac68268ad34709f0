// BasicNotification: 51 signals of 24 PDUs into the records of 19 fields, each record present while
// its PDU is received; seven fields without signals stay empty.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "interfaces/basicnotification/basicnotification_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Skel = nkt::services::basicnotification::skeleton::BasicNotificationSkeleton;
using Sut = std::shared_ptr<SomeIpService<Skel>>;
using Hex = std::vector<std::uint8_t>;

// A record as (data id 0, data id 1); a missing member reads as -1.
using Pairs = std::vector<std::pair<long long, long long>>;

// Feeds raw PDU payloads to the BasicNotification service and checks what its fields hold,
// publish, log and serialize. Send packs signal values into a payload and passes it to the
// service; Read then visits each record of a field with Members, which collects the members as
// numbers in visiting order, so fields with different record types compare as plain pairs. A
// timeout is played by calling OnPduReceived with true. Tests that watch notifications first take
// the value a new subscription delivers, so that the next event is the one they caused themselves.
struct Members {
    std::vector<long long> values;
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const rk::com::someip::serialization::Structure_tag&) {
        // An absent member still adds an entry, so positions stay fixed: a record holding only its
        // second member gives {-1, value} instead of moving that value to the front.
        values.push_back(member.has_value() ? static_cast<long long>(*member) : -1);
    }
};

// The field is a template argument, so each instantiation is a plain function from Skel& to Pairs
// and fits one function pointer type, whatever the record type of the field.
template <auto TField>
Pairs Read(Skel& skeleton) {
    Pairs out;
    for (const auto& record : ValueOf(skeleton.*TField)) {
        // A new collector per record: values only grows, so with a shared one at(0) and at(1)
        // would return the first record's members for every record.
        Members m;
        record.visit(m);
        // at() throws if fewer than two members were visited, so a record type with a single
        // member fails the test instead of reading past the end. Members after the second are
        // ignored.
        out.emplace_back(m.values.at(0), m.values.at(1));
    }
    return out;
}

class BasicNotificationTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Built anew for each test, so no records from an earlier test are left in its fields.
        sut = someip_services::MakeBasicNotification();
    }
    void Send(PduIdType pdu, std::size_t length, const Signals& signals) { Receive(sut, pdu, PduOf(length, signals)); }
    rk::com::transport::In_process_client Client() {
        return {nkt::services::basicnotification::BasicNotification::service_id,
                nkt::services::basicnotification::BasicNotification::instance_id};
    }

    Sut sut;
};

TEST_F(BasicNotificationTest, RegistersTwentyFourPdusAndStartsWithEveryFieldEmpty) {
    // The 24 ids ascend and kNoRxPduId closes the list, so the comparison also fixes the order and
    // the end marker.
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{0,  2,  3,  4,  5,  6,  7,  12, 13, 22, 23, 24,        34,
                                      38, 39, 40, 43, 46, 47, 60, 66, 71, 83, 84, kNoRxPduId}));
    auto client = Client();
    ASSERT_TRUE(client.available()) << "offered";
    // Indices 0 to 25 cover the 19 fields with signals and the seven without.
    for (std::uint16_t field = 0; field < 26; ++field) {
        auto reply = client.call(field);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        const auto r = reply.get();
        EXPECT_EQ(r.return_code, 0);
        // An empty field is not an empty payload: the four zero bytes are the length prefix of an
        // array with no records.
        EXPECT_EQ(r.payload, (Hex{0, 0, 0, 0})) << "field " << field;
    }
    ara::log::testing::LogCapture capture;
    // PDU 1 is not in the list above. The call must return normally and leave exactly one log
    // line.
    sut->OnPduReceived(1, false);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  1", "S2S"), 1u);
}

// Every signal with its own raw value: each field lists its records in table order, the
// constant first, whatever the order of signal ids, PDU ids or constants.
TEST_F(BasicNotificationTest, EveryRecordCarriesItsConstantAndItsSignal) {
    // clang-format off
    Send(0,  8,  {{1, 2}});
    // Signal 12 belongs to constant 0, 10 to constant 1 and 11 to constant 2, so the expected
    // records are {0, 0x21}, {1, 0x22}, {2, 0x23}, which is not signal order.
    Send(2,  8,  {{12, 0x21}, {10, 0x22}, {11, 0x23}});
    Send(3,  8,  {{23, 0x31}, {13, 0x32}});
    // PDUs 4 to 7 share seatMemory, but the record order is PDU 6, 4, 7, 5: 0x61, 0x41, 0x71,
    // 0x51.
    Send(4,  8,  {{26, 0x41}});
    Send(5,  8,  {{27, 0x51}});
    Send(6,  8,  {{33, 0x61}});
    Send(7,  8,  {{34, 0x71}});
    // PDU 12 fills the second slidingDoor record and PDU 13 the first, so record order does not
    // follow PDU order here either.
    Send(12, 8,  {{101, 0x12}});
    Send(13, 8,  {{115, 0x13}});
    Send(22, 8,  {{959, 3}});
    Send(23, 8,  {{4, 0x44}, {3, 0x33}, {2, 1}});
    Send(24, 8,  {{192, 0x92}});
    Send(34, 8,  {{232, 2}});
    Send(38, 32, {{268, 0x68}});
    // One PDU, two fields: 288 goes to PredictiveEfficiency, 287 becomes powertrain record 2
    // between the records from PDUs 34 and 43.
    Send(39, 32, {{288, 0x88}, {287, 9}});
    Send(40, 32, {{294, 0x94}});
    Send(43, 8,  {{324, 1}, {325, 0x25}, {323, 0x23}});
    // 399 ends up as emergencyAssist record 3, and 403 from the later PDU 47 as record 2 in front
    // of it.
    Send(46, 8,  {{399, 0x99}});
    Send(47, 8,  {{403, 0x43}});
    Send(60, 8,  {{578, 0x78}, {579, 0x79}, {580, 255}});
    // 598 goes alone to notificationParameters, and 300 shows that this value is wider than 8
    // bits. The other nine signals fill the attention field by constant, for example 600 at 0, 604
    // at 1 and 599 at 3.
    Send(66, 8,  {{598, 300}, {599, 1}, {600, 2}, {601, 3}, {602, 4}, {603, 5}, {604, 6}, {605, 7}, {606, 8},
                  {607, 9}});
    Send(71, 1,  {{664, 0x64}});
    Send(83, 4,  {{711, 0x11}});
    Send(84, 10, {{713, 13}, {714, 14}, {715, 15}, {716, 16}, {717, 17}, {718, 18}, {719, 19}, {720, 20},
                  {721, 21}});
    struct Row {
        const char* field;
        // Read hides the record type behind this one signature, which lets all 26 fields share a
        // table.
        Pairs (*read)(Skel&);
        Pairs expected;
    };
    const Row rows[] = {
        {"PredictiveEfficiency", Read<&Skel::PredictiveEfficiencyAssistNotifications>, {{0, 0x88}}},
        {"airbag",               Read<&Skel::airbagNotifications>,                     {{4, 0x44}, {5, 0x33}, {6, 1}}},
        {"attention",            Read<&Skel::attentionAndDrowsinessAssistNotifications>,
                                 {{0, 2}, {1, 6}, {2, 7}, {3, 1}, {4, 5}, {5, 8}, {6, 9}, {7, 4}, {8, 3}}},
        {"childPresence",        Read<&Skel::childPresenceDetectionNotifications>,     {{0, 0x64}}},
        {"drivePerformance",     Read<&Skel::drivePerformanceNotifications>,           {{0, 0x94}}},
        {"eBrakeServo",          Read<&Skel::eBrakeServoNotifications>,                {{0, 2}}},
        {"emergencyAssist",      Read<&Skel::emergencyAssistNotifications>,            {{2, 0x43}, {3, 0x99}}},
        {"emergencyCall",        Read<&Skel::emergencyCallNotifications>,              {{0, 0x21}, {1, 0x22}, {2, 0x23}}},
        {"notificationParams",   Read<&Skel::notificationParameters>,                  {{0, 300}}},
        {"onePedalWarning",      Read<&Skel::onePedalDrivingWarningNotifications>,     {{0, 0x68}}},
        {"onlineRemoteUpdate",   Read<&Skel::onlineRemoteUpdateNotifications>,         {{0, 0x11}}},
        {"parkingCoordinator",   Read<&Skel::parkingCoordinatorNotifications>,
                                 {{1, 13}, {2, 14}, {3, 15}, {4, 16}, {5, 17}, {6, 18}, {7, 19}, {8, 20}, {9, 21}}},
        {"powertrain",           Read<&Skel::powertrainNotifications>,
                                 {{1, 2}, {2, 9}, {3, 1}, {4, 0x25}, {5, 0x23}}},
        {"safetyBelt",           Read<&Skel::safetyBeltNotifications>,                 {{13, 0x92}}},
        {"seatMemory",           Read<&Skel::seatMemoryNotifications>,                 {{0, 0x61}, {1, 0x41}, {2, 0x71}, {3, 0x51}}},
        {"slidingDoor",          Read<&Skel::slidingDoorNotifications>,                {{0, 0x13}, {1, 0x12}}},
        {"steeringColumnLock",   Read<&Skel::steeringColumnLockNotifications>,         {{0, 0x78}, {1, 0x79}, {2, 255}}},
        {"steeringWheelHeating", Read<&Skel::steeringWheelHeatingNotifications>,       {{0, 3}}},
        {"trailer",              Read<&Skel::trailerNotifications>,                    {{0, 0x31}, {1, 0x32}}},
        // No signal: these never change.
        {"onePedalDriving",      Read<&Skel::onePedalDrivingNotifications>,            {}},
        {"realTimeMonitoring",   Read<&Skel::realTimeMonitoringNotifications>,         {}},
        {"reverseGear",          Read<&Skel::reverseGearNotifications>,                {}},
        {"reversingAssist",      Read<&Skel::reversingAssistNotifications>,            {}},
        {"seatMemoryFondLock",   Read<&Skel::seatMemoryFondSeatLockingNotifications>,  {}},
        {"sideAndLeavingCar",    Read<&Skel::sideAndLeavingCarViewNotifications>,      {}},
        {"wiper",                Read<&Skel::wiperNotifications>,                      {}},
    };
    // clang-format on
    for (const auto& row : rows) {
        // The fields are read only after every PDU has arrived, so this also shows that no later
        // PDU disturbed the records of an earlier one.
        EXPECT_EQ(row.read(sut->Skeleton()), row.expected) << row.field;
    }
}

TEST_F(BasicNotificationTest, AirbagRecordsComeWithTheirPduAndLeaveWithItsTimeout) {
    auto client = Client();
    auto events = client.subscribe(1);
    // A new subscription first delivers the current value. It has to be taken here, or the later
    // next() calls would be one event behind.
    ASSERT_EQ(events->next(2s), (Hex{0, 0, 0, 0}));
    const Signals airbag{{4, 7}, {3, 8}, {2, 1}};
    Send(23, 8, airbag);
    const Pairs all{{4, 7}, {5, 8}, {6, 1}};
    EXPECT_EQ(Read<&Skel::airbagNotifications>(sut->Skeleton()), all);
    // The event must match the serialized form of the value stored in the field, so subscriber and
    // skeleton agree.
    EXPECT_EQ(events->next(2s), Bytes(ValueOf(sut->Skeleton().airbagNotifications)));

    // The same payload again: the records are rebuilt with equal values, and publication depends
    // on a change, not on a reception.
    Send(23, 8, airbag);
    EXPECT_FALSE(events->next(200ms).has_value()) << "unchanged values publish nothing";
    Send(23, 8, {{4, 7}, {3, 9}, {2, 1}});
    ASSERT_TRUE(events->next(2s).has_value()) << "one changed value publishes the field";
    EXPECT_EQ(Read<&Skel::airbagNotifications>(sut->Skeleton()), (Pairs{{4, 7}, {5, 9}, {6, 1}}));

    // true reports the timeout of PDU 23. It is the only source of this field, so the published
    // value is the empty array again.
    sut->OnPduReceived(23, true);
    EXPECT_EQ(events->next(2s), (Hex{0, 0, 0, 0})) << "timeout: every record leaves";
    sut->OnPduReceived(23, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a second timeout changes nothing";
    // These are the same values as in the first reception, yet they are published, because the
    // comparison is with the emptied field and not with the last received data.
    Send(23, 8, airbag);
    EXPECT_EQ(Read<&Skel::airbagNotifications>(sut->Skeleton()), all) << "the next reception brings them back";
    EXPECT_TRUE(events->next(2s).has_value());
}

// A field fed by several PDUs loses only the records of the PDU that timed out; its other
// records are read again, so Com data that arrived without a dispatch shows up.
TEST_F(BasicNotificationTest, ATimeoutDropsOnlyTheRecordsOfItsPdu) {
    // Three PDUs build one powertrain field. They are sent before subscribing, so the first event
    // already holds the combined value and no intermediate states wait in the queue.
    Send(34, 8, {{232, 1}});
    Send(39, 32, {{287, 4}});
    Send(43, 8, {{324, 1}, {325, 5}, {323, 6}});
    auto client = Client();
    auto events = client.subscribe(13);
    ASSERT_TRUE(events->next(2s).has_value());
    sut->OnPduReceived(34, true);
    // Only {1, 1} from signal 232 is gone. The others keep their constants 2 to 5 and are not
    // renumbered.
    EXPECT_EQ(Read<&Skel::powertrainNotifications>(sut->Skeleton()), (Pairs{{2, 4}, {3, 1}, {4, 5}, {5, 6}}));
    EXPECT_TRUE(events->next(2s).has_value());
    EXPECT_FALSE(events->next(100ms).has_value()) << "published once";
    // PDU 43 supplied records 3, 4 and 5, so all three leave together and PDU 39's record remains.
    sut->OnPduReceived(43, true);
    EXPECT_EQ(Read<&Skel::powertrainNotifications>(sut->Skeleton()), (Pairs{{2, 4}}));

    Send(46, 8, {{399, 3}});
    Send(47, 8, {{403, 2}});
    sut->OnPduReceived(46, true);
    EXPECT_EQ(Read<&Skel::emergencyAssistNotifications>(sut->Skeleton()), (Pairs{{2, 2}}));
    // Now Com gets 12 for signal 403 while the field still holds 2 from the last dispatch.
    auto bytes = PduOf(8, {{403, 12}});
    // info only points into bytes, so bytes must stay alive until Com_RxIndication has returned.
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    Com_RxIndication(47, &info);  // into Com only
    // PDU 46 has already timed out and has no record left to drop. The call still rebuilds the
    // field, and reading 403 again turns {2, 2} into {2, 12}.
    sut->OnPduReceived(46, true);
    EXPECT_EQ(Read<&Skel::emergencyAssistNotifications>(sut->Skeleton()), (Pairs{{2, 12}}));
    EXPECT_EQ(Read<&Skel::powertrainNotifications>(sut->Skeleton()), (Pairs{{2, 4}})) << "other fields untouched";
}

TEST_F(BasicNotificationTest, OnePduUpdatesItsTwoFieldsInIndexOrder) {
    // Must exist before the first Send, since the order is taken from the log lines written during
    // the updates.
    ara::log::testing::LogCapture capture;
    Send(66, 8, {{598, 1}, {600, 1}});
    Send(39, 32, {{288, 1}, {287, 1}});
    // The text ends right before the field name, so the name is what follows it up to the next
    // '>'. Renaming the function, its parameters or the namespaces changes this text and leaves
    // order empty.
    const std::string update =
        "UpdateFieldVec(TServ&, PduIdType, bool, bool) [with TServ = "
        "nkt::services::basicnotification::skeleton::BasicNotificationSkeleton; TFType = "
        "ara::com::internal::skeleton::Field<nkt::services::basicnotification::BasicNotification::";
    std::vector<std::string> order;
    for (const auto& text : capture.Texts("S2S")) {
        const auto at = text.find(update);
        if (at != std::string::npos)
            order.push_back(text.substr(at + update.size(), text.find('>', at) - at - update.size()));
    }
    // Within PDU 66, attention (index 2) comes before notificationParameters (8); within PDU 39,
    // PredictiveEfficiency (0) comes before powertrain (13), although 288 and 287 are signals of
    // one payload.
    EXPECT_EQ(order, (std::vector<std::string>{"attentionAndDrowsinessAssistNotifications", "notificationParameters",
                                               "PredictiveEfficiencyAssistNotifications", "powertrainNotifications"}));
}

// What Get and the subscriber receive for one record of each layout.
TEST_F(BasicNotificationTest, GetAndNotificationCarryTheTaggedRecords) {
    struct Row {
        std::uint16_t field;
        PduIdType pdu;
        std::size_t length;
        Signals signals;
        // Nested lengths, then tagged members. For 598 = 300: outer length 11 = 4 + 7; record
        // length 7 = tag 0x0000 (2), element id (1), tag 0x1001 (2), value 0x012C (2). The tag's
        // upper digit gives the member size (0, 1, 2 for 1, 2, 4 bytes), its low bits the data id.
        Hex bytes;
    };
    // clang-format off
    const Row rows[] = {
        // enumeration and 8-bit value
        {17, 24, 8,  {{192, 1}},   {0, 0, 0, 0x0D,  0, 0, 0, 0x09, 0x20, 0x00, 0, 0, 0, 0x0D, 0x00, 0x01, 0x01}},
        // element id and 16-bit value
        {8,  66, 8,  {{598, 300}}, {0, 0, 0, 0x0B,  0, 0, 0, 0x07, 0x00, 0x00, 0x00, 0x10, 0x01, 0x01, 0x2C}},
        // element id and 8-bit value
        {10, 38, 32, {{268, 3}},   {0, 0, 0, 0x0A,  0, 0, 0, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03}},
        // enumeration and 32-bit value from 8-bit signals
        {22, 60, 8,  {{578, 0}, {579, 255}, {580, 200}},
                                   {0, 0, 0, 0x30,
                                    0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 0x00, 0x20, 0x01, 0, 0, 0, 0x00,
                                    0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 0x01, 0x20, 0x01, 0, 0, 0, 0xFF,
                                    0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 0x02, 0x20, 0x01, 0, 0, 0, 0xC8}},
    };
    // clang-format on
    auto client = Client();
    for (const auto& row : rows) {
        auto events = client.subscribe(row.field);
        // Each row uses a field and a PDU that no other row touches, so every field is still empty
        // when its turn comes.
        ASSERT_EQ(events->next(2s), (Hex{0, 0, 0, 0}));
        Send(row.pdu, row.length, row.signals);
        EXPECT_EQ(events->next(2s), row.bytes) << "notification of field " << row.field;
        auto reply = client.call(row.field);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reply.get().payload, row.bytes) << "Get of field " << row.field;
    }
}

// The field vectors leave with the service's members, in reverse declaration order: the seven
// without PDU in field order, then the PDU map's entries in the map's teardown order, which this
// standard library runs from the highest PDU id down; a field vector leaves with its entry of the
// lowest id (PDU ids in the comments).
TEST_F(BasicNotificationTest, FieldVectorsLeaveWithTheServicesMembers) {
    // Example for a shared field: the entry of PDU 39 releases PredictiveEfficiency, but
    // powertrain lives on through PDU 34 and so follows onePedalDrivingWarning from PDU 38.
    const std::vector<std::string> expected = {
        "onePedalDrivingNotifications",
        "realTimeMonitoringNotifications",
        "reverseGearNotifications",
        "reversingAssistNotifications",
        "seatMemoryFondSeatLockingNotifications",
        "sideAndLeavingCarViewNotifications",
        "wiperNotifications",
        "parkingCoordinatorNotifications",            // 84
        "onlineRemoteUpdateNotifications",            // 83
        "childPresenceDetectionNotifications",        // 71
        "attentionAndDrowsinessAssistNotifications",  // 66
        "notificationParameters",                     // 66
        "steeringColumnLockNotifications",            // 60
        "emergencyAssistNotifications",               // 46, 47
        "drivePerformanceNotifications",              // 40
        "PredictiveEfficiencyAssistNotifications",    // 39
        "onePedalDrivingWarningNotifications",        // 38
        "powertrainNotifications",                    // 34, 39, 43
        "safetyBeltNotifications",                    // 24
        "airbagNotifications",                        // 23
        "steeringWheelHeatingNotifications",          // 22
        "slidingDoorNotifications",                   // 12, 13
        "seatMemoryNotifications",                    // 4 to 7
        "trailerNotifications",                       // 3
        "emergencyCallNotifications",                 // 2
        "eBrakeServoNotifications",                   // 0
    };
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    // The destructors must run while capture is alive. This works only as long as the test holds
    // the last reference to the service.
    sut.reset();
    std::vector<std::string> seen;
    for (const auto& text : capture.Texts("S2S")) {
        if (text.find("~ServiceFieldVec") == std::string::npos) continue;
        const auto from = text.find("datatypes::DT_");
        ASSERT_NE(from, std::string::npos) << text;
        // The field name stands between "DT_" and "_struct":
        // "datatypes::DT_airbagNotifications_struct" yields "airbagNotifications".
        const auto start = from + std::string("datatypes::DT_").size();
        seen.push_back(text.substr(start, text.find("_struct", start) - start));
    }
    // Comparing whole vectors also catches a field vector that is destroyed twice or not at all.
    EXPECT_EQ(seen, expected);
}

}  // namespace
