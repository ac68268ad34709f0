#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

namespace teka::server::driving_profile_selection {

namespace {

#define TSRO_DPS_MODES                                                                                            \
    "reserved", "comfort", "auto_normal", "dynamic_sport", "offroad_vintrax", "efficiency", "race", "individual", \
        "range", "lift", "offroad_level_2", "offroad_level_3", "offroad_level_4", "offroad_level_5",              \
        "offroad_level_6", "hybrid_sport", "torque_vectoring", "racetrack", "adaptive", "traction"

constexpr const char* kModes[] = {TSRO_DPS_MODES};

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_DPS_DRIVING_MODES                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                   \
    R"(DrivingProfileSelection.drivingModes","parameters":{}}},"element":{"get":{"description":"read a single )" \
    R"(element from DrivingProfileSelection.drivingModes","parameters":{}}}},"description":"The resource )"      \
    R"(drivingModes contains information regarding the currently set driving modes in the driving profile )"     \
    R"(selection master.","model":{"resource":"DrivingProfileSelection.drivingModes",)"                          \
    R"("name":"drivingModeObject","properties":{"id":{"description":"uuid of the specific element from the )"    \
    R"(resource drivingModes","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"      \
    R"(element from the resource drivingModes","type":"string","format":"uri"},"name":{"description":"Name of )" \
    R"(the specific element from the resource drivingModes","type":"string"},"type":{"description":"The )"       \
    R"(driving profile selection participant that is asked to adapt a profile: CurrentDrivingProfile for the )"  \
    R"(profile selected by the driver, TargetProfileLiveTip for the target profile of the live tip",)"           \
    R"("type":"string","enum":["CurrentDrivingProfile","TargetProfileLiveTip"]},)"                               \
    R"("value":{"description":"CurrentDrivingProfile: the profile currently selected by the driver; )"           \
    R"(TargetProfileLiveTip: the target profile requested by the driving profile selection, the live tip does )" \
    R"(not use the full range; a raw value outside the table leaves the value unchanged","type":"string",)"      \
    R"("enum":["reserved","comfort","auto_normal","dynamic_sport","offroad_vintrax","efficiency","race",)"       \
    R"("individual","range","lift","offroad_level_2","offroad_level_3","offroad_level_4","offroad_level_5",)"    \
    R"("offroad_level_6","hybrid_sport","torque_vectoring","racetrack","adaptive","traction"]}}},)"              \
    R"("systemTriggeredEvents":["element","resource"]})"

#define TSRO_DPS_NOTIFICATIONS                                                                                    \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                    \
    R"(DrivingProfileSelection.notifications","parameters":{}}},"element":{"get":{"description":"read a single )" \
    R"(element from DrivingProfileSelection.notifications","parameters":{}}}},"description":"This resource is )"  \
    R"(modeled according to a pattern agreed between communication server and driver notification handler. Its )" \
    R"(purpose is to relay notification requests of functions, which can on communicate signal based to the )"    \
    R"(driver notification hander. This resource should only be subscribed by the driver notification handler )"  \
    R"(and contains one object per signal, which can be a trigger condition for driver notifications.",)"         \
    R"("model":{"resource":"DrivingProfileSelection.notifications","name":"notificationObject",)"                 \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource notifications",)"        \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(notifications","type":"string","format":"uri"},"name":{"description":"Name of the specific element from )" \
    R"(the resource notifications","type":"string"},"type":{"description":"Notification type, one object per )"   \
    R"(notifying signal on the bus.","type":"string","enum":["PrimaryNotifications","SecondaryNotifications"]},)" \
    R"("value":{"description":"Requested notification number, its meaning depends on the type. )"                 \
    R"(PrimaryNotifications: 0 noNotification, 1 drivingModeComfort, 2 drivingModeNormal, 3 drivingModeSport, )"  \
    R"(4 drivingModeOffroad, 5 drivingModeEco, 6 drivingModeIndividual, 7 drivingModeRace, 8 )"                   \
    R"(drivingModeEcoEcoTaster, 9 drivingModeEcoBEV, 10 eMode, 11 hybrid, 12 batteryHold, 13 batteryCharge, 14 )" \
    R"(eModeNotAvailable, 15 drivingModeEcoPlus; SecondaryNotifications: 0 noNotifcation, 1 drivingModeSnow, 2 )" \
    R"(drivingModeNormalEcoTaster, 3 drivingModeOffroadIndividualSettings, 4 drivingModeAuto, 5 )"                \
    R"(drivingModeChangeNotPossible, 6 hybridNotAvailable, 7 drivingModeEcoNotPossible, 8 )"                      \
    R"(drivingModeNormalNotPossible, 9 modusHybridNotPossible, 10 modusBatteryHoldNotPossible, 11 )"              \
    R"(modusBatteryChargeNotPossible, 12 yoxOff, 13 yox, 14 drivingModeTraction","type":"integer","minimum":0,)"  \
    R"("maximum":255}}},"systemTriggeredEvents":["element","resource"]})"

constexpr const char kServiceText[] =
    R"({"name":"DrivingProfileSelection","description":"This specification describes the DrivingProfileSelection )"
    R"(service","resources":{"drivingModes":)" TSRO_DPS_DRIVING_MODES R"(,"notifications":)" TSRO_DPS_NOTIFICATIONS
    "}}";
