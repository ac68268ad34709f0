// The REST service Immobilizer: the lock state, the key-learning values, the state of life and one
// driver notification from PDU 87 (UdTuPdu_WFS_1) and the vehicle identification number from PDU
// 88 (UdTuPdu_WFS_FIXED_LAYOUT_1), in one info element fed by both PDUs and one notification
// element, updated at each reception.
#ifndef TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_SERVICE_H
#define TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_SERVICE_H

#include <memory>

#include "core/pdu_receiver.h"
#include "services/rest/direct_service.h"
#include "services/rest/immobilizer/immobilizer_resources.h"

namespace immobilizer_s2t_service {

class ImmobilizerService final : public teka::server::mapping::DirectService<ImmobilizerServer> {
public:
    ImmobilizerService(const StringView& name, const StringView& confPath);
    ~ImmobilizerService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

private:
    void initObjects();

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::immobilizer::InfoObject> m_Info;
    std::shared_ptr<teka::server::immobilizer::NotificationObject> m_ImmobilizerHint;
};

}  // namespace immobilizer_s2t_service

#endif  // TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_SERVICE_H
