// The SmartChargingTariff client: the tariff record with elementId 1 into Tx I-PDUs 16 to 19.
#ifndef TSRO_SERVICES_CLIENTS_SMARTCHARGINGTARIFF_CLIENT_H
#define TSRO_SERVICES_CLIENTS_SMARTCHARGINGTARIFF_CLIENT_H

#include <memory>

#include "gateway/someip_client.h"
#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"

namespace client_services {

// Builds the client (not started); SignalToServiceMap::ConstructSomeIPServSmartChargingTariff
// registers and starts it.
std::shared_ptr<SomeIpClient<nkt::services::smartchargingtariff::proxy::SmartChargingTariffProxy>>
MakeSmartChargingTariff();

}  // namespace client_services

#endif  // TSRO_SERVICES_CLIENTS_SMARTCHARGINGTARIFF_CLIENT_H
