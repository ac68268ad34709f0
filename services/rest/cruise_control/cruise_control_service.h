// The REST service CruiseControl: cruise control, speed limiter and intelligent speed assist from
// PDUs 40 (Motor_54), 39 (Motor_53), 36 (Motor_41) and 37 (Motor_51_Auth), each sampled every
// 100 ms from its first reception to its timeout, in eleven read-only elements.
#ifndef TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H
#define TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H

#include <array>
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

namespace teka::server::cruise_control {

class SystemStatusForHMIObject final : public teka::ServerElement {
public:
    SystemStatusForHMIObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SystemStatusForHMIObject() override;
    static std::shared_ptr<SystemStatusForHMIObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                          const ara::rest::Uri& uri);
    bool SetRequestedSpeed(long double value);
    bool SetRequestedSpeedLogicalValue(long value);
    bool SetRequestedSpeedValueType(const std::string& value);
    bool SetRequestedSpeedUnit(const std::string& value);
    bool SetDisplayStatus(const std::string& value);
    bool SetMainSwitch(const std::string& value);
    bool SetLimiterDisplay(const std::string& value);
    bool SetIsaControlActive(const std::string& value);
    bool SetIsaControlReasonActivation(const std::string& value);
    bool SetIsaFunctionStatus(const std::string& value);
    bool SetIsaSpeedLimitWarning(const std::string& value);
    bool SetIsaNextEventType(const std::string& value);
    long GetElementId() const;

private:
    detail::AllowedList m_AllowedRequestedSpeedValueType;
    detail::AllowedList m_AllowedRequestedSpeedUnit;
    detail::AllowedList m_AllowedDisplayStatus;
    detail::AllowedList m_AllowedMainSwitch;
    detail::AllowedList m_AllowedLimiterDisplay;
    detail::AllowedList m_AllowedIsaControlActive;
    detail::AllowedList m_AllowedIsaControlReasonActivation;
    detail::AllowedList m_AllowedIsaFunctionStatus;
    detail::AllowedList m_AllowedIsaSpeedLimitWarning;
    detail::AllowedList m_AllowedIsaNextEventType;
};

class SpeedLimitInfoObject final : public teka::ServerElement {
public:
    SpeedLimitInfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SpeedLimitInfoObject() override;
    static std::shared_ptr<SpeedLimitInfoObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                      const ara::rest::Uri& uri);
    bool SetSpeedLimit(long value);
    bool SetSpeedLimitValueType(const std::string& value);
    bool SetSpeedLimitUnit(const std::string& value);
    bool SetSpeedLimitOverrideType(const std::string& value);
    bool SetWarningLevel(const std::string& value);

private:
    detail::AllowedList m_AllowedSpeedLimitValueType;
    detail::AllowedList m_AllowedSpeedLimitUnit;
    detail::AllowedList m_AllowedSpeedLimitOverrideType;
    detail::AllowedList m_AllowedWarningLevel;
};

class ParameterizedNotificationObject final : public teka::ServerElement {
public:
    ParameterizedNotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~ParameterizedNotificationObject() override;
    static std::shared_ptr<ParameterizedNotificationObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                                 const ara::rest::Uri& uri);
    bool SetIsaPredSpeed(long double value);
    bool SetIsaPredSpeedLogicalValue(long value);
    bool SetIsaPredSpeedValueType(const std::string& value);
    bool SetIsaPredSpeedNotification(const std::string& value);

private:
    detail::AllowedList m_AllowedIsaPredSpeedValueType;
    detail::AllowedList m_AllowedIsaPredSpeedNotification;
};

class FunctionOnDemandStateObject final : public teka::ServerElement {
public:
    FunctionOnDemandStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~FunctionOnDemandStateObject() override;
    static std::shared_ptr<FunctionOnDemandStateObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri);
    bool SetFunctionState(const std::string& value);

private:
    detail::AllowedList m_AllowedFunctionState;
};

class NotificationObject final : public teka::ServerElement {
public:
    NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~NotificationObject() override;
    static std::shared_ptr<NotificationObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                    const ara::rest::Uri& uri);
    bool SetType(const std::string& value);
    bool SetValue(long value);
    std::string GetType() const;
    void RemoveValue();

private:
    detail::AllowedList m_AllowedType;
};

class CruiseControl final : public teka::ServerService {
public:
    CruiseControl();
};

