// The REST service DrivingProfileSelection: PDU 70 sampled every 1000 ms into two driving modes
// and two notifications (read-only).
#ifndef TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_SERVICE_H
#define TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_SERVICE_H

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

namespace teka::server::driving_profile_selection {

class DrivingModeObject final : public teka::ServerElement {
public:
    DrivingModeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~DrivingModeObject() override;
    static std::shared_ptr<DrivingModeObject> Make(std::string name, const ara::rest::Uuid& uuid,
                                                   const ara::rest::Uri& uri);
    bool SetType(const std::string& value);
    bool SetValue(const std::string& value);
    void RemoveValue();

private:
    detail::AllowedList m_AllowedType;
    detail::AllowedList m_AllowedValue;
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

private:
    detail::AllowedList m_AllowedType;
};

class DrivingProfileSelection final : public teka::ServerService {
public:
    DrivingProfileSelection();
};

class DrivingModes final : public teka::ServerResource {
public:
    DrivingModes();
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
const char* DrivingProfileSelectionServiceSpec();
const char* DrivingModesSpec();
const char* NotificationsSpec();

}  // namespace teka::server::driving_profile_selection

class DrivingProfileSelectionServer : public teka::Server {
public:
    DrivingProfileSelectionServer(const std::string& name, const std::string& configurationPath);
    ~DrivingProfileSelectionServer() override;

    void InitServices();
    std::shared_ptr<teka::server::driving_profile_selection::DrivingProfileSelection> GetDrivingProfileSelection()
        const;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModes> GetDrivingProfileSelectionDrivingModes()
        const;
    std::shared_ptr<teka::server::driving_profile_selection::Notifications> GetDrivingProfileSelectionNotifications()
        const;
    void Add(const std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject>& element);
    void Add(const std::shared_ptr<teka::server::driving_profile_selection::NotificationObject>& element);
    void Remove(const std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject>& element);
    void Remove(const std::shared_ptr<teka::server::driving_profile_selection::NotificationObject>& element);

private:
    std::shared_ptr<teka::server::driving_profile_selection::DrivingProfileSelection> m_Service;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModes> m_DrivingModes;
    std::shared_ptr<teka::server::driving_profile_selection::Notifications> m_Notifications;
};

namespace driving_profile_selection_s2t_service {

class DrivingProfileSelectionService final : public PduReceiver {
public:
    DrivingProfileSelectionService(const std::string& name, const std::string& confPath);
    ~DrivingProfileSelectionService() override;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) override;

    // Test access.
    const std::shared_ptr<DrivingProfileSelectionServer>& GetServer() const noexcept { return m_Server; }
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> GetCurrentMode() const {
        return m_CurrentMode;
    }
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> GetSecondary() const {
        return m_Secondary;
    }

private:
    void initObjects();
    void Sample();

    // Touched by OnPduReceived (serialised by the dispatcher), the pass and the destructor only.
    bool m_Initialized = false;
    ara::log::Logger& m_Logger;
    std::shared_ptr<DrivingProfileSelectionServer> m_Server;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> m_CurrentMode;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModeObject> m_LiveTipMode;
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> m_Primary;
    std::shared_ptr<teka::server::driving_profile_selection::NotificationObject> m_Secondary;
    teka::server::lifecycle::SampledPdu m_Sampling;  // PDU 70, every 1000 ms
    // Caches of signals 660, 663, 661, 662 and their seen flags (stack mutex).
    std::uint8_t m_Cache660 = 0, m_Cache663 = 0, m_Cache661 = 0, m_Cache662 = 0;
    bool m_Seen[4] = {};
    std::map<unsigned char, std::string> m_ModeTable660;
    std::map<unsigned char, std::string> m_ModeTable663;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    std::string m_Name;
};

}  // namespace driving_profile_selection_s2t_service

#endif
