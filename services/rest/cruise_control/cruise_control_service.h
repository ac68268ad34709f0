// The REST service CruiseControl: cruise control, speed limiter and intelligent speed assist from
// PDUs 40 (Motor_54), 39 (Motor_53), 36 (Motor_41) and 37 (Motor_51_Auth), each sampled every
// 100 ms from its first reception to its timeout, in eleven read-only elements.
#ifndef TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H
#define TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "core/pdu_receiver.h"
#include "services/rest/cruise_control/cruise_control_resources.h"
#include "services/rest/sampled_service.h"

namespace cruise_control_s2t_service {

class CruiseControlService final : public teka::server::mapping::SampledService<CruiseControlServer> {
public:
    // The notification types, in the order of the elements.
    static constexpr std::size_t kNotificationCount = 7;
    static const teka::server::tree::Texts& kNotificationTypes;

    CruiseControlService(const StringView& name, const StringView& confPath);
    ~CruiseControlService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the elements.
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMIObject> GetSystemStatus() const {
        return m_SystemStatus;
    }
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject> GetSpeedLimitInfo() const {
        return m_SpeedLimitInfo;
    }
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject> GetParameterizedNotification()
        const {
        return m_ParameterizedNotification;
    }
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject> GetFunctionOnDemandState() const {
        return m_FunctionOnDemandState;
    }
    std::shared_ptr<teka::server::cruise_control::NotificationObject> GetNotification(std::size_t index) const {
        return m_Notifications.at(index);
    }

private:
    void initObjects();

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject> m_FunctionOnDemandState;
    std::array<std::shared_ptr<teka::server::cruise_control::NotificationObject>, kNotificationCount> m_Notifications;
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject> m_ParameterizedNotification;
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject> m_SpeedLimitInfo;
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMIObject> m_SystemStatus;
};

}  // namespace cruise_control_s2t_service

#endif  // TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H