class SystemStatusForHMI final : public teka::ServerResource {
public:
    SystemStatusForHMI();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class SpeedLimitInfo final : public teka::ServerResource {
public:
    SpeedLimitInfo();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class ParameterizedNotifications final : public teka::ServerResource {
public:
    ParameterizedNotifications();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class FunctionOnDemandStates final : public teka::ServerResource {
public:
    FunctionOnDemandStates();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class Notifications final : public teka::ServerResource {
public:
    Notifications();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

// The compiled-in interface descriptions (JSON without white space).
const char* CruiseControlServiceSpec();
const char* SystemStatusForHMISpec();
const char* SpeedLimitInfoSpec();
const char* ParameterizedNotificationsSpec();
const char* FunctionOnDemandStatesSpec();
const char* NotificationsSpec();

}  // namespace teka::server::cruise_control

class CruiseControlServer : public teka::Server {
public:
    CruiseControlServer(const std::string& name, const std::string& configurationPath);
    ~CruiseControlServer() override;

    void InitServices();
    std::shared_ptr<teka::server::cruise_control::CruiseControl> GetCruiseControl() const;
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMI> GetCruiseControlSystemStatusForHMI() const;
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfo> GetCruiseControlSpeedLimitInfo() const;
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotifications>
    GetCruiseControlParameterizedNotifications() const;
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStates> GetCruiseControlFunctionOnDemandStates()
        const;
    std::shared_ptr<teka::server::cruise_control::Notifications> GetCruiseControlNotifications() const;

    void Add(const std::shared_ptr<teka::server::cruise_control::SystemStatusForHMIObject>& element);
    void Add(const std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject>& element);
    void Add(const std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject>& element);
    void Add(const std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject>& element);
    void Add(const std::shared_ptr<teka::server::cruise_control::NotificationObject>& element);
    void Remove(const std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject>& element);
    void Remove(const std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject>& element);
    void Remove(const std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject>& element);
    void Remove(const std::shared_ptr<teka::server::cruise_control::NotificationObject>& element);

private:
    std::shared_ptr<teka::server::cruise_control::CruiseControl> m_CruiseControl;
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMI> m_SystemStatusForHMI;
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfo> m_SpeedLimitInfo;
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotifications> m_ParameterizedNotifications;
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStates> m_FunctionOnDemandStates;
    std::shared_ptr<teka::server::cruise_control::Notifications> m_Notifications;
};

namespace cruise_control_s2t_service {

class CruiseControlService final : public PduReceiver {
public:
    // The notification types, in the order of the elements.
    static constexpr std::size_t kNotificationCount = 7;
    static const std::array<const char*, kNotificationCount> kNotificationTypes;

    CruiseControlService(const std::string& name, const std::string& confPath);
    ~CruiseControlService() override;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access.
    const std::shared_ptr<CruiseControlServer>& GetServer() const noexcept { return m_Server; }
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMIObject> GetSystemStatus() const {
        return m_SystemStatus;
    }
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject> GetSpeedLimitInfo() const {
        return m_SpeedLimitInfo;
    }
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject> GetParameterizedNotification()
        const {
        return m_ParameterizedNotification;
    }
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject> GetFunctionOnDemandState() const {
        return m_FunctionOnDemandState;
    }
    std::shared_ptr<teka::server::cruise_control::NotificationObject> GetNotification(std::size_t index) const {
        return m_Notifications.at(index);
    }

private:
    // One received signal as the conversion helpers see it (stack mutex).
    template <typename T>
    struct Cached {
        T raw{};
        bool seen = false;
    };

    void initObjects();
    void SampleMotor54();
    void SampleMotor53();
    void SampleMotor41();
    void SampleMotor51Auth();
    void TimeoutMotor54();
    void TimeoutMotor53();
    void TimeoutMotor41();
    void TimeoutMotor51Auth();
    template <typename E>
    void AddIfNew(const std::shared_ptr<E>& element);

    // Touched by OnPduReceived (serialised by the dispatcher under the stack mutex), the passes
    // and the destructor only; passes and timeouts all run on the timer worker.
    bool m_Initialized = false;
    ara::log::Logger& m_Logger;
    std::shared_ptr<CruiseControlServer> m_Server;
    // Null when initObjects could not create them; every path skips a missing element.
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStateObject> m_FunctionOnDemandState;
    std::array<std::shared_ptr<teka::server::cruise_control::NotificationObject>, kNotificationCount> m_Notifications;
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotificationObject> m_ParameterizedNotification;
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfoObject> m_SpeedLimitInfo;
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMIObject> m_SystemStatus;
    // Motor_54, Motor_53, Motor_41, Motor_51_Auth.
    std::array<teka::server::lifecycle::SampledPdu, 4> m_Sampling;

    // Motor_54
    Cached<std::uint8_t> m_S295, m_S292, m_S291, m_S293;
    // Motor_53
    Cached<std::uint8_t> m_S275, m_S277, m_S276, m_S274, m_S280, m_S279, m_S272;
    Cached<std::uint16_t> m_S289;
    Cached<std::uint8_t> m_S270, m_S283, m_S273, m_S271, m_S278;
    Cached<std::uint16_t> m_S269;
    // Motor_41
    Cached<std::uint8_t> m_S244, m_S237, m_S239, m_S240;
    // Motor_51_Auth
    Cached<std::uint8_t> m_S259;

    // Value-type parameters of signals 289, 269 and 244 (read only).
    std::uint8_t m_Offset289 = 0;
    double m_Factor289 = 0.32;
    std::uint16_t m_Init289 = 1022, m_Error289 = 1022;
    std::uint8_t m_Min289 = 0;
    std::uint16_t m_Max289 = 1021;
    std::uint8_t m_Offset269 = 0;
    double m_Factor269 = 0.32;
    std::uint8_t m_Init269 = 0, m_Error269 = 0, m_Min269 = 0;
    std::uint16_t m_Max269 = 1021;
    std::uint8_t m_Offset244 = 15, m_Factor244 = 1, m_Init244 = 0, m_Error244 = 0, m_Min244 = 1, m_Max244 = 255;

    using ValueMap = std::map<unsigned char, std::string>;
    ValueMap m_FunctionState, m_IsaPredSpeedNotification, m_SpeedLimitOverrideType, m_SpeedLimitUnit, m_WarningLevel,
        m_DisplayStatus, m_IsaControlActive, m_IsaControlReasonActivation, m_IsaFunctionStatus, m_IsaNextEventType,
        m_IsaSpeedLimitWarning, m_LimiterDisplay, m_MainSwitch;

    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
};

}  // namespace cruise_control_s2t_service

#endif  // TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_SERVICE_H
