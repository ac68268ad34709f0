// The frame of a REST service that samples its PDUs: the first reception of a PDU starts its
// periodic pass (the first reception of any creates the elements), the pass updates the elements
// the PDU feeds from its rows under the stack mutex, and the PDU's timeout stops the pass and
// removes what the PDU fed. The service keeps its elements and builds its tables in its
// constructor; the frame is declared after everything its passes use.
#ifndef TSRO_SERVICES_REST_SAMPLED_MAPPING_H
#define TSRO_SERVICES_REST_SAMPLED_MAPPING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ara/log/logging.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/service_lifecycle.h"
#include "services/rest/signal_mapping.h"

namespace teka::server::mapping {

class SampledFrame : public MappingTable {
public:
    // `initObjects` is the service's, which calls CreateElements.
    SampledFrame(ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                 std::function<void()> initObjects);
    ~SampledFrame() override;

    // A PDU sampled every `periodMs` from its reception to its timeout.
    void Pdu(PduIdType id, const char* busName, std::uint32_t periodMs);

    // The whole OnPduReceived of the service; `signature` is the service's.
    void OnPduReceived(PduIdType id, bool timeout, const char* signature);
    // The body of the service's initObjects; `more` runs after the elements are created.
    void CreateElements(const char* signature, const std::function<void()>& more = {});
    // Stops every pass, waiting for one in flight (the service's destructor).
    void StopSampling();

private:
    void Pass(std::size_t pdu);

    ara::log::Logger& m_Logger;
    monitoring_framework::MonitoringFramework& m_Monitoring;
    std::function<void()> m_InitObjects;
    bool m_Initialized = false;  // guarded by the stack mutex
    // A PDU's sampling is touched by the calls for that PDU (serialised by the dispatcher) and
    // the destructor only; passes and timeouts all run on the timer worker.
    std::vector<std::unique_ptr<lifecycle::SampledPdu>> m_Sampling;  // in PDU order
};

// The frame over the service's server, which publishes and withdraws its elements.
template <typename Server>
class SampledMapping final : public SampledFrame {
public:
    SampledMapping(Server& server, ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                   std::function<void()> initObjects)
        : SampledFrame(logger, monitoring, std::move(initObjects)), m_Server(server) {}

    template <typename E, typename Id>
    void Element(std::shared_ptr<E>& element, const char* name, Id identity, Presence presence = Presence::kWithItsPdus,
                 std::function<void(E&)> setup = {}) {
        Server& server = m_Server;
        AddElement<E, Id>(
            element, name, identity, presence, [&server](const std::shared_ptr<E>& e) { server.Add(e); },
            [&server](const std::shared_ptr<E>& e) { server.Remove(e); }, std::move(setup));
    }

private:
    Server& m_Server;
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_SAMPLED_MAPPING_H
