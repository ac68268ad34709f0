// The frame of a REST service that updates its elements straight from each reception: the first
// reception of any of its PDUs creates the elements; a reception converts the PDU's rows into its
// elements, adds those that no resource holds yet and commits the changed ones; a timeout removes
// what the PDU fed and takes out of its resource every element whose PDUs have all timed out.
// Receptions and timeouts both arrive under the stack mutex (held by the caller), which also
// keeps a timeout of one PDU apart from a reception of another where they share an element or
// the timed-out flags; the frame takes no lock of its own.
#ifndef TSRO_SERVICES_REST_DIRECT_MAPPING_H
#define TSRO_SERVICES_REST_DIRECT_MAPPING_H

#include <functional>
#include <string>

#include "ara/log/logging.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/signal_mapping.h"

namespace teka::server::mapping {

class DirectFrame : public ServiceFrame {
public:
    using ServiceFrame::ServiceFrame;

    // A PDU of the service, with the name its timeout line gives it.
    void Pdu(PduIdType id, const char* busName) { AddPdu(id, busName); }

    // The whole OnPduReceived of the service; `signature` is the service's. Exceptions of the
    // library pass through (the dispatcher catches them); the processing time is then not
    // reported.
    void OnPduReceived(PduIdType id, bool timeout, const char* signature);
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_DIRECT_MAPPING_H
