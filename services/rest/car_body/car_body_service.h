// The REST service CarBody: for each of the four side doors its contact (PDU 89) and its window
// (PDUs 10, 9, 13, 11), and the hatches and traps (PDUs 59, 90 and 8), in five elements of
// "/CarBody/doors" and "/CarBody/hatchesAndTraps", updated at each reception. An element fed by
// several PDUs leaves its resource once all of them have timed out.
#ifndef TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_SERVICE_H
#define TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/car_body/car_body_resources.h"
#include "services/rest/direct_service.h"

namespace car_body_s2t_service {

class CarBodyService final : public teka::server::mapping::DirectService<CarBodyServer> {
public:
    CarBodyService(const StringView& name, const StringView& configPath);
    ~CarBodyService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    using DoorPtr = std::shared_ptr<teka::server::car_body::DoorObject>;
    // Null until initObjects; every path skips a missing element.
    DoorPtr m_DriverDoor;
    DoorPtr m_CoDriverDoor;
    DoorPtr m_RearDriverDoor;
    DoorPtr m_RearCoDriverDoor;
    std::shared_ptr<teka::server::car_body::HatchesAndTrapObject> m_HatchesAndTrap;
};

}  // namespace car_body_s2t_service

#endif  // TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_SERVICE_H
