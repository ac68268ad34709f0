#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

namespace teka::server::driving_profile_selection {

namespace {

#define TSRO_DPS_MODES                                                                                             \
    "reserved", "comfort", "auto_normal", "dynamic_sport", "offroad_vintrax", "efficiency", "race", "individual", \
        "range", "lift", "offroad_level_2", "offroad_level_3", "offroad_level_4", "offroad_level_5",                \
        "offroad_level_6", "hybrid_sport", "torque_vectoring", "racetrack", "adaptive", "traction"

constexpr const char* kModes[] = {TSRO_DPS_MODES};

constexpr const char* kServiceSpec =
    R"({"name":"DrivingProfileSelection","description":"This specification describes the DrivingProfileSelection service",)"
    R"("version":"0.3.1","resources":["drivingModes","notifications"]})";

constexpr const char* kDrivingModesSpec =
    R"({"drivingModes":{"endpoints":{"resource":{"get":{"description":"read all elements in DrivingProfileSelection.drivingModes","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from DrivingProfileSelection.drivingModes","parameters":{}}}},)"
    R"("description":"Driving profiles of the driver and of the live tip",)"
    R"("model":{"resource":"DrivingProfileSelection.drivingModes","name":"drivingModeObject","properties":{)"
    R"("id":{"type":"string","format":"uuid"},"uri":{"type":"string","format":"uri"},"name":{"type":"string"},)"
    R"("type":{"type":"string","enum":["CurrentDrivingProfile","TargetProfileLiveTip"],"description":"the driving profile selection participant asked to adapt a profile"},)"
    R"("value":{"type":"string","enum":["reserved","comfort","auto_normal","dynamic_sport","offroad_vintrax","efficiency","race","individual","range","lift",)"
    R"("offroad_level_2","offroad_level_3","offroad_level_4","offroad_level_5","offroad_level_6","hybrid_sport","torque_vectoring","racetrack","adaptive","traction"],)"
    R"("description":"the current profile (selected by the driver) or the target profile requested by the driving profile selection"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

constexpr const char* kNotificationsSpec =
    R"({"notifications":{"endpoints":{"resource":{"get":{"description":"read all elements in DrivingProfileSelection.notifications","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from DrivingProfileSelection.notifications","parameters":{}}}},)"
    R"("description":"Driver notifications of the driving profile selection",)"
    R"("model":{"resource":"DrivingProfileSelection.notifications","name":"notificationObject","properties":{)"
    R"("id":{"type":"string","format":"uuid"},"uri":{"type":"string","format":"uri"},"name":{"type":"string"},)"
    R"("type":{"type":"string","enum":["PrimaryNotifications","SecondaryNotifications"],"description":"notification type"},)"
    R"("value":{"type":"integer","minimum":0,"maximum":255,"description":"requested notification number"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

}  // namespace

DrivingModeObject::DrivingModeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedType(detail::MakeList({"CurrentDrivingProfile", "TargetProfileLiveTip"})),
      m_AllowedValue(detail::MakeList({TSRO_DPS_MODES})) {
    SetPreGetCallback(&detail::AcceptGet);
}
DrivingModeObject::~DrivingModeObject() = default;
std::shared_ptr<DrivingModeObject> DrivingModeObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                           const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<DrivingModeObject>(
        detail::ElementUri(uri, "/DrivingProfileSelection/drivingModes/", uuid), uuid, std::move(name));
}
bool DrivingModeObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
bool DrivingModeObject::SetValue(const std::string& value) {
    return detail::SetText(*this, "value", value, m_AllowedValue);
}
void DrivingModeObject::RemoveValue() { detail::Remove(*this, "value"); }

NotificationObject::NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedType(detail::MakeList({"PrimaryNotifications", "SecondaryNotifications"})) {
    SetPreGetCallback(&detail::AcceptGet);
}
NotificationObject::~NotificationObject() = default;
std::shared_ptr<NotificationObject> NotificationObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<NotificationObject>(
        detail::ElementUri(uri, "/DrivingProfileSelection/notifications/", uuid), uuid, std::move(name));
}
bool NotificationObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
bool NotificationObject::SetValue(long value) { return detail::SetInt(*this, "value", value, 0, 255); }
void NotificationObject::RemoveValue() { detail::Remove(*this, "value"); }

DrivingProfileSelection::DrivingProfileSelection()
    : ServerService(ara::rest::Uuid(), detail::MakeUri("/DrivingProfileSelection"), "DrivingProfileSelection") {
    SetFieldValue<ara::rest::ogm::String>("description",
                                          "This specification describes the DrivingProfileSelection service", false);
    SetSpec(detail::Spec(kServiceSpec));
}

