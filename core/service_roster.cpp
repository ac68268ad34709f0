/*
 * Builds the gateway's services by calling one construction method of the map per service, in
 * three fixed lists. Main hands the two SOME/IP lists to the map as function pointers and runs the
 * REST list itself once the map exists. Nothing is caught here, so an exception from one
 * construction leaves the rest of its list unbuilt.
 */
#include "core/service_roster.h"

namespace service_roster {

// One line per service, in the fixed construction order.
void ConstructSomeIpServices(SignalToServiceMap& map) {
    map.ConstructSomeIPServTirednessDetection();
    map.ConstructSomeIPServChassisDynamometerMode();
    map.ConstructSomeIPServLaneMarkings();
    map.ConstructSomeIPServEnvironmentalSensorData();
    map.ConstructSomeIPServRearCrossTrafficAlert();
    map.ConstructSomeIPServRearRadarSystem();
    map.ConstructSomeIPServParkDistanceControl();
    map.ConstructSomeIPServHighVoltageBattery();
    map.ConstructSomeIPServObdInformation();
    map.ConstructSomeIPServOperationalSensorData();
    map.ConstructSomeIPServDriverDisplay();
    map.ConstructSomeIPServParkingCoordinator();
    map.ConstructSomeIPServTrafficSignAssist();
    map.ConstructSomeIPServAllWheelDrive();
    map.ConstructSomeIPServManeuverAssist();
    map.ConstructSomeIPServParkAssist();
    map.ConstructSomeIPServEmergencyCall();
    map.ConstructSomeIPServRollingAbility();
    map.ConstructSomeIPServSmartChargingStatisticSync();
    map.ConstructSomeIPServAuthenticTime();
    map.ConstructSomeIPServBlinkingLight();
    map.ConstructSomeIPServAntiTheftSystem();
    map.ConstructSomeIPServTrailerHitchAssist();
    map.ConstructSomeIPServTrailerAssist();
    map.ConstructSomeIPServElectricDrive();
    map.ConstructSomeIPServDrivingProfileSelection();
    map.ConstructSomeIPServTimemasterSynch();
    map.ConstructSomeIPServBasicNotification();
    map.ConstructSomeIPServRouteBasedConsumption();
    map.ConstructSomeIPServOverTheAirDiagnostic();
    map.ConstructSomeIPServSideAssist();
    map.ConstructSomeIPServTopviewSetup();
}

void ConstructSomeIpClients(SignalToServiceMap& map) {
    // These methods are named like those of the service list although they build clients, so the
    // list they stand in is what tells them apart.
    map.ConstructSomeIPServRouteBasedEnergyContents();
    map.ConstructSomeIPServChargingManagementExtendedSync();
    map.ConstructSomeIPServFunctionEnablingExpirationWarning();
    map.ConstructSomeIPServSmartChargingTariff();
}

void ConstructTekaServices(SignalToServiceMap& map) {
    // Driving profile selection, rolling ability and authentic time also stand in the SOME/IP
    // list, under separate methods. Adding or removing such a service on both sides therefore
    // takes a change in each list.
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
