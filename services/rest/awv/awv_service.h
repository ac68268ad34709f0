// The REST service AWV: the five warning and notification states of PDU 44 (AWV_02) as the
// elements of "/AWV/notifications", and the target's time gap and camera object id as the one
// element of "/AWV/info", updated at each reception.
#ifndef TSRO_SERVICES_REST_AWV_AWV_SERVICE_H
#define TSRO_SERVICES_REST_AWV_AWV_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/awv/awv_resources.h"
#include "services/rest/direct_service.h"

namespace awv_s2t_service {

class AWVService final : public teka::server::mapping::DirectService<AWVServer> {
public:
    AWVService(const StringView& name, const StringView& confPath);
    ~AWVService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    using NotificationPtr = std::shared_ptr<teka::server::awv::NotificationObject>;
    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::awv::InfoObject> m_Info;
    // fixed text
    NotificationPtr m_StoppingDistanceShortiningWarning;
    // fixed text
    NotificationPtr m_StoppingDistanceShortiningNotification;
    NotificationPtr m_VehicleIntervalWarningPrimaryNotification;
    NotificationPtr m_VehicleIntervalWarningSecondaryNotification;
    NotificationPtr m_StoppingDistanceShorteningWarningDirection;
};

}  // namespace awv_s2t_service

#endif  // TSRO_SERVICES_REST_AWV_AWV_SERVICE_H
