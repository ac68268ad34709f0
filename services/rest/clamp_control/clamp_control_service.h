// The REST service ClampControl: the switch states of three clamps (PDUs 81 and 80), the special
// state of the clamp coordinator (PDU 80) and four driver notifications (PDUs 79 and 82), in the
// eight elements of three resources, updated at each reception.
#ifndef TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_SERVICE_H
#define TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/clamp_control/clamp_control_resources.h"
#include "services/rest/direct_service.h"

namespace clamp_control_s2t_service {

class ClampControlService final : public teka::server::mapping::DirectService<ClampControlServer> {
public:
    ClampControlService(const StringView& name, const StringView& confPath);
    ~ClampControlService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    using ClampPtr = std::shared_ptr<teka::server::clamp_control::ClampObject>;
    using NotificationPtr = std::shared_ptr<teka::server::clamp_control::NotificationObject>;
    // Null until initObjects; every path skips a missing element.
    ClampPtr m_Clamp15;
    ClampPtr m_ClampS;
    ClampPtr m_Clamp75X;
    NotificationPtr m_WorkshopRequest;
    NotificationPtr m_EmergencyDeactivation;
    NotificationPtr m_DriverInfo;
    NotificationPtr m_IgnitionWarning;
    std::shared_ptr<teka::server::clamp_control::SpecialStateObject> m_SpecialState;
};

}  // namespace clamp_control_s2t_service

#endif  // TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_SERVICE_H
