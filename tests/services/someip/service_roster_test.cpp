// The process's start-up roster through the real map: every SOME/IP service is offered and every
// client looks for its service, in the fixed order, and a reception of PDU 84 reaches its
// receivers in that order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "core/service_roster.h"
#include "core/signal_to_service_map.h"
#include "someip_service_test.h"

namespace {

using namespace someip_service_test;

// What the map's construction built, in log order: "Name" for a service offered, "Name client"
// for a client's search started, and the line between the services and the other clients.
std::vector<std::string> Built(const ara::log::testing::LogCapture& capture) {
    const std::string offered = "_ProvidedSomeipServiceInstance successfully offered!";
    const std::string searching = "::proxy::";
    const std::string waiting = "Proxy] Waiting for service instance";
    std::vector<std::string> built;
    for (const auto& text : capture.Texts()) {
        if (text.rfind("SomeIpService ", 0) == 0 && text.find(offered) != std::string::npos) {
            built.push_back(text.substr(14, text.find(offered) - 14));
        } else if (const auto end = text.find(waiting); end != std::string::npos) {
            const auto from = text.rfind(searching, end) + searching.size();
            built.push_back(text.substr(from, end - from) + " client");
        } else if (text == "All SOME/IP services offered") {
            built.push_back("--");
        }
    }
    return built;
}

TEST_F(ServiceTest, TheRosterBuildsEveryServiceAndClientInItsFixedOrder) {
    ara::log::testing::LogCapture capture;
    auto map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);
    // clang-format off
    const std::vector<std::string> order = {
        "TirednessDetection", "ChassisDynamometerMode", "LaneMarkings", "EnvironmentalSensorData",
        "RearCrossTrafficAlert", "RearRadarSystem", "ParkDistanceControl", "HighVoltageBattery", "ObdInformation",
        "OperationalSensorData", "DriverDisplay", "ParkingCoordinator", "TrafficSignAssist", "AllWheelDrive",
        "ManeuverAssist", "ParkAssist", "EmergencyCall", "RollingAbility", "SmartChargingStatisticSync",
        "AuthenticTime", "BlinkingLight", "AntiTheftSystem", "TrailerHitchAssist", "TrailerAssist", "ElectricDrive",
        "DrivingProfileSelection", "TimemasterSynch", "BasicNotification", "RouteBasedConsumption",
        "OverTheAirDiagnostic client", "SideAssist", "TopviewSetup",
        "--",
        "RouteBasedEnergyContents client", "ChargingManagementExtendedSync client",
        "FunctionEnablingExpirationWarning client", "SmartChargingTariff client",
    };
    // clang-format on
    EXPECT_EQ(Built(capture), order);
}

TEST_F(ServiceTest, TheRosterLetsPdu84ReachItsReceiversInConstructionOrder) {
    auto map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);
    EXPECT_EQ(DispatchOrder(84, PduOf(10, {{712, 3}, {713, 1}})),
              (std::vector<std::string>{"parkingcoordinator", "maneuverassist", "basicnotification"}));
}

}  // namespace
