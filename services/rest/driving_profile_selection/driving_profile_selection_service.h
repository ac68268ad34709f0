// The REST service DrivingProfileSelection: PDU 70 sampled every 1000 ms into two driving modes
// and two notifications (read-only).
#ifndef TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_SERVICE_H
#define TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_SERVICE_H

#include <memory>
#include <string>

#include "core/pdu_receiver.h"
#include "services/rest/driving_profile_selection/driving_profile_selection_resources.h"
#include "services/rest/sampled_service.h"

namespace driving_profile_selection_s2t_service {

class DrivingProfileSelectionService final
    : public teka::server::mapping::SampledService<DrivingProfileSelectionServer> {
public:
    DrivingProfileSelectionService(const StringView& name, const StringView& confPath);
    ~DrivingProfileSelectionService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the elements.
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> GetCurrentMode() const {
        return m_CurrentMode;
    }
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> GetSecondary() const {
        return m_Secondary;
    }

private:
    void initObjects();

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> m_CurrentMode;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> m_LiveTipMode;
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> m_Primary;
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> m_Secondary;
};

}  // namespace driving_profile_selection_s2t_service

#endif  // TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_SERVICE_H
