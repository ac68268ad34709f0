// The OverTheAirDiagnostic client: functionStates and otaFunctionConditions into Tx I-PDU 10, and
// Rx I-PDUs 62 and 83 into Sets of oruGuardStates. Built among the offered services.
#include "services/clients/someip_clients.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic_proxy.h"

namespace client_services {

using namespace gateway::mapping;
using Proxy = nkt::services::overtheairdiagnostic::proxy::OverTheAirDiagnosticProxy;
namespace dt = nkt::services::overtheairdiagnostic::datatypes;
using States = dt::DT_functionStates_struct;
using Conditions = dt::DT_otaFunctionConditions_struct;
using Guards = dt::DT_oruGuardStates_struct;

// clang-format off
std::shared_ptr<SomeIpClient<Proxy>> MakeOverTheAirDiagnostic() {
    // Two I-PDUs feed the one field oruGuardStates, so guardType is a constant per record and not
    // a received signal: 0 marks the record from I-PDU 83, 1 the one from I-PDU 62. In the other
    // direction both client fields have a table for key 0 alone, matched against
    // functionIdentifier. They share Tx I-PDU 10 but use distinct signals, 55 to 61. The value
    // maps change no number, they list the values one by one, for example status 0 to 6. 10230 is
    // 1023 times 10 and 51.1 is 511 times 0.1, so change factor and upper bound together.
    return MakeClient<Proxy>(
        {SetField<&Proxy::oruGuardStates>{
            // Rx I-PDU 83
            Record<Guards>{Const<&Guards::guardType>(0),
                           Signal<&Guards::state, unsigned char,  710>(),
                           Signal<&Guards::info,  unsigned short, 709>()},
            // Rx I-PDU 62
            Record<Guards>{Const<&Guards::guardType>(1),
                           Signal<&Guards::state, unsigned char,  7>(),
                           Signal<&Guards::info,  unsigned short, 6>()}}},
        // Tx I-PDU 10
        ClientField<&Proxy::functionStates, &States::functionIdentifier>()
            .Key(0,
                 {TxMapped<&States::status,  unsigned char, 61, 0>({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}),
                  TxMapped<&States::warning, unsigned char, 60, 0>({{0, 0}, {1, 1}, {2, 2}}),
                  TxSignal<&States::inventory,      unsigned char,  56, 0>(),
                  TxSignal<&States::oruDiagAddress, unsigned short, 55, 0>()}),
        // Tx I-PDU 10
        ClientField<&Proxy::otaFunctionConditions, &Conditions::functionIdentifier>()
            .Key(0,
                 {TxScaled<&Conditions::duration,           unsigned short, 59, unsigned short>(10, 0, 0, 10230, 0),
                  TxScaled<&Conditions::currentConsumption, unsigned short, 58, float>(0.1F, 0.0F, 0.0F, 51.1F, 0),
                  TxMapped<&Conditions::enabledPowerGrid, unsigned char, 57, 0>({{0, 0}, {1, 1}, {2, 2}, {3, 3}})}));
}
// clang-format on

}  // namespace client_services

// Keeps no reference of its own: the local shared pointer is released on return.
void SignalToServiceMap::ConstructSomeIPServOverTheAirDiagnostic() {
    auto client = client_services::MakeOverTheAirDiagnostic();
    // Registration comes before the start, so the client is not running yet when it is handed
    // over.
    AddServiceToMap(client);
    client->StartProxy();
}
