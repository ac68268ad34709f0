#include "core/service_roster.h"

namespace service_roster {

// One line per service, in the fixed construction order; the services not built yet take their
// places between these lines.
void ConstructSomeIpServices(SignalToServiceMap& map) {
    map.ConstructSomeIPServChassisDynamometerMode();
    map.ConstructSomeIPServEnvironmentalSensorData();
    map.ConstructSomeIPServHighVoltageBattery();
    map.ConstructSomeIPServObdInformation();
    map.ConstructSomeIPServOperationalSensorData();
    map.ConstructSomeIPServDriverDisplay();
    map.ConstructSomeIPServAllWheelDrive();
    map.ConstructSomeIPServEmergencyCall();
    map.ConstructSomeIPServAuthenticTime();
    map.ConstructSomeIPServBlinkingLight();
    map.ConstructSomeIPServAntiTheftSystem();
    map.ConstructSomeIPServElectricDrive();
    map.ConstructSomeIPServDrivingProfileSelection();
    map.ConstructSomeIPServBasicNotification();
    map.ConstructSomeIPServRouteBasedConsumption();
}

void ConstructSomeIpClients(SignalToServiceMap& /*map*/) {}

void ConstructTekaServices(SignalToServiceMap& map) {
    map.ConstructTekaServCruiseControl();
    map.ConstructTekaServDrivingRange();
    map.ConstructTekaServAWV();
    map.ConstructTekaServLaneAssist();
    map.ConstructTekaServCarBody();
    map.ConstructTekaServDrivingProfileSelection();
    map.ConstructTekaServRollingAbility();
    map.ConstructTekaServPowertrain();
    map.ConstructTekaServAuthenticTime();
    map.ConstructTekaServClampControl();
    map.ConstructTekaServImmobilizer();
}

}  // namespace service_roster