DrivingModes::DrivingModes()
    : ServerResource(ara::rest::Uuid::MakeV5("/DrivingProfileSelection/drivingModes"),
                     detail::MakeUri("/DrivingProfileSelection/drivingModes"), "drivingModes") {
    SetFieldValue<ara::rest::ogm::String>("description", "Driving profiles of the driver and of the live tip", false);
    SetSpec(detail::Spec(kDrivingModesSpec));
    SetPreGetCallback(&detail::AcceptGet);
}
std::shared_ptr<teka::ServerElement> DrivingModes::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                               std::string name) {
    return DrivingModeObject::Make(std::move(name), uuid, uri);
}

Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/DrivingProfileSelection/notifications"),
                     detail::MakeUri("/DrivingProfileSelection/notifications"), "notifications") {
    SetFieldValue<ara::rest::ogm::String>("description", "Driver notifications of the driving profile selection",
                                          false);
    SetSpec(detail::Spec(kNotificationsSpec));
    SetPreGetCallback(&detail::AcceptGet);
}
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid,
                                                                const ara::rest::Uri& uri, std::string name) {
    return NotificationObject::Make(std::move(name), uuid, uri);
}

}  // namespace teka::server::driving_profile_selection

namespace dps = teka::server::driving_profile_selection;

DrivingProfileSelectionServer::DrivingProfileSelectionServer(const std::string& name,
                                                             const std::string& configurationPath)
    : teka::Server(name, configurationPath) {}

DrivingProfileSelectionServer::~DrivingProfileSelectionServer() {
    m_Notifications.reset();
    m_DrivingModes.reset();
    m_Service.reset();
}

void DrivingProfileSelectionServer::InitServices() {
    auto service = ara::rest::MakeSharedPointer<dps::DrivingProfileSelection>();
    auto modes = ara::rest::MakeSharedPointer<dps::DrivingModes>();
    auto notifications = ara::rest::MakeSharedPointer<dps::Notifications>();
    if (!service || !modes || !notifications) throw std::runtime_error("No memory for the DrivingProfileSelection nodes");
    service->Add(modes);
    service->Add(notifications);
    teka::Server::Add(service);
    m_Service = std::move(service);
    m_DrivingModes = std::move(modes);
    m_Notifications = std::move(notifications);
}

std::shared_ptr<dps::DrivingProfileSelection> DrivingProfileSelectionServer::GetDrivingProfileSelection() const {
    return m_Service;
}
void DrivingProfileSelectionServer::Add(const std::shared_ptr<dps::DrivingModeObject>& e) { m_DrivingModes->Add(e); }
void DrivingProfileSelectionServer::Add(const std::shared_ptr<dps::NotificationObject>& e) { m_Notifications->Add(e); }
void DrivingProfileSelectionServer::Remove(const std::shared_ptr<dps::DrivingModeObject>& e) {
    m_DrivingModes->Remove(e->GetUuid());
}
void DrivingProfileSelectionServer::Remove(const std::shared_ptr<dps::NotificationObject>& e) {
    m_Notifications->Remove(e->GetUuid());
}

