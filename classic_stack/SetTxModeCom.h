// Switches a set of transmit I-PDUs on or off, for the services that write back to the bus.
// Takes no lock: the caller holds the stack mutex.
#ifndef TSRO_CLASSIC_STACK_SET_TX_MODE_COM_H
#define TSRO_CLASSIC_STACK_SET_TX_MODE_COM_H

#include <unordered_set>

#include "ara/log/logging.h"

namespace helper_classes::common_helpers::classic_stack {

void SetTxModeCom(bool mode, std::unordered_set<unsigned short>& pduIds, ara::log::Logger& logger);

}  // namespace helper_classes::common_helpers::classic_stack

#endif  // TSRO_CLASSIC_STACK_SET_TX_MODE_COM_H
