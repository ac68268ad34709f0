// The base of a REST service built from tables: the log context, the server with its tree, the
// monitoring, the service name and the frame that runs the tables (sampled or direct). The
// service class adds its elements, fills the tables in its constructor and passes its own
// signatures (the traces quote them) to Offer, Withdraw, OnPduReceived and CreateElements.
#ifndef TSRO_SERVICES_REST_TABLE_SERVICE_H
#define TSRO_SERVICES_REST_TABLE_SERVICE_H

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/service_lifecycle.h"
#include "services/rest/signal_mapping.h"

namespace teka::server::mapping {

// A frame over the service's server, which publishes and withdraws its elements.
template <typename Frame, typename Server>
class ServerMapping final : public Frame {
public:
    ServerMapping(Server& server, ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                  std::function<void()> initObjects)
        : Frame(logger, monitoring, std::move(initObjects)), m_Server(server) {}

    template <typename E, typename Id>
    void Element(std::shared_ptr<E>& element, const char* name, Id identity, Presence presence = Presence::kWithItsPdus,
                 std::function<void(E&)> setup = {}) {
        Server& server = m_Server;
        this->template AddElement<E, Id>(
            element, name, identity, presence, [&server](const std::shared_ptr<E>& e) { server.Add(e); },
            [&server](const std::shared_ptr<E>& e) { server.Remove(e); }, std::move(setup));
    }

private:
    Server& m_Server;
};

template <typename Server, typename Frame>
class TableService : public PduReceiver {
public:
    std::unordered_set<PduIdType> GetRxPdus() override { return m_Mapping.RxPdus(); }

    // Test access to the server (bound port, nodes) and to the tables.
    const std::shared_ptr<Server>& GetServer() const noexcept { return m_Server; }
    const MappingTable& GetMapping() const noexcept { return m_Mapping; }

protected:
    // `service` names the server in the error when there is no memory for it; `initObjects` is
    // the service's.
    TableService(const char* contextId, const char* contextDescription, const std::string& service,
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
        std::function<void()> stopPasses;
        if constexpr (requires(Frame & frame) { frame.StopSampling(); }) {
            stopPasses = [this] { m_Mapping.StopSampling(); };
        }
        lifecycle::WithdrawTekaService(m_Logger, signature, m_Server.get(), *m_Monitoring, m_Name, stopPasses);
    }

    ara::log::Logger& m_Logger;
    std::shared_ptr<Server> m_Server;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
    ServerMapping<Frame, Server> m_Mapping;
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_TABLE_SERVICE_H
