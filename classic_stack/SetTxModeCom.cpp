/*
 * Applies one transmission mode to each PDU id of a set through Com, logging each switch first; an
 * empty set does nothing.
 */
#include "classic_stack/SetTxModeCom.h"

#include "classic_stack/Com.h"

namespace helper_classes::common_helpers::classic_stack {

void SetTxModeCom(bool mode, std::unordered_set<unsigned short>& pduIds, ara::log::Logger& logger) {
    for (const unsigned short id : pduIds) {
        logger.LogInfo() << __PRETTY_FUNCTION__ << "Set transmission mode to [" << mode << "] for PDU id" << id;
        Com_SwitchIpduTxMode(id, mode ? TRUE : FALSE);
    }
}

}  // namespace helper_classes::common_helpers::classic_stack
