// The REST service RollingAbility: PDU 86 sampled every 200 ms into two notifications, two
// switches and one view; a POST of a switch's switchValue writes transmit signal 32 or 33.
#ifndef TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H
#define TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H

#include <cstdint>
#include <memory>
#include <string>

#include "core/pdu_receiver.h"
#include "services/rest/rolling_ability/rolling_ability_resources.h"
#include "services/rest/sampled_service.h"

namespace rolling_ability_s2t_service {

// Holds the elements and the signal tables, while sampling, timeout handling and the server's life
// cycle come from the base. The base also reports PDU 86 to the dispatcher through GetRxPdus,
// which reads the table filled in the constructor.
class RollingAbilityService final : public teka::server::mapping::SampledService<RollingAbilityServer> {
public:
    RollingAbilityService(const StringView& name, const StringView& confPath);
    ~RollingAbilityService() override;

    // Called for a reception and for a timeout alike; `timeout` tells them apart. The first
    // reception creates the elements, whereas a timeout before it changes nothing.
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the elements.
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> GetConfirmationSwitch() const {
        // Empty until the first reception, like the other test getters, so a test has to deliver
        // PDU 86 first.
        return m_ConfirmationSwitch;
    }
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> GetRollingAbilitySwitch() const {
        return m_RollingAbilitySwitch;
    }
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> GetLeavingWarning() const {
        return m_LeavingWarning;
    }
    std::shared_ptr<teka::server::rolling_ability::ViewObject> GetView() const { return m_View; }

private:
    void initObjects();
    // Object0 is the confirmation switch and Object1 the rolling ability switch; initObjects makes
    // this assignment.
    void SwitchControlsObject0CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply);
    void SwitchControlsObject1CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply);
    // Common part of both callbacks. `handler` is used only in the warning text, `signalId`
    // selects the transmit signal.
    void WriteSwitch(const char* handler, std::uint16_t signalId, const std::shared_ptr<teka::BaseXObject>& element,
                     teka::ServerReply& reply);

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> m_LeavingWarning;
    // The mapping table identifies elements by address, and the constructor registers these
    // members while they are still null. They therefore have to stay in place for the life of the
    // service.
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> m_RollingModeWarning;
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> m_ConfirmationSwitch;
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> m_RollingAbilitySwitch;
    std::shared_ptr<teka::server::rolling_ability::ViewObject> m_View;
};

}  // namespace rolling_ability_s2t_service

#endif  // TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H
