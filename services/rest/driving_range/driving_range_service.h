// The REST service DrivingRange: eight ranges, two consumptions, two low-range notifications and
// the status of the route-based range, all from PDU 85 (UdTuPdu_RWB_1), in the thirteen elements
// of four resources, updated at each reception.
#ifndef TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_SERVICE_H
#define TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/direct_service.h"
#include "services/rest/driving_range/driving_range_resources.h"

namespace driving_range_s2t_service {

class DrivingRangeService final : public teka::server::mapping::DirectService<DrivingRangeServer> {
public:
    DrivingRangeService(const StringView& name, const StringView& configurationPath);
    ~DrivingRangeService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    using NotificationPtr = std::shared_ptr<teka::server::driving_range::NotificationObject>;
    using ConsumptionPtr = std::shared_ptr<teka::server::driving_range::RangeCalcConsumptionObject>;
    using RangePtr = std::shared_ptr<teka::server::driving_range::RangeObject>;
    // Null until initObjects; every path skips a missing element.
    NotificationPtr m_PrimaryRangeLowNotificationEarlyWarning;
    NotificationPtr m_PrimaryRangeLowNotificationLateWarning;
    ConsumptionPtr m_PrimaryRangeCurrentConsumption;
    ConsumptionPtr m_SecondaryRangeCurrentConsumption;
    RangePtr m_PrimaryRange;
    RangePtr m_SecondaryRange;
    RangePtr m_TotalRange;
    RangePtr m_PrimaryStaticRange;
    RangePtr m_PrimaryRouteBasedRange;
    RangePtr m_PrimaryRouteBasedLeftoverRange;
    RangePtr m_PrimaryRouteBasedTotalRange;
    RangePtr m_PrimaryMaxRange;
    std::shared_ptr<teka::server::driving_range::StatusObject> m_RouteBasedRangeStatus;
};

}  // namespace driving_range_s2t_service

#endif  // TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_SERVICE_H