constexpr const char kDrivingModesText[] = R"({"drivingModes":)" TSRO_DPS_DRIVING_MODES "}";
constexpr const char kNotificationsText[] = R"({"notifications":)" TSRO_DPS_NOTIFICATIONS "}";

#undef TSRO_DPS_DRIVING_MODES
#undef TSRO_DPS_NOTIFICATIONS

}  // namespace

const char* DrivingProfileSelectionServiceSpec() { return kServiceText; }
const char* DrivingModesSpec() { return kDrivingModesText; }
const char* NotificationsSpec() { return kNotificationsText; }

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
bool DrivingModeObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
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
    SetSpec(detail::Spec(kServiceText));
}

DrivingModes::DrivingModes()
    : ServerResource(ara::rest::Uuid::MakeV5("/DrivingProfileSelection/drivingModes"),
                     detail::MakeUri("/DrivingProfileSelection/drivingModes"), "drivingModes") {
    SetFieldValue<ara::rest::ogm::String>("description",
                                          "The resource drivingModes contains information regarding the currently "
                                          "set driving modes in the driving profile selection master.",
                                          false);
    SetSpec(detail::Spec(kDrivingModesText));
    SetPreGetCallback(&detail::AcceptGet);
}
std::shared_ptr<teka::ServerElement> DrivingModes::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                               std::string name) {
    return DrivingModeObject::Make(std::move(name), uuid, uri);
}

Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/DrivingProfileSelection/notifications"),
                     detail::MakeUri("/DrivingProfileSelection/notifications"), "notifications") {
    SetFieldValue<ara::rest::ogm::String>(
        "description",
        "This resource is modeled according to a pattern agreed between communication server and driver "
        "notification handler. Its purpose is to relay notification requests of functions, which can on "
        "communicate signal based to the driver notification hander. This resource should only be subscribed by "
        "the driver notification handler and contains one object per signal, which can be a trigger condition for "
        "driver notifications.",
        false);
    SetSpec(detail::Spec(kNotificationsText));
    SetPreGetCallback(&detail::AcceptGet);
}
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                std::string name) {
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

namespace {
using teka::server::detail::MakeNode;
constexpr const char* kNoNode = "No memory for a DrivingProfileSelection node";
}  // namespace

void DrivingProfileSelectionServer::InitServices() {
    m_Service = MakeNode<dps::DrivingProfileSelection>(kNoNode);
    // The service node is added after each resource; the last Add carries the complete tree.
    m_DrivingModes = MakeNode<dps::DrivingModes>(kNoNode);
    m_Service->Add(m_DrivingModes);
    teka::Server::Add(m_Service);
    m_Notifications = MakeNode<dps::Notifications>(kNoNode);
    m_Service->Add(m_Notifications);
    teka::Server::Add(m_Service);
}

std::shared_ptr<dps::DrivingProfileSelection> DrivingProfileSelectionServer::GetDrivingProfileSelection() const {
    return m_Service;
}
std::shared_ptr<dps::DrivingModes> DrivingProfileSelectionServer::GetDrivingProfileSelectionDrivingModes() const {
    return m_DrivingModes;
}
std::shared_ptr<dps::Notifications> DrivingProfileSelectionServer::GetDrivingProfileSelectionNotifications() const {
    return m_Notifications;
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

namespace lifecycle = teka::server::lifecycle;

namespace {
constexpr PduIdType kPdu = 70;
using lifecycle::kOtherPdu;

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
      m_Sampling([this] { Sample(); }, 1000, "OnPduReceived() AsrAbstraction::UdTuPdu_FPA_1"),
      m_ModeTable660(ModeTable()),
      m_ModeTable663(ModeTable()),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the DrivingProfileSelection server");
    m_Server->InitServices();
    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetDrivingProfileSelection(),
                                "0.3.1", *m_Monitoring, m_Name);
}

DrivingProfileSelectionService::~DrivingProfileSelectionService() {
    lifecycle::WithdrawTekaService(m_Logger, __PRETTY_FUNCTION__, m_Server.get(), *m_Monitoring, m_Name, m_Sampling);
}

std::unordered_set<PduIdType> DrivingProfileSelectionService::GetRxPdus() { return {kPdu}; }

void DrivingProfileSelectionService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (!timeout) {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialized) initObjects();
        if (id != kPdu || !m_Sampling.Start()) m_Logger.LogDebug() << kOtherPdu;
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (id != kPdu || !m_Sampling.IsRunning()) {
        m_Logger.LogDebug() << kOtherPdu;
    } else {
        m_Logger.LogInfo() << "Inside Timeout for UdTuPdu_FPA_1";
        m_Sampling.Stop();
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
    lifecycle::ReportPduProcessingTime(*m_Monitoring, start);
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
        m_Logger.LogError() << "Domain Error in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (const std::system_error& e) {
        m_Logger.LogError() << "System Error in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (const std::exception& e) {
        m_Logger.LogError() << "Exception in"
                            << "initObjects"
                            << ": " << e.what();
    } catch (...) {
        m_Logger.LogError() << "Failed to run"
                            << "initObjects";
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
            commit[2] =
                SetSignalValue(661, *m_Primary, m_Cache661, &dps::NotificationObject::SetValue, m_Seen[2], m_Logger);
        }
        if (m_Secondary) {
            commit[3] =
                SetSignalValue(662, *m_Secondary, m_Cache662, &dps::NotificationObject::SetValue, m_Seen[3], m_Logger);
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
