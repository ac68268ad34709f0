// Interoperability with an independent SOME/IP implementation: the loopback traffic of a full run
// against the real gateway (find, subscribe, notifications, Get, a Set answered with an error, the
// PDU time-out's empty value, StopOffer at SIGTERM) is captured and decoded by Wireshark's own
// SOME/IP and SOME/IP-SD dissectors, which must find every message well-formed.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "someip_capture.h"
#include "someip_notifications.h"

namespace {

using namespace std::chrono_literals;
using rk::com::transport::Someip_client;
using system_test::GatewayProcess;
using system_test::NextPayload;

constexpr std::uint16_t kAllWheelDrive = 0x4001;
const std::string kPdu = "0x00010015:00002A0000000000";
const rk::com::someip::Network_deployment& kNet = rk::com::someip::network();

// The waits for AllWheelDrive's notifications filter on this id, while the expected set takes the
// id from fields[0].event_id. The two have to name the same event, or the waits and the final
// comparison speak of different messages.
constexpr std::uint16_t kNotificationsEvent = 0x8001;

// Besides AllWheelDrive's run: one field (name, field index) per service, subscribed and read.
const std::pair<const char*, std::size_t> kMoreFields[] = {
    {"HighVoltageBattery", 3},          // temperatureMeasurements
    {"ObdInformation", 1},              // settings
    {"OperationalSensorData", 1},       // sensorData
    {"LaneMarkings", 0},                // lines
    {"ManeuverAssist", 0},              // notifications
    {"TirednessDetection", 0},          // notifications
    {"TrafficSignAssist", 0},           // trafficSignNotifications
    {"ParkAssist", 0},                  // notifications
    {"ParkingCoordinator", 0},          // notifications
    {"RearCrossTrafficAlert", 0},       // notifications
    {"RearRadarSystem", 0},             // accusticWarnings
    {"SideAssist", 4},                  // relevantRearRadarObjects
    {"SmartChargingStatisticSync", 1},  // chargingExtendedInformations
    {"TimemasterSynch", 5},             // time
    {"ParkDistanceControl", 0},         // accusticWarnings
    {"RollingAbility", 1},              // switchControls
    {"TopviewSetup", 1},                // cameraProperties
    {"TrailerAssist", 0},               // notifications
    {"TrailerHitchAssist", 0},          // notifications
    {"RouteBasedConsumption", 1},       // consumptionValues
};

// Each step of the run adds the keys of its messages to `expected`, and the closing comparison
// demands exactly that set from the dissectors. A request added to the run therefore needs its
// keys added too. An ASSERT that fails leaves the whole test at once, so a step may rely on the
// ones before it.
TEST(SomeipWireshark, EveryMessageOfARunDecodesCleanlyInWiresharksDissectors) {
    // Opened before the gateway is started, so that its first offers are in the capture too. The
    // dissection is only read after the gateway has ended.
    system_test::Someip_capture capture(kNet.sd_port, {kNet.service_port});
    if (!capture.skip_reason().empty()) GTEST_SKIP() << capture.skip_reason();

    const auto* awd = rk::com::someip::find_service_by_name("AllWheelDrive");
    ASSERT_NE(awd, nullptr);
    const auto& field = awd->fields[0];
    // (service, method, message type, return code) of the messages the run sends.
    std::set<system_test::Message_key> expected{
        {0xFFFF, 0x8100, 0x02, 0x00},                   // SD
        {kAllWheelDrive, field.event_id, 0x02, 0x00},   // notification
        {kAllWheelDrive, field.getter_id, 0x00, 0x00},  // Get REQUEST
        {kAllWheelDrive, field.getter_id, 0x80, 0x00},  // its RESPONSE, E_OK
        {kAllWheelDrive, field.setter_id, 0x00, 0x00},  // Set REQUEST
        {kAllWheelDrive, field.setter_id, 0x81, 0x03},  // ERROR, E_UNKNOWN_METHOD
    };
    // The keys of this service's messages join the expected set only after the dissection, just
    // before the comparison.
    const auto* bn = rk::com::someip::find_service_by_name("BasicNotification");
    ASSERT_NE(bn, nullptr);
    const auto* airbag = bn->field_by_name("airbagNotifications");
    ASSERT_NE(airbag, nullptr);
    {
        // This block bounds the life of the gateway and the client: both are gone when the capture
        // is stopped below, so nothing is still being sent at that point.
        GatewayProcess sut{TSRO_GATEWAY_PATH};
        // The PDUs travel over UDP, which neither waits for a receiver nor sends again. Without
        // this line the one PDU of the run could be sent before the tunnel is listening.
        ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 15s));
        Someip_client client("::1", kNet.sd_port);
        ASSERT_TRUE(client.ok());
        for (const auto& s : rk::com::someip::services()) {
            ASSERT_TRUE(client.find(s.service_id, rk::com::someip::any_instance, 10s)) << s.service_id_text;
        }
        const auto service = client.find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(service);
        ASSERT_TRUE(client.subscribe(*service, field.eventgroup_id, 30, 5s));
        // The initial value is taken before the PDU is sent; otherwise the next wait could be met
        // by it instead of by the PDU's value.
        ASSERT_TRUE(NextPayload(client, kAllWheelDrive, kNotificationsEvent, 5s)) << "initial value";
        // BasicNotification's airbag records: PDU 23 "Airbag_01" goes in the same datagram.
        const auto notes = client.find(bn->service_id, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(notes);
        // No notification of this subscription is awaited here. That its event was sent shows only
        // in the capture, through the event key added at the end.
        ASSERT_TRUE(client.subscribe(*notes, airbag->eventgroup_id, 30, 5s));
        // Both PDUs go to the tool in one command, after both subscriptions stand. A result of 0
        // means that the shell ran the tool and that it reported success.
        ASSERT_EQ(
            std::system((std::string(TSRO_PDU_SEND_PATH) + " -q " + kPdu + " 0x00010005:2211000000002000").c_str()), 0);
        ASSERT_TRUE(NextPayload(client, kAllWheelDrive, kNotificationsEvent, 5s)) << "value of the PDU";
        const auto records = client.request(*notes, airbag->getter_id, {}, 5s);
        ASSERT_TRUE(records);
        EXPECT_EQ(records->return_code, 0x00);
        const auto get = client.request(*service, field.getter_id, {}, 5s);
        ASSERT_TRUE(get);
        EXPECT_EQ(get->return_code, 0x00);
        // AllWheelDrive's field refuses a Set, so the reply carries an error code. In the capture
        // this is the pair of setter keys: type 0x00 for the request, then type 0x81 with code
        // 0x03.
        const auto set = client.request(*service, field.setter_id, {0x00, 0x00, 0x00, 0x00}, 5s);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::unknown_method));
        // The PDU is sent once and not repeated, so its time-out runs out and brings one more
        // notification. The limit is longer than for the other notifications because it has to
        // outlast that time-out. Only the arrival is checked, not the content.
        ASSERT_TRUE(NextPayload(client, kAllWheelDrive, kNotificationsEvent, 10s))
            << "empty value after the PDU time-out";
        // One field of each of these services, subscribed and read.
        for (const auto& [name, index] : kMoreFields) {
            const auto* other = rk::com::someip::find_service_by_name(name);
            ASSERT_NE(other, nullptr) << name;
            // The index is a position in the deployment's field list, so kMoreFields has to follow
            // when fields are added or reordered there. The names beside its entries are comments
            // and are not compared.
            const auto& f = other->fields[index];
            const auto found = client.find(other->service_id, rk::com::someip::any_instance, 10s);
            ASSERT_TRUE(found) << name;
            ASSERT_TRUE(client.subscribe(*found, f.eventgroup_id, 30, 5s)) << name;
            ASSERT_TRUE(NextPayload(client, other->service_id, f.event_id, 5s)) << name << ": initial value";
            const auto reply = client.request(*found, f.getter_id, {}, 5s);
            ASSERT_TRUE(reply) << name;
            EXPECT_EQ(reply->return_code, 0x00) << name;
            // Three keys per field: the notification (0x02), the Get (0x00) and its answer (0x80).
            // The keys form a set, so a message seen many times, such as a repeated notification,
            // still counts as one entry.
            expected.insert({other->service_id, f.event_id, 0x02, 0x00});
            expected.insert({other->service_id, f.getter_id, 0x00, 0x00});
            expected.insert({other->service_id, f.getter_id, 0x80, 0x00});
        }
        // Sets on a Set-only field: one answered with the value, one malformed.
        const auto* tms = rk::com::someip::find_service_by_name("TimemasterSynch");
        ASSERT_NE(tms, nullptr);
        const auto* offset = tms->field_by_name("customerTimeOffset");
        ASSERT_NE(offset, nullptr);
        const auto timemaster = client.find(tms->service_id, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(timemaster);
        const std::vector<std::uint8_t> sequenceNr7 = {0, 0, 0, 0x10, 0,    0,    0, 0x0C, 0x20, 0x00,
                                                       0, 0, 0, 0x01, 0x20, 0x01, 0, 0,    0,    0x07};
        const auto accepted = client.request(*timemaster, offset->setter_id, sequenceNr7, 5s);
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->return_code, 0x00);
        // The first four bytes are those of the accepted value, where sixteen bytes follow them;
        // here only three do. The gateway has to answer with an error instead of reading past the
        // end.
        const auto refused = client.request(*timemaster, offset->setter_id, {0, 0, 0, 0x10, 0, 0, 0}, 5s);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->return_code, static_cast<std::uint8_t>(rk::com::someip::Return_code::malformed_message));
        // A key holds no payload, so the requests of both Sets fall together into this one entry.
        // Their answers stay apart: type 0x80 with code 0x00, and type 0x81 with code 0x09.
        expected.insert({tms->service_id, offset->setter_id, 0x00, 0x00});
        expected.insert({tms->service_id, offset->setter_id, 0x80, 0x00});
        expected.insert({tms->service_id, offset->setter_id, 0x81, 0x09});
        {
            // A Set on a Set-only field (TopviewSetup cameraConfigurations: camera 2 on).
            const auto* topview = rk::com::someip::find_service_by_name("TopviewSetup");
            ASSERT_NE(topview, nullptr);
            const auto found = client.find(topview->service_id, rk::com::someip::any_instance, 10s);
            ASSERT_TRUE(found);
            const std::vector<std::uint8_t> camera{0, 0, 0, 0x0D, 0, 0, 0, 9, 0x20, 0, 0, 0, 0, 2, 0, 1, 1};
            const auto reply = client.request(*found, topview->fields[0].setter_id, camera, 5s);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->return_code, 0x00);
            // An accepted Set is answered with the value now in force, here the same bytes as were
            // sent.
            EXPECT_EQ(reply->payload, camera);
            expected.insert({topview->service_id, topview->fields[0].setter_id, 0x00, 0x00});
            expected.insert({topview->service_id, topview->fields[0].setter_id, 0x80, 0x00});
        }
        sut.Signal(SIGTERM);
        bool stopOffer = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Ordinary offers have a TTL above 0 and are passed over; a StopOffer is the same entry
        // type with TTL 0. A wait of 500 ms that brings no entry leaves the flag false, and the
        // loop goes on until the deadline.
        while (!stopOffer && std::chrono::steady_clock::now() < deadline) {
            const auto e = client.next_sd_entry(rk::com::someip::Entry_type::offer_service, 500ms);
            stopOffer = e && e->ttl == 0;
        }
        ASSERT_TRUE(stopOffer);
        // Checks that the process ended, not its exit code. Waiting here also keeps the capture
        // open until the gateway has sent its last message.
        ASSERT_TRUE(sut.WaitForExit(10s));
    }
    const auto d = capture.stop_and_dissect();
    // Guards the checks below against a capture that recorded next to nothing; the log then tells
    // why.
    ASSERT_GT(d.frames, 10U) << d.log;
    for (const auto& s : rk::com::someip::services()) {
        EXPECT_TRUE(d.offered.count(s.service_id)) << "no OfferService decoded for " << s.service_id_text;
    }
    // A StopOffer has no type of its own but is an Offer (0x01) with TTL 0, which is why it is
    // checked separately through stop_offer. Any further entry type in the capture fails the
    // comparison.
    EXPECT_EQ(d.entry_types, (std::set<unsigned long>{0x00, 0x01, 0x06, 0x07})) << "Find, Offer, Subscribe, Ack";
    EXPECT_TRUE(d.stop_offer);
    expected.insert({bn->service_id, airbag->event_id, 0x02, 0x00});
    expected.insert({bn->service_id, airbag->getter_id, 0x00, 0x00});
    expected.insert({bn->service_id, airbag->getter_id, 0x80, 0x00});
    // Equality works both ways: a message of the run that was not decoded fails the test, and so
    // does a decoded one that no step announced, for example an unexpected error reply.
    EXPECT_EQ(d.messages, expected);
}

}  // namespace
