// The REST service Powertrain: seven PDUs, each sampled on its own period, feed one display-values
// element, three notifications and one status element (read-only). An element fed by several
// PDUs leaves the server only when all of them have timed out.
#ifndef TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H
#define TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H

#include <memory>
#include <string>

#include "core/pdu_receiver.h"
#include "services/rest/powertrain/powertrain_resources.h"
#include "services/rest/sampled_service.h"

namespace powertrain_s2t_service {

class PowertrainService final : public teka::server::mapping::SampledService<PowertrainServer> {
public:
    PowertrainService(const StringView& name, const StringView& confPath);
    ~PowertrainService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the elements.
    std::shared_ptr<teka::server::powertrain::DisplayValueObject> GetDisplayValues() const { return m_DisplayValues; }
    std::shared_ptr<teka::server::powertrain::NotificationObject> GetErrorNotification() const {
        return m_ErrorNotification;
    }
    std::shared_ptr<teka::server::powertrain::NotificationObject> GetGearLeverNotification() const {
        return m_GearLeverNotification;
    }
    std::shared_ptr<teka::server::powertrain::NotificationObject> GetActivationNotification() const {
        return m_ActivationNotification;
    }
    std::shared_ptr<teka::server::powertrain::StatusObject> GetStatus() const { return m_Status; }

private:
    void initObjects();

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::powertrain::DisplayValueObject> m_DisplayValues;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_ErrorNotification;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_GearLeverNotification;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_ActivationNotification;
    std::shared_ptr<teka::server::powertrain::StatusObject> m_Status;
};

}  // namespace powertrain_s2t_service

#endif  // TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H
