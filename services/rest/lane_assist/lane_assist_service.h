// The REST service LaneAssist: the six notification signals of PDU 49 (LDW_02) as the elements of
// "/LaneAssist/notifications", updated at each reception.
#ifndef TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_SERVICE_H
#define TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/direct_service.h"
#include "services/rest/lane_assist/lane_assist_resources.h"

namespace lane_assist_s2t_service {

class LaneAssistService final : public teka::server::mapping::DirectService<LaneAssistServer> {
public:
    LaneAssistService(const StringView& name, const StringView& confPath);
    ~LaneAssistService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    using NotificationPtr = std::shared_ptr<teka::server::lane_assist::NotificationObject>;
    // Null until initObjects; every path skips a missing element.
    NotificationPtr m_LaneAssistNotification;
    NotificationPtr m_SideDependingLearningMode;
    NotificationPtr m_StatusYellowLED;
    NotificationPtr m_StatusGreenLED;
    // fixed text
    NotificationPtr m_LaneAssistAccusticNotification;
    NotificationPtr m_LaneAssistStatusGrid;
};

}  // namespace lane_assist_s2t_service

#endif  // TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_SERVICE_H
