// The real gateway serves all eleven REST services; the six that update at each reception follow
// the PDUs sent to its tunnel, tell their subscribers and drop what a timed-out PDU fed. Payloads
// are built from the positions of the Com matrix the gateway's Com image comes from.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway_process.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/common/http_client.h"
#include "tests/common/polling.h"
#include "tests/common/sse_reader.h"
#include "tunnel_traffic.h"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using system_test::GatewayProcess;
using Values = std::initializer_list<std::pair<unsigned, std::uint64_t>>;

Json GetJson(const std::string& path) {
    return Json::parse(test_common::Curl("'http://[::1]:8780" + path + "'"), nullptr, false);
}

// The element of a resource with this "type", null when the resource holds none.
Json ElementOfType(const std::string& resource, const std::string& type) {
    const Json body = GetJson(resource);
    if (body.is_object()) {
        for (const auto& element : body["elements"]) {
            if (element.value("type", "") == type) return element;
        }
    }
    return Json();
}

// "HEADER:HEX" of one PDU for tsro-pdu-send.
std::string Pdu(unsigned comId, const std::vector<std::uint8_t>& payload) {
    char header[16];
    std::snprintf(header, sizeof header,
                  "0x%08x:", system_test::RxPduByComId(static_cast<std::uint16_t>(comId)).headerId);
    return header + com_matrix::Hex(payload);
}
std::string Pdu(unsigned comId, Values values) {
    return Pdu(comId, com_matrix::Matrix::Build().Payload(comId, values));
}

// One datagram carrying the PDUs.
void Send(const std::vector<std::string>& pdus) {
    std::string command = std::string(TSRO_PDU_SEND_PATH) + " -q";
    for (const auto& pdu : pdus) command += " " + pdu;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(RestSignalServicesSystemTest, ServesTheElevenServicesAndFollowsThePdus) {
    const auto& matrix = com_matrix::Matrix::Build();
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
    const std::pair<const char*, const char*> versions[] = {
        {"CruiseControl", "0.2.2"},  {"DrivingRange", "0.3.0"}, {"AWV", "0.3.1"},
        {"LaneAssist", "0.2.0"},     {"CarBody", "0.3.0"},      {"DrivingProfileSelection", "0.3.1"},
        {"RollingAbility", "0.2.2"}, {"Powertrain", "0.2.1"},   {"AuthenticTime", "0.1.0"},
        {"ClampControl", "0.4.0"},   {"Immobilizer", "0.3.1"}};
    for (const auto& [service, version] : versions) {
        EXPECT_EQ(GetJson(std::string("/") + service)["versions"], Json::array({version})) << service;
    }
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));

    {
        // Kept until the gateway closes them.
        const test_common::SseReader lane(8780, "/LaneAssist"), immobilizer(8780, "/Immobilizer"),
            range(8780, "/DrivingRange");
        for (const auto* s : {&lane, &immobilizer, &range}) ASSERT_TRUE(s->WaitSubscribed());

        std::vector<std::uint8_t> vin = matrix.Payload(88);
        const std::string number = "WVWZZZ1JZXW000001";
        matrix.PutArray(vin, 88, 889, std::vector<std::uint8_t>(number.begin(), number.end()));
        Send({Pdu(87, {{888, 1}, {886, 17}, {887, 18}, {885, 19}, {884, 2}}), Pdu(88, vin),
              Pdu(85, {{729, 321}, {724, 123}, {876, 1}, {877, 1}, {841, 1}})});
        ASSERT_TRUE(sut.WaitForLine("Added [ ImmobilizerHint ] object to TeKa service", 10s));
        ASSERT_TRUE(sut.WaitForLine("Added [ RouteBasedRangeStatus ] object to TeKa service", 10s));
        const Json info = GetJson("/Immobilizer/info")["elements"][0];
        EXPECT_EQ(info["vehicleIdentificationNumber"], number);
        EXPECT_EQ(info["isLocked"], true);
        EXPECT_EQ(info["learnedKeyValue"], 17);
        EXPECT_EQ(info["learningKeyValue"], 18);
        EXPECT_EQ(info["stateOfLife"], 19);
        EXPECT_EQ(GetJson("/Immobilizer/notifications")["elements"][0]["value"], 2);
        const Json primary = ElementOfType("/DrivingRange/ranges", "PrimaryRange");
        EXPECT_EQ(primary["physicalValue"], 321);
        EXPECT_EQ(primary["unit"], "mi");
        EXPECT_DOUBLE_EQ(
            ElementOfType("/DrivingRange/rangeCalcConsumptions", "PrimaryRangeCurrentConsumption")["physicalValue"]
                .get<double>(),
            12.3);
        EXPECT_TRUE(immobilizer.WaitFor(R"("vehicleIdentificationNumber":")" + number + "\""));
        EXPECT_TRUE(range.WaitFor(R"("physicalValue":321)"));

        // Each change reaches the subscribers.
        Send({Pdu(87, {{888, 0}, {886, 17}, {887, 18}, {885, 19}, {884, 2}}),
              Pdu(85, {{729, 322}, {724, 123}, {876, 1}, {877, 1}, {841, 1}})});
        EXPECT_TRUE(immobilizer.WaitFor(R"("isLocked":false)"));
        EXPECT_TRUE(range.WaitFor(R"("physicalValue":322)"));

        // LDW_02 times out 500 ms after its last reception: sent again until a GET sees it.
        const std::string ldw = Pdu(49, {{418, 1}, {420, 2}, {423, 3}, {424, 4}, {417, 5}, {422, 6}});
        Json green;
        for (int i = 0; i < 20 && !green.is_object(); ++i) {
            Send({ldw});
            green = ElementOfType("/LaneAssist/notifications", "StatusGreenLED");
        }
        EXPECT_EQ(green["value"], 4);
        EXPECT_TRUE(lane.WaitFor(R"("type":"LaneAssistStatusGrid","value":6)"));
        // The timeout that follows the last reception (an earlier one may have come between two),
        // with the margin of the other waits: a loaded machine delays the process's log line.
        const long from = static_cast<long>(sut.Lines().size());
        ASSERT_TRUE(test_common::Eventually([&] { return sut.Find("Inside Timeout for LDW_02", from) >= 0; }));
        EXPECT_EQ(GetJson("/LaneAssist/notifications")["elements"], Json::array());
        EXPECT_TRUE(lane.WaitFor("event: delete"));

        // A timeout of the driver's window PDU while the door contacts live: the door stays with
        // its type and isDoorOpened.
        Send({Pdu(89, {{891, 1}}), Pdu(10, {{78, 50}, {79, 1}, {82, 1}})});
        ASSERT_TRUE(sut.WaitForLine("Added [ DriverDoor ] object to TeKa service", 10s));
        ASSERT_TRUE(sut.WaitForLine("Inside Timeout for TSG_FT_01", 10s));
        const Json door = ElementOfType("/CarBody/doors", "DriverDoor");
        ASSERT_TRUE(door.is_object());
        EXPECT_EQ(door["isDoorOpened"], true);
        for (const char* gone : {"windowOpeningWidth", "isWindowInReceptionRange", "isWindowNormed"}) {
            EXPECT_FALSE(door.contains(gone)) << gone;
        }

        sut.Signal(SIGTERM);  // ends the subscriptions too
        EXPECT_TRUE(sut.WaitForExit(10s).has_value());
    }
}

}  // namespace
