// The SmartChargingTariff client: the tariff record with elementId 1 into Tx I-PDUs 16 to 19.
#include "services/clients/someip_clients.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"

namespace client_services {

using namespace gateway::mapping;
using Proxy = nkt::services::smartchargingtariff::proxy::SmartChargingTariffProxy;
using Tariff = nkt::services::smartchargingtariff::datatypes::DT_tariffDatas_struct;

// clang-format off
std::shared_ptr<SomeIpClient<Proxy>> MakeSmartChargingTariff() {
    // Only the record with elementId 1 has a table. The rows pair each start power with its cost,
    // while the signals are grouped by kind (96 to 98 for power, 99 to 101 for cost), so a signal
    // number cannot be derived from its row's position. Powers are scaled by 100 because 200000
    // does not fit an unsigned short, whereas 200000 / 100 = 2000 does. costMultiplier carries the
    // offset -3 because its unsigned char cannot hold a negative number: -3 to 3 becomes 0 to 6.
    return MakeClient<Proxy>(
        {},
        // Tx I-PDUs 16 to 19: the single values first, then the arrays (192 elements each)
        ClientField<&Proxy::tariffDatas, &Tariff::elementId>()
            .Key(1, {TxSignal<&Tariff::startTariffRelative, unsigned int,   104, 4294967295U>(),
                     TxSignal<&Tariff::endTariffRelative,   unsigned int,   105, 4294967295U>(),
                     TxSignal<&Tariff::currency,            unsigned short, 106, 1023>(),
                     TxSignal<&Tariff::lastSlot,            unsigned char,  107, 0>(),
                     TxArray<&Tariff::duration,       unsigned short, 95,  0>(1,   0,  0,  65535),
                     TxArray<&Tariff::startPower1,    unsigned short, 96,  0>(100, 0,  0,  200000),
                     TxArray<&Tariff::cost1,          unsigned short, 99,  0>(1,   0,  0,  1000),
                     TxArray<&Tariff::startPower2,    unsigned short, 97,  0>(100, 0,  0,  200000),
                     TxArray<&Tariff::cost2,          unsigned short, 100, 0>(1,   0,  0,  1000),
                     TxArray<&Tariff::startPower3,    unsigned short, 98,  0>(100, 0,  0,  200000),
                     TxArray<&Tariff::cost3,          unsigned short, 101, 0>(1,   0,  0,  1000),
                     TxArray<&Tariff::powerLimit,     unsigned short, 102, 0>(100, 0,  0,  200000),
                     TxArray<&Tariff::costMultiplier, unsigned char,  103, 0>(1,   -3, -3, 3)}));
}
// clang-format on

}  // namespace client_services

// Builds, registers and starts the tariff client; the local pointer is dropped on return.
void SignalToServiceMap::ConstructSomeIPServSmartChargingTariff() {
    auto client = client_services::MakeSmartChargingTariff();
    // Registered while still idle; the start follows as the last step.
    AddServiceToMap(client);
    client->StartProxy();
}
