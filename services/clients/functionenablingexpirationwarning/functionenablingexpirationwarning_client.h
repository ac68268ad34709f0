// The FunctionEnablingExpirationWarning client: expirationWarning into Tx I-PDU 9, and Rx I-PDU 16
// into Sets of expirationWarningConfirmation.
#ifndef TSRO_SERVICES_CLIENTS_FUNCTIONENABLINGEXPIRATIONWARNING_CLIENT_H
#define TSRO_SERVICES_CLIENTS_FUNCTIONENABLINGEXPIRATIONWARNING_CLIENT_H

#include <memory>

#include "gateway/someip_client.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"

namespace client_services {

// Builds the client (not started); SignalToServiceMap::ConstructSomeIPServFunctionEnablingExpirationWarning
// registers and starts it.
std::shared_ptr<
    SomeIpClient<nkt::services::functionenablingexpirationwarning::proxy::FunctionEnablingExpirationWarningProxy>>
MakeFunctionEnablingExpirationWarning();

}  // namespace client_services

#endif  // TSRO_SERVICES_CLIENTS_FUNCTIONENABLINGEXPIRATIONWARNING_CLIENT_H
