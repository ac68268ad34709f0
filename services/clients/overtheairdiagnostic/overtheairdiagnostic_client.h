// The OverTheAirDiagnostic client: functionStates and otaFunctionConditions into Tx I-PDU 10, and
// Rx I-PDUs 62 and 83 into Sets of oruGuardStates. Built among the offered services.
#ifndef TSRO_SERVICES_CLIENTS_OVERTHEAIRDIAGNOSTIC_CLIENT_H
#define TSRO_SERVICES_CLIENTS_OVERTHEAIRDIAGNOSTIC_CLIENT_H

#include <memory>

#include "gateway/someip_client.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic_proxy.h"

namespace client_services {

// Builds the client (not started); SignalToServiceMap::ConstructSomeIPServOverTheAirDiagnostic
// registers and starts it.
std::shared_ptr<SomeIpClient<nkt::services::overtheairdiagnostic::proxy::OverTheAirDiagnosticProxy>>
MakeOverTheAirDiagnostic();

}  // namespace client_services

#endif  // TSRO_SERVICES_CLIENTS_OVERTHEAIRDIAGNOSTIC_CLIENT_H
