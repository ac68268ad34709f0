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

class SampledFrame : public ServiceFrame {
public:
    SampledFrame(ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                 std::function<void()> initObjects);
    ~SampledFrame() override;

    // A PDU sampled every `periodMs` from its reception to its timeout.
    void Pdu(PduIdType id, const char* busName, std::uint32_t periodMs);

    // The whole OnPduReceived of the service; `signature` is the service's.
    void OnPduReceived(PduIdType id, bool timeout, const char* signature);
    // Stops every pass, waiting for one in flight (the service's destructor).
    void StopSampling();

private:
    void Pass(std::size_t pdu);

    // A PDU's sampling is touched by the calls for that PDU (serialised by the dispatcher), by
    // its passes under the stack mutex and by the destructor. Passes run on the timer worker;
    // a timeout runs there too, or on the receive thread inside the PDU's next reception.
    std::vector<std::unique_ptr<lifecycle::SampledPdu>> m_Sampling;  // in PDU order
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_SAMPLED_MAPPING_H
