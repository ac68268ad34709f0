// The FunctionEnablingExpirationWarning client: expirationWarning into Tx I-PDU 9, and Rx I-PDU 16
// into Sets of expirationWarningConfirmation.
#include "services/clients/someip_clients.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"

namespace client_services {

using namespace gateway::mapping;
using Proxy = nkt::services::functionenablingexpirationwarning::proxy::FunctionEnablingExpirationWarningProxy;
namespace dt = nkt::services::functionenablingexpirationwarning::datatypes;
using Warning = dt::DT_expirationWarning_struct;
using Confirmation = dt::DT_expirationWarningConfirmation_struct;

// clang-format off
std::shared_ptr<SomeIpClient<Proxy>> MakeFunctionEnablingExpirationWarning() {
    // Both directions use elementId 1: the Set carries it as a constant, and the notified field is
    // mapped for that key. The trigger goes through a table of two entries, 0 to 0 and 1 to 1.
    return MakeClient<Proxy>(
        {SetField<&Proxy::expirationWarningConfirmation>{
            Record<Confirmation>{Const<&Confirmation::elementId>(1),
                                 Signal<&Confirmation::expirationWarningState, unsigned char, 120>()}}},
        // Tx I-PDU 9
        ClientField<&Proxy::expirationWarning, &Warning::elementId>()
            .Key(1, {TxMapped<&Warning::expirationWarningTrigger, unsigned char, 52, 0>({{0, 0}, {1, 1}})}));
}
// clang-format on

}  // namespace client_services

// Builds, registers and starts the client in that order, so it is handed to the map before its
// proxy runs. An exception from an earlier step leaves the later ones undone, and each call
// repeats all three.
void SignalToServiceMap::ConstructSomeIPServFunctionEnablingExpirationWarning() {
    auto client = client_services::MakeFunctionEnablingExpirationWarning();
    AddServiceToMap(client);
    client->StartProxy();
}
