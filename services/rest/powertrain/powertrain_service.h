// The REST service Powertrain: seven PDUs, each sampled on its own period, feed one display-values
// element, three notifications and one status element (read-only). An element fed by several
// PDUs leaves the server only when all of them have timed out.
#ifndef TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H
#define TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/element_support.h"
#include "services/rest/service_lifecycle.h"
#include "teka/server.h"

namespace teka::server::powertrain {

class DisplayValueObject final : public teka::ServerElement {
public:
    DisplayValueObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~DisplayValueObject() override;
    static std::shared_ptr<DisplayValueObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                    const ara::rest::Uri& uri);
    bool SetGearShiftPosition(const std::string& value);
    bool SetRecuperationLevel(const std::string& value);
    bool SetIsShiftLockActive(bool value);
    bool SetIsPowertrainActive(bool value);

private:
    detail::AllowedList m_AllowedRecuperationLevel;
    detail::AllowedList m_AllowedGearShiftPosition;
};

class StatusObject final : public teka::ServerElement {
public:
    StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~StatusObject() override;
    static std::shared_ptr<StatusObject> Make(std::string name, const ara::rest::Uuid& uuid, const ara::rest::Uri& uri);
    bool SetGearShiftPositionTarget(const std::string& value);
    bool SetPowertrainAndPropulsionState(const std::string& value);
    bool SetIsKickDown(bool value);

private:
    detail::AllowedList m_AllowedPowertrainAndPropulsionState;
    detail::AllowedList m_AllowedGearShiftPositionTarget;
};

class NotificationObject final : public teka::ServerElement {
public:
    NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~NotificationObject() override;
    static std::shared_ptr<NotificationObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                    const ara::rest::Uri& uri);
    bool SetType(const std::string& value);
    bool SetValue(long value);
    void RemoveValue();
    // The `type` property, "" when absent.
    std::string GetType() const;

private:
    detail::AllowedList m_AllowedType;
};

class Powertrain final : public teka::ServerService {
public:
    Powertrain();
    ~Powertrain() override;
};

class DisplayValues final : public teka::ServerResource {
public:
    DisplayValues();
    ~DisplayValues() override;
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class Notifications final : public teka::ServerResource {
public:
    Notifications();
    ~Notifications() override;
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class Status final : public teka::ServerResource {
public:
    Status();
    ~Status() override;
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

// The compiled-in interface descriptions (JSON without white space).
const char* PowertrainServiceSpec();
const char* DisplayValuesSpec();
const char* NotificationsSpec();
const char* StatusSpec();

}  // namespace teka::server::powertrain

class PowertrainServer : public teka::Server {
public:
    PowertrainServer(const std::string& name, const std::string& configurationPath);
    ~PowertrainServer() override;

    void InitServices();
    std::shared_ptr<teka::server::powertrain::Powertrain> GetPowertrain() const;
    std::shared_ptr<teka::server::powertrain::DisplayValues> GetPowertrainDisplayValues() const;
    std::shared_ptr<teka::server::powertrain::Notifications> GetPowertrainNotifications() const;
    std::shared_ptr<teka::server::powertrain::Status> GetPowertrainStatus() const;
    void Add(const std::shared_ptr<teka::server::powertrain::DisplayValueObject>& element);
    void Add(const std::shared_ptr<teka::server::powertrain::NotificationObject>& element);
    void Add(const std::shared_ptr<teka::server::powertrain::StatusObject>& element);
    void Remove(const std::shared_ptr<teka::server::powertrain::DisplayValueObject>& element);
    void Remove(const std::shared_ptr<teka::server::powertrain::NotificationObject>& element);
    void Remove(const std::shared_ptr<teka::server::powertrain::StatusObject>& element);

private:
    std::shared_ptr<teka::server::powertrain::Powertrain> m_Powertrain;
    std::shared_ptr<teka::server::powertrain::DisplayValues> m_DisplayValues;
    std::shared_ptr<teka::server::powertrain::Notifications> m_Notifications;
    std::shared_ptr<teka::server::powertrain::Status> m_Status;
};

namespace powertrain_s2t_service {

class PowertrainService final : public PduReceiver {
public:
    PowertrainService(const std::string& name, const std::string& confPath);
    ~PowertrainService() override;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access.
    const std::shared_ptr<PowertrainServer>& GetServer() const noexcept { return m_Server; }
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

    // The seven PDUs in the order of their tables: WBA_03, Motor_53, Motor_41, Motor_18,
    // Getriebe_11, Motor_14, Motor_54.
    static constexpr std::size_t kPduCount = 7;

private:
    void initObjects();
    void Sample(std::size_t pdu);
    void TimeoutRemoval(std::size_t pdu);
    // The PDU's flag among the six timed-out flags; nullptr for Motor_18, which feeds no shared element.
    bool* TimedOutFlag(std::size_t pdu);
    void AddIfNew(const std::shared_ptr<teka::server::powertrain::DisplayValueObject>& element);
    void AddIfNew(const std::shared_ptr<teka::server::powertrain::StatusObject>& element);
    void AddIfNew(const std::shared_ptr<teka::server::powertrain::NotificationObject>& element);
    std::shared_ptr<teka::server::powertrain::NotificationObject> NotificationOf(std::size_t pdu) const;

    // Everything below is touched by OnPduReceived (always under the stack mutex), by the passes
    // (timer worker; signal work under the stack mutex) and by the destructor only.
    bool m_Initialized = false;
    ara::log::Logger& m_Logger;
    std::shared_ptr<PowertrainServer> m_Server;
    std::shared_ptr<teka::server::powertrain::DisplayValueObject> m_DisplayValues;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_ErrorNotification;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_GearLeverNotification;
    std::shared_ptr<teka::server::powertrain::NotificationObject> m_ActivationNotification;
    std::shared_ptr<teka::server::powertrain::StatusObject> m_Status;
    // PDUs 43, 39, 36, 31, 33, 40: set by the timeout, cleared when the sampling starts again.
    bool m_TimedOut43 = false, m_TimedOut39 = false, m_TimedOut36 = false;
    bool m_TimedOut31 = false, m_TimedOut33 = false, m_TimedOut40 = false;
    teka::server::lifecycle::SampledPdu m_Sampling[kPduCount];  // in PDU order
    // Raw caches of the received signals and their seen flags (stack mutex).
    std::uint8_t m_Cache322 = 0, m_Cache286 = 0, m_Cache326 = 0, m_Cache238 = 0, m_Cache232 = 0;
    std::uint8_t m_Cache324 = 0, m_Cache287 = 0, m_Cache5 = 0, m_Cache230 = 0, m_Cache296 = 0;
    bool m_Seen322 = false, m_Seen286 = false, m_Seen326 = false, m_Seen238 = false, m_Seen232 = false;
    bool m_Seen324 = false, m_Seen287 = false, m_Seen5 = false, m_Seen230 = false, m_Seen296 = false;
    std::map<std::uint8_t, std::string> m_GearShiftPosition;
    std::map<std::uint8_t, std::string> m_RecuperationLevel;
    std::map<std::uint8_t, std::string> m_GearShiftPositionTarget;
    std::map<std::uint8_t, std::string> m_PowertrainAndPropulsionState;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
};

}  // namespace powertrain_s2t_service

#endif  // TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_SERVICE_H
