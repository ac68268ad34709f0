// The real gateway serves its REST services on ::1 and takes a POST through to the bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "gateway_process.h"
#include "tests/common/http_client.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

using test_common::Curl;

// Walks one resource from empty to writable: the discovery answers come first, then a PDU creates
// the switch element, and the two POSTs go to the path read from the GET in between. The order
// matters, since the element path is not known before the PDU has been taken in.
TEST(RestServicesSystemTest, ServesTheServicesAndAcceptsASwitchPost) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    // Requests start after this log line; a GET sent earlier could meet a gateway that does not
    // serve the resource yet.
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
    EXPECT_NE(Curl("'http://[::1]:8780/RollingAbility'").find("\"versions\":[\"0.2.2\"]"), std::string::npos);
    EXPECT_NE(Curl("'http://[::1]:8780/AuthenticTime'").find("\"versions\":[\"0.1.0\"]"), std::string::npos);
    EXPECT_NE(Curl("'http://[::1]:8780/AuthenticTime/times'").find("\"elements\":[]"), std::string::npos);

    // The PDU is sent once and not repeated, so the test first waits for the thread that this line
    // announces.
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00000219 is Com Rx I-PDU 86 (rolling ability).
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
    ASSERT_TRUE(sut.WaitForLine("Added [ nGearEngaged ] object to TeKa service", 10s));
    const std::string switches = Curl("'http://[::1]:8780/RollingAbility/switchControls'");
    const auto at = switches.find("/RollingAbility/switchControls/");
    ASSERT_NE(at, std::string::npos) << switches;
    // The prefix is 31 characters and the element id is taken as the 36 after it, so 67 characters
    // are cut out of the JSON and whatever follows the id is left behind.
    const std::string path = switches.substr(at, std::string("/RollingAbility/switchControls/").size() + 36);
    // The body goes to /dev/null and -w prints the code, so the returned string is just the status
    // and can be compared whole. The quote opened before http is closed after the path is
    // appended.
    const std::string status = Curl(
        "-o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' "
        "-d '{\"switchValue\":\"notActive\"}' 'http://[::1]:8780" +
        path + "'");
    EXPECT_EQ(status, "200");
    // Here the body is kept and the code is appended after a space, so one string answers both
    // checks below: the reason text and " 400".
    const std::string refused = Curl(
        "-w ' %{http_code}' -X POST -H 'Content-Type: application/json' "
        "-d '{\"switchValue\":\"on\"}' 'http://[::1]:8780" +
        path + "'");
    EXPECT_NE(refused.find("Bad Request: value not in allowed range"), std::string::npos) << refused;
    EXPECT_NE(refused.find(" 400"), std::string::npos) << refused;
    sut.Signal(SIGTERM);
    // A value means that the process ended within 10 s of the SIGTERM; the exit status itself is
    // not compared.
    EXPECT_TRUE(sut.WaitForExit(10s).has_value());
}

// Follows a single PDU into a served element. Bytes 0 and 4 of the payload, 0d and 01, have to
// come back as position_B and a true shift lock.
TEST(RestServicesSystemTest, ServesAPowertrainElementAfterItsPdu) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
    EXPECT_NE(Curl("'http://[::1]:8780/Powertrain'").find("\"versions\":[\"0.2.1\"]"), std::string::npos);
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00010000 is Com Rx I-PDU 43 (WBA_03): gear position 13 in the low nibble of
    // byte 0, shift lock 1 in byte 4.
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00010000:0d00000001000000").c_str()), 0);
    // The object is logged under the name 1, the same number that the elementId check expects at
    // the end.
    ASSERT_TRUE(sut.WaitForLine("Added [ 1 ] object to TeKa service", 10s));
    const std::string prefix = "/Powertrain/displayValues/";
    const std::string list = Curl("'http://[::1]:8780/Powertrain/displayValues'");
    const auto at = list.find(prefix);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string path = list.substr(at, prefix.size() + 36);
    // The element enters the server just before its first values are committed.
    std::string element;
    // Up to 50 looks with 100 ms between them, so about 5 s plus the requests. The last answer is
    // kept for the checks after the loop, which print it on failure.
    for (int i = 0; i < 50; ++i) {
        element = Curl("'http://[::1]:8780" + path + "'");
        if (element.find("\"gearShiftPosition\":\"position_B\"") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(element.find("\"gearShiftPosition\":\"position_B\""), std::string::npos) << element;
    EXPECT_NE(element.find("\"isShiftLockActive\":true"), std::string::npos) << element;
    EXPECT_NE(element.find("\"elementId\":1"), std::string::npos) << element;
    sut.Signal(SIGTERM);
    EXPECT_TRUE(sut.WaitForExit(10s).has_value());
}

// Unlike the gear PDU above, this one has to be repeated while the test looks, so sending and
// reading share one loop.
TEST(RestServicesSystemTest, ServesACruiseControlElementAfterAPdu) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
    EXPECT_NE(Curl("'http://[::1]:8780/CruiseControl'").find("\"versions\":[\"0.2.2\"]"), std::string::npos);
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00010001 is Com Rx I-PDU 39 (Motor_53): AcusticNotification 5 in byte 6,
    // displayStatus 3 ("functionActive") in byte 14.
    const std::string payload = "000000000000050000000000000003" + std::string(34, '0');
    // The written part of the payload is 15 bytes and the 34 zeros add 17, which makes 32 bytes.
    // The command is kept because the loop runs it again.
    const std::string send = std::string(TSRO_PDU_SEND_PATH) + " -q 0x00010001:" + payload;
    ASSERT_EQ(std::system(send.c_str()), 0);
    ASSERT_TRUE(sut.WaitForLine("Added [ AcusticNotification ] object to TeKa service", 10s));
    const std::string resource = Curl("'http://[::1]:8780/CruiseControl/systemStatusForHMI'");
    const auto at = resource.find("/CruiseControl/systemStatusForHMI/");
    ASSERT_NE(at, std::string::npos) << resource;
    const std::string path = resource.substr(at, std::string("/CruiseControl/systemStatusForHMI/").size() + 36);
    std::string element;
    // PDU 39 is supervised with 250 ms: its values leave the element when it stops arriving, so
    // it is sent again before every look.
    for (int i = 0; i < 50 && element.find("\"displayStatus\":\"functionActive\"") == std::string::npos; ++i) {
        // The pause comes before the send, not after it, so that the GET follows the PDU directly
        // and falls within its 250 ms.
        if (i > 0) std::this_thread::sleep_for(100ms);
        ASSERT_EQ(std::system(send.c_str()), 0);
        element = Curl("'http://[::1]:8780" + path + "'");
    }
    EXPECT_NE(element.find("\"displayStatus\":\"functionActive\""), std::string::npos) << element;
    EXPECT_NE(element.find("\"requestedSpeedUnit\":\"kmPerHour\""), std::string::npos) << element;
    sut.Signal(SIGTERM);
    EXPECT_TRUE(sut.WaitForExit(10s).has_value());
}

}  // namespace
