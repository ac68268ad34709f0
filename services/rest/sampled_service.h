// The base of a REST service that samples its PDUs: the log context, the server with its tree,
// the monitoring, the service name and the sampled mapping. The service class adds its elements,
// fills the tables in its constructor and passes its own signatures (the traces quote them) to
// Offer, Withdraw, OnPduReceived and CreateElements.
#ifndef TSRO_SERVICES_REST_SAMPLED_SERVICE_H
#define TSRO_SERVICES_REST_SAMPLED_SERVICE_H

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/sampled_mapping.h"
#include "services/rest/service_lifecycle.h"

namespace teka::server::mapping {

template <typename Server>
class SampledService : public PduReceiver {
public:
    std::unordered_set<PduIdType> GetRxPdus() override { return m_Mapping.RxPdus(); }

    // Test access to the server (bound port, nodes).
    const std::shared_ptr<Server>& GetServer() const noexcept { return m_Server; }

protected:
    // `service` names the server in the error when there is no memory for it; `initObjects` is
    // the service's.
    SampledService(const char* contextId, const char* contextDescription, const std::string& service,
                   const std::string& name, const std::string& configurationPath, std::function<void()> initObjects)
        : m_Logger(ara::log::CreateLogger(contextId, contextDescription)),
          m_Server(lifecycle::MakeServer<Server>(service, name, configurationPath)),
          m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
          m_Name(name),
          m_Mapping(*m_Server, m_Logger, *m_Monitoring, std::move(initObjects)) {
        m_Server->InitServices();
    }

    // At the end of the service's constructor, once its tables are filled.
    void Offer(const char* signature, teka::ServerService& serviceNode, const std::string& version) {
        lifecycle::OfferTekaService(m_Logger, signature, *m_Server, serviceNode, version, *m_Monitoring, m_Name);
    }
    // In the service's destructor: no pass runs afterwards.
    void Withdraw(const char* signature) {
        lifecycle::WithdrawTekaService(m_Logger, signature, m_Server.get(), *m_Monitoring, m_Name,
                                       [this] { m_Mapping.StopSampling(); });
    }

    ara::log::Logger& m_Logger;
    std::shared_ptr<Server> m_Server;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
    SampledMapping<Server> m_Mapping;
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_SAMPLED_SERVICE_H
