// Names of the bus messages carried by the Com receive PDUs, for the PDU monitoring logs.
// The table is generated at build time from the PDU facts of classic_stack/config/com_matrix.json.
#ifndef TSRO_MONITORING_PDU_TO_ID_MAPPING_H
#define TSRO_MONITORING_PDU_TO_ID_MAPPING_H

#include <map>
#include <string>

namespace monitoring_services {

struct PduToIdMapping {
    // Receive PDU id -> bus message name; ids without a name have no entry.
    static const std::map<const unsigned short, const std::string> pduIdToString;
};

}  // namespace monitoring_services

#endif  // TSRO_MONITORING_PDU_TO_ID_MAPPING_H
