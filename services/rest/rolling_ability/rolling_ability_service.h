// The REST service RollingAbility: PDU 86 sampled every 200 ms into two notifications, two
// switches and one view; a POST of a switch's switchValue writes transmit signal 32 or 33.
#ifndef TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H
#define TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "ara/log/logging.h"
#include "core/pdu_receiver.h"
#include "monitoring/monitoring_framework.h"
#include "services/rest/element_support.h"
#include "services/rest/service_lifecycle.h"
#include "teka/server.h"

namespace teka::server::rolling_ability {

class NotificationObject final : public teka::ServerElement {
public:
    NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~NotificationObject() override;
    static std::shared_ptr<NotificationObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                    const ara::rest::Uri& uri);
    bool SetType(const std::string& value);
    bool SetValue(long value);
    void RemoveValue();

private:
    detail::AllowedList m_AllowedType;
};

class SwitchControlObject final : public teka::ServerElement {
public:
    SwitchControlObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SwitchControlObject() override;
    static std::shared_ptr<SwitchControlObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                     const ara::rest::Uri& uri);
    bool SetRealSwitchValue(const std::string& value);
    bool SetRestrictionReason(const std::string& value);
    bool SetSwitchValueConfiguration(const std::vector<std::string>& values);
    void RemoveRealSwitchValue();

private:
    bool ValidatePost(const ara::rest::ogm::Object& body, teka::ServerReply& reply) const;

    detail::AllowedList m_AllowedConfiguration;
    detail::AllowedList m_AllowedRealSwitchValue;
    detail::AllowedList m_AllowedSwitchValue;
    detail::AllowedList m_AllowedRestrictionReason;
    detail::AllowedList m_PostProperties;
};

class ViewObject final : public teka::ServerElement {
public:
    ViewObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~ViewObject() override;
    static std::shared_ptr<ViewObject> Make(std::string name, const ara::rest::Uuid& uuid, const ara::rest::Uri& uri);
    bool SetContent(const std::string& value);

private:
    detail::AllowedList m_AllowedContent;
};

class RollingAbility final : public teka::ServerService {
public:
    RollingAbility();
};

class SwitchControls final : public teka::ServerResource {
public:
    SwitchControls();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class Notifications final : public teka::ServerResource {
public:
    Notifications();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

class Views final : public teka::ServerResource {
public:
    Views();
    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override;
};

// The compiled-in interface descriptions (JSON without white space).
const char* RollingAbilityServiceSpec();
const char* SwitchControlsSpec();
const char* NotificationsSpec();
const char* ViewsSpec();

}  // namespace teka::server::rolling_ability

class RollingAbilityServer : public teka::Server {
public:
    RollingAbilityServer(const std::string& name, const std::string& configurationPath);
    ~RollingAbilityServer() override;

    void InitServices();
    std::shared_ptr<teka::server::rolling_ability::RollingAbility> GetRollingAbility() const;
    std::shared_ptr<teka::server::rolling_ability::SwitchControls> GetRollingAbilitySwitchControls() const;
    std::shared_ptr<teka::server::rolling_ability::Notifications> GetRollingAbilityNotifications() const;
    std::shared_ptr<teka::server::rolling_ability::Views> GetRollingAbilityViews() const;
    void Add(const std::shared_ptr<teka::server::rolling_ability::NotificationObject>& element);
    void Add(const std::shared_ptr<teka::server::rolling_ability::SwitchControlObject>& element);
    void Add(const std::shared_ptr<teka::server::rolling_ability::ViewObject>& element);
    void Remove(const std::shared_ptr<teka::server::rolling_ability::NotificationObject>& element);
    void Remove(const std::shared_ptr<teka::server::rolling_ability::SwitchControlObject>& element);
    void Remove(const std::shared_ptr<teka::server::rolling_ability::ViewObject>& element);

private:
    std::shared_ptr<teka::server::rolling_ability::RollingAbility> m_RollingAbility;
    std::shared_ptr<teka::server::rolling_ability::SwitchControls> m_SwitchControls;
    std::shared_ptr<teka::server::rolling_ability::Notifications> m_Notifications;
    std::shared_ptr<teka::server::rolling_ability::Views> m_Views;
};

namespace rolling_ability_s2t_service {

class RollingAbilityService final : public PduReceiver {
public:
    RollingAbilityService(const std::string& name, const std::string& confPath);
    ~RollingAbilityService() override;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access.
    const std::shared_ptr<RollingAbilityServer>& GetServer() const noexcept { return m_Server; }
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> GetConfirmationSwitch() const {
        return m_ConfirmationSwitch;
    }
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> GetRollingAbilitySwitch() const {
        return m_RollingAbilitySwitch;
    }
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> GetLeavingWarning() const {
        return m_LeavingWarning;
    }
    std::shared_ptr<teka::server::rolling_ability::ViewObject> GetView() const { return m_View; }

private:
    void initObjects();
    void Sample();
    void TimeoutRemoval();
    void SwitchControlsObject0CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply);
    void SwitchControlsObject1CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply);
    void WriteSwitch(const char* handler, std::uint16_t signalId, const std::shared_ptr<teka::BaseXObject>& element,
                     teka::ServerReply& reply);

    // Touched by OnPduReceived (serialised by the dispatcher), the pass and the destructor only.
    bool m_Initialized = false;
    ara::log::Logger& m_Logger;
    std::shared_ptr<RollingAbilityServer> m_Server;
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> m_LeavingWarning;
    std::shared_ptr<teka::server::rolling_ability::NotificationObject> m_RollingModeWarning;
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> m_ConfirmationSwitch;
    std::shared_ptr<teka::server::rolling_ability::SwitchControlObject> m_RollingAbilitySwitch;
    std::shared_ptr<teka::server::rolling_ability::ViewObject> m_View;
    teka::server::lifecycle::SampledPdu m_Sampling;  // PDU 86, every 200 ms
    // Caches of signals 881, 879, 880, 883, 882, 878 and their seen flags (stack mutex).
    std::uint8_t m_Cache881 = 0, m_Cache879 = 0, m_Cache880 = 0, m_Cache883 = 0, m_Cache882 = 0, m_Cache878 = 0;
    bool m_Seen[6] = {};
    std::map<unsigned char, std::string> m_ConfirmationSwitchState;
    std::map<unsigned char, std::string> m_RestrictionReason;
    std::map<unsigned char, std::string> m_RollingAbilitySwitchState;
    std::map<unsigned char, std::string> m_ViewContent;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
};

}  // namespace rolling_ability_s2t_service

#endif  // TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_SERVICE_H