namespace driving_profile_selection_s2t_service {

namespace {
constexpr PduIdType kPdu = 70;
constexpr const char* kOtherPdu = "Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall";

std::map<unsigned char, std::string> ModeTable() {
    std::map<unsigned char, std::string> table;
    unsigned char key = 0;
    for (const char* text : dps::kModes) table.emplace(key++, text);
    return table;
}
}  // namespace

DrivingProfileSelectionService::DrivingProfileSelectionService(const std::string& name, const std::string& confPath)
    : m_Logger(ara::log::CreateLogger("DPS", "DrivingProfileSelection Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<DrivingProfileSelectionServer>(name, confPath)),
      m_ModeTable660(ModeTable()),
      m_ModeTable663(ModeTable()),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the DrivingProfileSelection server");
    m_Server->InitServices();
    m_Logger.LogVerbose() << "Entry point:" << __PRETTY_FUNCTION__;
    m_Server->GetDrivingProfileSelection()->AddVersion("0.3.1");
    m_Monitoring->registerService(m_Name);
    m_Server->Start(false);
    m_Monitoring->updateServiceOffered(m_Name);
    m_Logger.LogInfo() << "TeKa service successfully offered";
    m_Logger.LogVerbose() << "End point:" << __PRETTY_FUNCTION__;
}

DrivingProfileSelectionService::~DrivingProfileSelectionService() {
    m_Logger.LogVerbose() << "Entry point:" << __PRETTY_FUNCTION__;
    // A pass in flight finishes before anything it uses goes away.
    if (m_PeriodicCall) m_PeriodicCall->Stop();
    if (m_Server) m_Server->Stop(true);
    m_Monitoring->updateServiceDestroyed(m_Name);
    m_Logger.LogInfo() << "TeKa service successfully stopped";
    m_Logger.LogVerbose() << "End point:" << __PRETTY_FUNCTION__;
    m_PeriodicCall.reset();
}

std::unordered_set<PduIdType> DrivingProfileSelectionService::GetRxPdus() { return {kPdu}; }

void DrivingProfileSelectionService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (!timeout) {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialized) initObjects();
        if (id != kPdu || m_SamplingRunning) {
            m_Logger.LogDebug() << kOtherPdu;
        } else {
            if (!m_PeriodicCall) {
                m_PeriodicCall = std::make_unique<perfect_timing::PeriodicCall>(
                    [this] { Sample(); }, m_SamplingPeriodMs, "OnPduReceived() AsrAbstraction::UdTuPdu_FPA_1");
            }
            m_PeriodicCall->Start();
            m_SamplingRunning = true;
        }
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (id != kPdu || !m_SamplingRunning) {
        m_Logger.LogDebug() << kOtherPdu;
    } else {
        m_Logger.LogInfo() << "Inside Timeout for UdTuPdu_FPA_1";
        m_PeriodicCall->Stop();
        m_SamplingRunning = false;
        auto begin = [](const auto& element) { return element ? element->BeginTransaction(false) : nullptr; };
        std::shared_ptr<teka::Transaction> transactions[] = {begin(m_CurrentMode), begin(m_LiveTipMode),
                                                             begin(m_Primary), begin(m_Secondary)};
        for (bool& seen : m_Seen) seen = false;
        // An element that initObjects could not create is skipped.
        for (const auto& mode : {m_CurrentMode, m_LiveTipMode}) {
            if (mode) mode->RemoveValue();
        }
        for (const auto& notification : {m_Primary, m_Secondary}) {
            if (notification) notification->RemoveValue();
        }
        for (const auto& mode : {m_CurrentMode, m_LiveTipMode}) {
            if (mode) m_Server->Remove(mode);
        }
        for (const auto& notification : {m_Primary, m_Secondary}) {
            if (notification) m_Server->Remove(notification);
        }
        for (const auto& transaction : transactions) {
            if (transaction) transaction->Commit();
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const unsigned long ms =
        static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000);
    m_Monitoring->updatePDUProcessingTime(ms);
}

void DrivingProfileSelectionService::initObjects() {
    m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
    const auto empty = teka::server::detail::EmptyUri();
    try {
        if (!m_CurrentMode) {
            m_CurrentMode = dps::DrivingModeObject::Make("DrivingModeObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_CurrentMode) m_CurrentMode->SetType("CurrentDrivingProfile");
        }
        if (!m_LiveTipMode) {
            m_LiveTipMode = dps::DrivingModeObject::Make("DrivingModeObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_LiveTipMode) m_LiveTipMode->SetType("TargetProfileLiveTip");
        }
        if (!m_Primary) {
            m_Primary = dps::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_Primary) m_Primary->SetType("PrimaryNotifications");
        }
        if (!m_Secondary) {
            m_Secondary = dps::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_Secondary) m_Secondary->SetType("SecondaryNotifications");
        }
    } catch (const std::domain_error& e) {
        m_Logger.LogError() << "Domain Error in" << "initObjects" << ": " << e.what();
    } catch (const std::system_error& e) {
        m_Logger.LogError() << "System Error in" << "initObjects" << ": " << e.what();
    } catch (const std::exception& e) {
        m_Logger.LogError() << "Exception in" << "initObjects" << ": " << e.what();
    } catch (...) {
        m_Logger.LogError() << "Failed to run" << "initObjects";
    }
    m_Initialized = true;
}

void DrivingProfileSelectionService::Sample() {
    using namespace helper_classes::teka_helpers::server;
    auto begin = [](const auto& element) { return element ? element->BeginTransaction(false) : nullptr; };
    std::shared_ptr<teka::Transaction> transactions[] = {begin(m_CurrentMode), begin(m_LiveTipMode), begin(m_Primary),
                                                         begin(m_Secondary)};
    bool commit[4] = {};
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (m_CurrentMode) {
            commit[0] = SetMappedSignalValue(660, *m_CurrentMode, m_Cache660, &dps::DrivingModeObject::SetValue,
                                             m_Seen[0], m_ModeTable660, m_Logger);
        }
        if (m_LiveTipMode) {
            commit[1] = SetMappedSignalValue(663, *m_LiveTipMode, m_Cache663, &dps::DrivingModeObject::SetValue,
                                             m_Seen[1], m_ModeTable663, m_Logger);
        }
        if (m_Primary) {
            commit[2] = SetSignalValue(661, *m_Primary, m_Cache661, &dps::NotificationObject::SetValue, m_Seen[2],
                                       m_Logger);
        }
        if (m_Secondary) {
            commit[3] = SetSignalValue(662, *m_Secondary, m_Cache662, &dps::NotificationObject::SetValue, m_Seen[3],
                                       m_Logger);
        }
    }
    auto add = [this](const auto& element) {
        if (element && element->IsNew()) {
            m_Server->Add(element);
            m_Logger.LogInfo() << "Added [" << teka::server::detail::TextOf(*element, "type")
                               << "] object to TeKa service";
        }
    };
    add(m_CurrentMode);
    add(m_LiveTipMode);
    add(m_Primary);
    add(m_Secondary);
    for (std::size_t i = 0; i < 4; ++i) {
        if (transactions[i] && commit[i]) transactions[i]->Commit();
    }
}

}  // namespace driving_profile_selection_s2t_service
