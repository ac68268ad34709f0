// The REST service AuthenticTime: the two time records of PDU 68 as elements of
// "/AuthenticTime/times", sampled every 1000 ms while the PDU arrives.
#ifndef TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H
#define TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/element_support.h"
#include "services/rest/service_lifecycle.h"
#include "teka/server.h"

namespace teka::server::authentic_time {

class TimeObject final : public teka::ServerElement {
public:
    TimeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~TimeObject() override;
    static std::shared_ptr<TimeObject> Make(std::string name, ara::rest::Uuid uuid, ara::rest::Uri uri);

    bool SetYear(long value);
    bool SetMonth(long value);
    bool SetDay(long value);
    bool SetHour(long value);
    bool SetMinute(long value);
    bool SetSecond(long value);
    bool SetUnixDate(long value);
    bool SetQuality(long value);
    bool SetType(const std::string& value);
    bool SetAvailable(const std::string& value);

    void RemoveYear();
    void RemoveMonth();
    void RemoveDay();
    void RemoveHour();
    void RemoveMinute();
    void RemoveSecond();
    void RemoveUnixDate();
    void RemoveQuality();
    void RemoveAvailable();

private:
    detail::AllowedList m_AllowedAvailable;
    detail::AllowedList m_AllowedType;
};

class AuthenticTime final : public teka::ServerService {
public:
    AuthenticTime();
};

class Times final : public teka::ServerResource {
public:
    Times();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

// The compiled-in interface descriptions (JSON without white space).
const char* AuthenticTimeServiceSpec();
const char* TimesSpec();

}  // namespace teka::server::authentic_time

class AuthenticTimeServer : public teka::Server {
public:
    AuthenticTimeServer(const std::string& name, const std::string& configurationPath);
    ~AuthenticTimeServer() override;

    void InitServices();
    std::shared_ptr<teka::server::authentic_time::AuthenticTime> GetAuthenticTime() const;
    std::shared_ptr<teka::server::authentic_time::Times> GetAuthenticTimeTimes() const;
    void Add(const std::shared_ptr<teka::server::authentic_time::TimeObject>& element);
    void Remove(const std::shared_ptr<teka::server::authentic_time::TimeObject>& element);

private:
    std::shared_ptr<teka::server::authentic_time::AuthenticTime> m_AuthenticTime;
    std::shared_ptr<teka::server::authentic_time::Times> m_Times;
};

namespace authentic_time_s2t_service {

class AuthenticTimeService final : public PduReceiver {
public:
    AuthenticTimeService(const std::string& name, const std::string& configurationPath);
    ~AuthenticTimeService() override;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access to the server (bound port) and the elements.
    const std::shared_ptr<AuthenticTimeServer>& GetServer() const noexcept { return m_Server; }
    std::shared_ptr<teka::server::authentic_time::TimeObject> GetCurrent() const { return m_Current; }
    std::shared_ptr<teka::server::authentic_time::TimeObject> GetAuthentication() const { return m_Authentication; }

private:
    void initObjects();
    void Sample();

    // Touched by OnPduReceived (serialised by the dispatcher), the pass and the destructor only;
    // passes and timeouts both run on the timer worker.
    bool m_Initialised = false;
    ara::log::Logger& m_Logger;
    std::shared_ptr<AuthenticTimeServer> m_Server;
    std::shared_ptr<teka::server::authentic_time::TimeObject> m_Current;
    std::shared_ptr<teka::server::authentic_time::TimeObject> m_Authentication;
    teka::server::lifecycle::SampledPdu m_Sampling;  // PDU 68, every 1000 ms

    // Caches and seen flags of the sixteen rows, in row order (guarded by the stack mutex).
    std::uint8_t m_Cache639Current = 0, m_Cache639Auth = 0;
    std::uint8_t m_Cache640 = 0, m_Cache641 = 0, m_Cache642 = 0, m_Cache643 = 0, m_Cache644 = 0;
    std::uint32_t m_Cache631 = 0;
    std::uint16_t m_Cache633 = 0;
    std::uint8_t m_Cache634 = 0, m_Cache635 = 0, m_Cache636 = 0, m_Cache637 = 0, m_Cache638 = 0;
    std::uint32_t m_Cache630 = 0;
    std::uint16_t m_Cache632 = 0;
    bool m_Seen[16] = {};

    std::uint8_t m_Offset639 = 0, m_Factor639 = 1, m_Min639 = 0, m_Max639 = 254, m_Init639 = 255, m_Error639 = 255;

    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
};

}  // namespace authentic_time_s2t_service

#endif  // TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_SERVICE_H
