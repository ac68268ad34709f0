// The REST service AuthenticTime: the two time records of PDU 68 as elements of
// "/AuthenticTime/times", sampled every 1000 ms while the PDU arrives.
#ifndef TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H
#define TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H

#include <memory>
#include <string>

#include "core/pdu_receiver.h"
#include "services/rest/authentic_time/authentic_time_resources.h"
#include "services/rest/sampled_service.h"

namespace authentic_time_s2t_service {

class AuthenticTimeService final : public teka::server::mapping::SampledService<AuthenticTimeServer> {
public:
    AuthenticTimeService(const StringView& name, const StringView& configurationPath);
    ~AuthenticTimeService() override;

    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the elements.
    std::shared_ptr<teka::server::authentic_time::TimeObject> GetCurrent() const { return m_Current; }
    std::shared_ptr<teka::server::authentic_time::TimeObject> GetAuthentication() const { return m_Authentication; }

private:
    void initObjects();

    // Null until initObjects; every path skips a missing element.
    std::shared_ptr<teka::server::authentic_time::TimeObject> m_Current;
    std::shared_ptr<teka::server::authentic_time::TimeObject> m_Authentication;
};

}  // namespace authentic_time_s2t_service

#endif  // TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H
