#include "services/rest/powertrain/powertrain_service.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

namespace teka::server::powertrain {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_PT_DISPLAY_VALUES                                                                                    \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.displayValues",)"          \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.displayValues",)" \
    R"("parameters":{}}}},"description":"PowerTrain.displayValues contains information )"                         \
    R"(of the current powertrain settings specifically provided for display purposes. ",)"                        \
    R"("model":{"resource":"Powertrain.displayValues","name":"displayValueObject",)"                              \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource displayValues",)"        \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(displayValues","type":"string","format":"uri"},)"                                                          \
    R"("name":{"description":"Name of the specific element from the resource displayValues","type":"string"},)"   \
    R"("elementId":{"description":"Identifies the settings object of )"                                           \
    R"(the powertrain display values; there is exactly one such object","type":"integer","minimum":1,)"           \
    R"("maximum":1},"gearShiftPosition":{"description":"Position of the gear lever )"                             \
    R"(that is to be shown to the driver in the instrument cluster and the head unit","type":"string",)"          \
    R"("enum":["intermediateNoPosition","position_P","position_R","position_N","position_D","position_S",)"       \
    R"("position_M_Tippfunction","shortTime_M","position_E","position_MS","position_S_Plus","position_MS_Plus",)" \
    R"("position_Offroad","position_B"]},"isShiftLockActive":{"description":"True: the gear shifter interlock )"  \
    R"(is active","type":"boolean"},"isPowertrainActive":{"description":"True: the powertrain is )"               \
    R"(ready to drive, false: it is not ready.","type":"boolean"},)"                                              \
    R"("recuperationLevel":{"description":"Drag recuperation level of )"                                          \
    R"(the electric drive that is to be displayed","type":"string","enum":["noNotification",)"                    \
    R"("recuperationLevel_1","recuperationLevel_2","recuperationLevel_3","recuperationLevel_4",)"                 \
    R"("recuperationLevel_5","recuperationLevel_auto","init"]}}},"systemTriggeredEvents":["element",)"            \
    R"("resource"]})"

#define TSRO_PT_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.notifications",)"          \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.notifications",)" \
    R"("parameters":{}}}},"description":"This ressource is subscribed by the driver notifcation )"                \
    R"(handler and contains one object per signal which can be a trigger )"                                       \
    R"(condition for powertrain related notifications.","model":{"resource":"Powertrain.notifications",)"         \
    R"("name":"notificationObject","properties":{"id":{"description":"uuid of the specific element )"             \
    R"(from the resource notifications","type":"string","format":"uuid"},)"                                       \
    R"("uri":{"description":"uri of the specific element from the resource notifications","type":"string",)"      \
    R"("format":"uri"},"name":{"description":"Name of the specific element from the resource notifications",)"    \
    R"("type":"string"},"type":{"description":"Notification type, one object per notifying signal.",)"            \
    R"("type":"string","enum":["PowertrainError","PowerTrainActivation","PowertrainGearLeverWBAText"]},)"         \
    R"("value":{"description":"Requested notification number, its meaning )"                                      \
    R"(depends on the type. PowertrainError: 0 EPCL_aus_kein_Text, 1 )"                                           \
    R"(EPCL_gelb_Stoerung, 2 EPCL_gelb_Leistungsbeschraenkung, 3 EPCL_rot_Fzg_sicher_abstellen; )"                \
    R"(PowerTrainActivation: 0 keine_Anzeige, 1 Ladestecker_nicht_fahrbereit, )"                                  \
    R"(2 erneute_Aktivierung_erforderlich, 3 Warten_Antrieb_wird_aktiviert, )"                                    \
    R"(4 zum_Fahren_Bremse_und_Fahrstufe, 15 Init; PowertrainGearLeverWBAText: )"                                 \
    R"(0 keine_Anzeige, 1 zum_Einlegen_einer_Fahrstufe_Fussbremse_betaetigen__ShiftLock_Information",)"           \
    R"("type":"integer","minimum":0,"maximum":255}}},"systemTriggeredEvents":["element","resource"]})"

#define TSRO_PT_STATUS                                                                                            \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.status",)"                 \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.status",)"        \
    R"("parameters":{}}}},"description":"PowerTrain.status contains information of the )"                         \
    R"(current powertrain status.","model":{"resource":"Powertrain.status","name":"statusObject",)"               \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource status",)"               \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(status","type":"string","format":"uri"},"name":{"description":"Name of the specific element from the )"    \
    R"(resource status","type":"string"},"elementId":{"description":"Identifies the powertrain status object.",)" \
    R"("type":"integer","minimum":1,"maximum":1},)"                                                               \
    R"("gearShiftPositionTarget":{"description":"Gear lever position","type":"string","enum":["intermediate",)"   \
    R"("init","position_P","position_R","position_N","position_D","position_S","efficiency","tipp_in_S",)"        \
    R"("tipp_in_D","error"]},"isKickDown":{"description":"True when the driver performed a kick-down",)"          \
    R"("type":"boolean"},"powertrainAndPropulsionState":{"description":"Powertrain and propulsion state",)"       \
    R"("type":"string","enum":["powertrainInactiveAndPropulsionInactive",)"                                       \
    R"("powertrainActiveAndPropulsionInactive","powertrainActiveAndPropulsionActive"]}}},)"                       \
    R"("systemTriggeredEvents":["element","resource"]})"

constexpr const char kServiceText[] =
    R"({"name":"Powertrain","description":"This specification describes the Powertrain service","resources":{)"
    R"("displayValues":)" TSRO_PT_DISPLAY_VALUES R"(,"notifications":)" TSRO_PT_NOTIFICATIONS
    R"(,"status":)" TSRO_PT_STATUS "}}";
constexpr const char kDisplayValuesText[] = R"({"displayValues":)" TSRO_PT_DISPLAY_VALUES "}";
constexpr const char kNotificationsText[] = R"({"notifications":)" TSRO_PT_NOTIFICATIONS "}";
constexpr const char kStatusText[] = R"({"status":)" TSRO_PT_STATUS "}";

#undef TSRO_PT_DISPLAY_VALUES
#undef TSRO_PT_NOTIFICATIONS
#undef TSRO_PT_STATUS

#define TSRO_PT_GEAR_SHIFT_POSITIONS                                                                                  \
    "intermediateNoPosition", "position_P", "position_R", "position_N", "position_D", "position_S",                   \
        "position_M_Tippfunction", "shortTime_M", "position_E", "position_MS", "position_S_Plus", "position_MS_Plus", \
        "position_Offroad", "position_B"
#define TSRO_PT_RECUPERATION_LEVELS                                                                               \
    "noNotification", "recuperationLevel_1", "recuperationLevel_2", "recuperationLevel_3", "recuperationLevel_4", \
        "recuperationLevel_5", "recuperationLevel_auto", "init"
#define TSRO_PT_GEAR_SHIFT_POSITION_TARGETS                                                                     \
    "intermediate", "init", "position_P", "position_R", "position_N", "position_D", "position_S", "efficiency", \
        "tipp_in_S", "tipp_in_D", "error"
#define TSRO_PT_PROPULSION_STATES                                                       \
    "powertrainInactiveAndPropulsionInactive", "powertrainActiveAndPropulsionInactive", \
        "powertrainActiveAndPropulsionActive"

bool SetBool(BaseXObject& element, const char* name, bool value) {
    bool force = false;
    if (!element.HasField(name)) {
        element.AddField<ara::rest::ogm::Bool>(name);
        force = true;
    }
    return element.SetFieldValue<ara::rest::ogm::Bool>(name, value, force);
}

}  // namespace

const char* PowertrainServiceSpec() { return kServiceText; }
const char* DisplayValuesSpec() { return kDisplayValuesText; }
const char* NotificationsSpec() { return kNotificationsText; }
const char* StatusSpec() { return kStatusText; }

DisplayValueObject::DisplayValueObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedRecuperationLevel(detail::MakeList({TSRO_PT_RECUPERATION_LEVELS})),
      m_AllowedGearShiftPosition(detail::MakeList({TSRO_PT_GEAR_SHIFT_POSITIONS})) {
    SetPreGetCallback(&detail::AcceptGet);
}
DisplayValueObject::~DisplayValueObject() = default;
std::shared_ptr<DisplayValueObject> DisplayValueObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<DisplayValueObject>(detail::ElementUri(uri, "/Powertrain/displayValues/", uuid),
                                                            uuid, std::move(name));
}
bool DisplayValueObject::SetGearShiftPosition(const std::string& value) {
    return detail::SetText(*this, "gearShiftPosition", value, m_AllowedGearShiftPosition);
}
bool DisplayValueObject::SetRecuperationLevel(const std::string& value) {
    return detail::SetText(*this, "recuperationLevel", value, m_AllowedRecuperationLevel);
}
bool DisplayValueObject::SetIsShiftLockActive(bool value) { return SetBool(*this, "isShiftLockActive", value); }
bool DisplayValueObject::SetIsPowertrainActive(bool value) { return SetBool(*this, "isPowertrainActive", value); }

StatusObject::StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedPowertrainAndPropulsionState(detail::MakeList({TSRO_PT_PROPULSION_STATES})),
      m_AllowedGearShiftPositionTarget(detail::MakeList({TSRO_PT_GEAR_SHIFT_POSITION_TARGETS})) {
    SetPreGetCallback(&detail::AcceptGet);
}
StatusObject::~StatusObject() = default;
std::shared_ptr<StatusObject> StatusObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                 const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<StatusObject>(detail::ElementUri(uri, "/Powertrain/status/", uuid), uuid,
                                                      std::move(name));
}
bool StatusObject::SetGearShiftPositionTarget(const std::string& value) {
    return detail::SetText(*this, "gearShiftPositionTarget", value, m_AllowedGearShiftPositionTarget);
}
bool StatusObject::SetPowertrainAndPropulsionState(const std::string& value) {
    return detail::SetText(*this, "powertrainAndPropulsionState", value, m_AllowedPowertrainAndPropulsionState);
}
bool StatusObject::SetIsKickDown(bool value) { return SetBool(*this, "isKickDown", value); }

#undef TSRO_PT_GEAR_SHIFT_POSITIONS
#undef TSRO_PT_RECUPERATION_LEVELS
#undef TSRO_PT_GEAR_SHIFT_POSITION_TARGETS
#undef TSRO_PT_PROPULSION_STATES

NotificationObject::NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedType(detail::MakeList({"PowertrainGearLeverWBAText", "PowerTrainActivation", "PowertrainError"})) {
    SetPreGetCallback(&detail::AcceptGet);
}
NotificationObject::~NotificationObject() = default;
std::shared_ptr<NotificationObject> NotificationObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<NotificationObject>(detail::ElementUri(uri, "/Powertrain/notifications/", uuid),
                                                            uuid, std::move(name));
}
bool NotificationObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
bool NotificationObject::SetValue(long value) { return detail::SetInt(*this, "value", value, 0, 255); }
void NotificationObject::RemoveValue() { detail::Remove(*this, "value"); }
std::string NotificationObject::GetType() const { return detail::TextOf(*this, "type"); }

Powertrain::Powertrain() : ServerService(ara::rest::Uuid(), detail::MakeUri("/Powertrain"), "Powertrain") {
    SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the Powertrain service", false);
    SetSpec(detail::Spec(kServiceText));
}
Powertrain::~Powertrain() = default;

DisplayValues::DisplayValues()
    : ServerResource(ara::rest::Uuid::MakeV5("/Powertrain/displayValues"), detail::MakeUri("/Powertrain/displayValues"),
                     "displayValues") {
    // The node's own description has no trailing blank, unlike the one in the JSON texts.
    SetFieldValue<ara::rest::ogm::String>("description",
                                          "PowerTrain.displayValues contains information of the current powertrain "
                                          "settings specifically provided for display purposes.",
                                          false);
    SetSpec(detail::Spec(kDisplayValuesText));
    SetPreGetCallback(&detail::AcceptGet);
}
DisplayValues::~DisplayValues() = default;
std::shared_ptr<teka::ServerElement> DisplayValues::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                std::string name) {
    return DisplayValueObject::Make(std::move(name), uuid, uri);
}

Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/Powertrain/notifications"), detail::MakeUri("/Powertrain/notifications"),
                     "notifications") {
    SetFieldValue<ara::rest::ogm::String>("description",
                                          "This ressource is subscribed by the driver notifcation handler and contains "
                                          "one object per signal which can be a trigger condition for powertrain "
                                          "related notifications.",
                                          false);
    SetSpec(detail::Spec(kNotificationsText));
    SetPreGetCallback(&detail::AcceptGet);
}
Notifications::~Notifications() = default;
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                std::string name) {
    return NotificationObject::Make(std::move(name), uuid, uri);
}

Status::Status()
    : ServerResource(ara::rest::Uuid::MakeV5("/Powertrain/status"), detail::MakeUri("/Powertrain/status"), "status") {
    SetFieldValue<ara::rest::ogm::String>(
        "description", "PowerTrain.status contains information of the current powertrain status.", false);
    SetSpec(detail::Spec(kStatusText));
    SetPreGetCallback(&detail::AcceptGet);
}
Status::~Status() = default;
std::shared_ptr<teka::ServerElement> Status::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                         std::string name) {
    return StatusObject::Make(std::move(name), uuid, uri);
}

}  // namespace teka::server::powertrain

namespace pt = teka::server::powertrain;

PowertrainServer::PowertrainServer(const std::string& name, const std::string& configurationPath)
    : teka::Server(name, configurationPath) {}

PowertrainServer::~PowertrainServer() {
    m_Status.reset();
    m_Notifications.reset();
    m_DisplayValues.reset();
    m_Powertrain.reset();
}

namespace {
using teka::server::detail::MakeNode;
constexpr const char* kNoNode = "No memory for a Powertrain node";
}  // namespace

void PowertrainServer::InitServices() {
    m_Powertrain = MakeNode<pt::Powertrain>(kNoNode);
    // The service node is added after each resource; the last Add carries the complete tree.
    m_DisplayValues = MakeNode<pt::DisplayValues>(kNoNode);
    m_Powertrain->Add(m_DisplayValues);
    teka::Server::Add(m_Powertrain);
    m_Notifications = MakeNode<pt::Notifications>(kNoNode);
    m_Powertrain->Add(m_Notifications);
    teka::Server::Add(m_Powertrain);
    m_Status = MakeNode<pt::Status>(kNoNode);
    m_Powertrain->Add(m_Status);
    teka::Server::Add(m_Powertrain);
}

std::shared_ptr<pt::Powertrain> PowertrainServer::GetPowertrain() const { return m_Powertrain; }
std::shared_ptr<pt::DisplayValues> PowertrainServer::GetPowertrainDisplayValues() const { return m_DisplayValues; }
std::shared_ptr<pt::Notifications> PowertrainServer::GetPowertrainNotifications() const { return m_Notifications; }
std::shared_ptr<pt::Status> PowertrainServer::GetPowertrainStatus() const { return m_Status; }
void PowertrainServer::Add(const std::shared_ptr<pt::DisplayValueObject>& e) { m_DisplayValues->Add(e); }
void PowertrainServer::Add(const std::shared_ptr<pt::NotificationObject>& e) { m_Notifications->Add(e); }
void PowertrainServer::Add(const std::shared_ptr<pt::StatusObject>& e) { m_Status->Add(e); }
void PowertrainServer::Remove(const std::shared_ptr<pt::DisplayValueObject>& e) {
    m_DisplayValues->Remove(e->GetUuid());
}
void PowertrainServer::Remove(const std::shared_ptr<pt::NotificationObject>& e) {
    m_Notifications->Remove(e->GetUuid());
}
void PowertrainServer::Remove(const std::shared_ptr<pt::StatusObject>& e) { m_Status->Remove(e->GetUuid()); }

namespace powertrain_s2t_service {

namespace lifecycle = teka::server::lifecycle;
using namespace helper_classes::teka_helpers::server;

namespace {

enum Pdu : std::size_t { kWba03, kMotor53, kMotor41, kMotor18, kGetriebe11, kMotor14, kMotor54 };

struct PduEntry {
    PduIdType id;
    const char* busMessage;
    std::uint32_t periodMs;
};

// In PDU order (the index is the Pdu above).
// clang-format off
constexpr PduEntry kPdus[PowertrainService::kPduCount] = {
    {43, "WBA_03",      200},
    {39, "Motor_53",    1000},
    {36, "Motor_41",    200},
    {34, "Motor_18",    1000},
    {31, "Getriebe_11", 1000},
    {33, "Motor_14",    1000},
    {40, "Motor_54",    1000},
};
// clang-format on

using lifecycle::kOtherPdu;

std::optional<std::size_t> IndexOf(PduIdType id) {
    for (std::size_t i = 0; i < PowertrainService::kPduCount; ++i) {
        if (kPdus[i].id == id) return i;
    }
    return std::nullopt;
}

std::string CallName(std::size_t pdu) {
    return std::string("OnPduReceived() AsrAbstraction::") + kPdus[pdu].busMessage;
}

bool FeedsDisplayValues(std::size_t pdu) { return pdu == kWba03 || pdu == kMotor53 || pdu == kMotor41; }
bool FeedsStatus(std::size_t pdu) { return pdu == kGetriebe11 || pdu == kMotor14 || pdu == kMotor54; }

template <typename E>
std::shared_ptr<teka::Transaction> Begin(const std::shared_ptr<E>& element) {
    return element ? element->BeginTransaction(false) : nullptr;
}

long ElementIdOf(const teka::BaseType& element) {
    return element.HasField("elementId") ? element.GetFieldValue<ara::rest::ogm::Int>("elementId") : 0L;
}

}  // namespace

PowertrainService::PowertrainService(const std::string& name, const std::string& confPath)
    : m_Logger(ara::log::CreateLogger("P", "Powertrain Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<PowertrainServer>(name, confPath)),
      m_Sampling{{[this] { Sample(kWba03); }, kPdus[kWba03].periodMs, CallName(kWba03)},
                 {[this] { Sample(kMotor53); }, kPdus[kMotor53].periodMs, CallName(kMotor53)},
                 {[this] { Sample(kMotor41); }, kPdus[kMotor41].periodMs, CallName(kMotor41)},
                 {[this] { Sample(kMotor18); }, kPdus[kMotor18].periodMs, CallName(kMotor18)},
                 {[this] { Sample(kGetriebe11); }, kPdus[kGetriebe11].periodMs, CallName(kGetriebe11)},
                 {[this] { Sample(kMotor14); }, kPdus[kMotor14].periodMs, CallName(kMotor14)},
                 {[this] { Sample(kMotor54); }, kPdus[kMotor54].periodMs, CallName(kMotor54)}},
      m_GearShiftPosition{{0, "intermediateNoPosition"},
                          {1, "position_P"},
                          {2, "position_R"},
                          {3, "position_N"},
                          {4, "position_D"},
                          {5, "position_S"},
                          {6, "position_M_Tippfunction"},
                          {7, "shortTime_M"},
                          {8, "position_E"},
                          {9, "position_MS"},
                          {10, "position_S_Plus"},
                          {11, "position_MS_Plus"},
                          {12, "position_Offroad"},
                          {13, "position_B"}},
      m_RecuperationLevel{{0, "noNotification"},         {1, "recuperationLevel_1"},
                          {2, "recuperationLevel_2"},    {3, "recuperationLevel_3"},
                          {4, "recuperationLevel_4"},    {5, "recuperationLevel_5"},
                          {6, "recuperationLevel_auto"}, {7, "init"}},
      m_GearShiftPositionTarget{{0, "intermediate"}, {1, "init"},       {5, "position_P"}, {6, "position_R"},
                                {7, "position_N"},   {8, "position_D"}, {9, "position_S"}, {10, "efficiency"},
                                {13, "tipp_in_S"},   {14, "tipp_in_D"}, {15, "error"}},
      m_PowertrainAndPropulsionState{{0, "powertrainInactiveAndPropulsionInactive"},
                                     {1, "powertrainActiveAndPropulsionInactive"},
                                     {2, "powertrainActiveAndPropulsionActive"}},
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the Powertrain server");
    m_Server->InitServices();
    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetPowertrain(), "0.2.1",
                                *m_Monitoring, m_Name);
}

PowertrainService::~PowertrainService() {
    lifecycle::WithdrawTekaService(m_Logger, __PRETTY_FUNCTION__, m_Server.get(), *m_Monitoring, m_Name,
                                   std::span<lifecycle::SampledPdu>(m_Sampling));
}

std::unordered_set<PduIdType> PowertrainService::GetRxPdus() {
    std::unordered_set<PduIdType> ids;
    for (const auto& pdu : kPdus) ids.insert(pdu.id);
    return ids;
}

void PowertrainService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::size_t> pdu = IndexOf(id);
    if (!timeout) {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialized) initObjects();
        if (pdu && m_Sampling[*pdu].Start()) {
            if (bool* timedOut = TimedOutFlag(*pdu)) *timedOut = false;
        } else {
            m_Logger.LogDebug() << kOtherPdu;
        }
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (!pdu || !m_Sampling[*pdu].IsRunning()) {
        m_Logger.LogDebug() << kOtherPdu;
    } else {
        TimeoutRemoval(*pdu);
    }
    lifecycle::ReportPduProcessingTime(*m_Monitoring, start);
}

void PowertrainService::initObjects() {
    m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
    const auto empty = teka::server::detail::EmptyUri();
    try {
        if (!m_DisplayValues) {
            m_DisplayValues = pt::DisplayValueObject::Make("DisplayValueObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_DisplayValues) teka::server::detail::SetInt(*m_DisplayValues, "elementId", 1, 1, 1);
        }
        if (!m_ErrorNotification) {
            m_ErrorNotification = pt::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_ErrorNotification) m_ErrorNotification->SetType("PowertrainError");
        }
        if (!m_GearLeverNotification) {
            m_GearLeverNotification =
                pt::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_GearLeverNotification) m_GearLeverNotification->SetType("PowertrainGearLeverWBAText");
        }
        if (!m_ActivationNotification) {
            m_ActivationNotification =
                pt::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_ActivationNotification) m_ActivationNotification->SetType("PowerTrainActivation");
        }
        if (!m_Status) {
            m_Status = pt::StatusObject::Make("StatusObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_Status) teka::server::detail::SetInt(*m_Status, "elementId", 1, 1, 1);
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

bool* PowertrainService::TimedOutFlag(std::size_t pdu) {
    switch (pdu) {
        case kWba03:
            return &m_TimedOut43;
        case kMotor53:
            return &m_TimedOut39;
        case kMotor41:
            return &m_TimedOut36;
        case kGetriebe11:
            return &m_TimedOut31;
        case kMotor14:
            return &m_TimedOut33;
        case kMotor54:
            return &m_TimedOut40;
        default:
            return nullptr;
    }
}

std::shared_ptr<pt::NotificationObject> PowertrainService::NotificationOf(std::size_t pdu) const {
    switch (pdu) {
        case kWba03:
            return m_GearLeverNotification;
        case kMotor53:
            return m_ActivationNotification;
        case kMotor18:
            return m_ErrorNotification;
        default:
            return nullptr;
    }
}

void PowertrainService::AddIfNew(const std::shared_ptr<pt::DisplayValueObject>& element) {
    if (!element || !element->IsNew()) return;
    m_Server->Add(element);
    m_Logger.LogInfo() << "Added [" << ElementIdOf(*element) << "] object to TeKa service";
}

void PowertrainService::AddIfNew(const std::shared_ptr<pt::StatusObject>& element) {
    if (!element || !element->IsNew()) return;
    m_Server->Add(element);
    m_Logger.LogInfo() << "Added [" << ElementIdOf(*element) << "] object to TeKa service";
}

void PowertrainService::AddIfNew(const std::shared_ptr<pt::NotificationObject>& element) {
    if (!element || !element->IsNew()) return;
    m_Server->Add(element);
    m_Logger.LogInfo() << "Added [" << element->GetType() << "] object to TeKa service";
}

// One pass of one PDU on the timer worker. Elements that initObjects could not create are skipped.
void PowertrainService::Sample(std::size_t pdu) {
    const std::shared_ptr<pt::DisplayValueObject> display = FeedsDisplayValues(pdu) ? m_DisplayValues : nullptr;
    const std::shared_ptr<pt::StatusObject> status = FeedsStatus(pdu) ? m_Status : nullptr;
    const std::shared_ptr<pt::NotificationObject> notification = NotificationOf(pdu);
    const std::shared_ptr<teka::Transaction> mainTransaction = display ? Begin(display) : Begin(status);
    const std::shared_ptr<teka::Transaction> notificationTransaction = Begin(notification);
    bool commitMain = false;
    bool commitNotification = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        switch (pdu) {
            case kWba03:
                if (display) {
                    commitMain |=
                        SetMappedSignalValue(322, *display, m_Cache322, &pt::DisplayValueObject::SetGearShiftPosition,
                                             m_Seen322, m_GearShiftPosition, m_Logger);
                    commitMain |= SetSignalValue(326, *display, m_Cache326,
                                                 &pt::DisplayValueObject::SetIsShiftLockActive, m_Seen326, m_Logger);
                }
                if (notification) {
                    commitNotification |= SetSignalValue(324, *notification, m_Cache324,
                                                         &pt::NotificationObject::SetValue, m_Seen324, m_Logger);
                }
                break;
            case kMotor53:
                if (display) {
                    commitMain |= SetSignalValue(286, *display, m_Cache286,
                                                 &pt::DisplayValueObject::SetIsPowertrainActive, m_Seen286, m_Logger);
                }
                if (notification) {
                    commitNotification |= SetSignalValue(287, *notification, m_Cache287,
                                                         &pt::NotificationObject::SetValue, m_Seen287, m_Logger);
                }
                break;
            case kMotor41:
                if (display) {
                    commitMain |=
                        SetMappedSignalValue(238, *display, m_Cache238, &pt::DisplayValueObject::SetRecuperationLevel,
                                             m_Seen238, m_RecuperationLevel, m_Logger);
                }
                break;
            case kMotor18:
                if (notification) {
                    commitNotification |= SetSignalValue(232, *notification, m_Cache232,
                                                         &pt::NotificationObject::SetValue, m_Seen232, m_Logger);
                }
                break;
            case kGetriebe11:
                if (status) {
                    commitMain |=
                        SetMappedSignalValue(5, *status, m_Cache5, &pt::StatusObject::SetGearShiftPositionTarget,
                                             m_Seen5, m_GearShiftPositionTarget, m_Logger);
                }
                break;
            case kMotor14:
                if (status) {
                    commitMain |=
                        SetSignalValue(230, *status, m_Cache230, &pt::StatusObject::SetIsKickDown, m_Seen230, m_Logger);
                }
                break;
            case kMotor54:
                if (status) {
                    commitMain |= SetMappedSignalValue(296, *status, m_Cache296,
                                                       &pt::StatusObject::SetPowertrainAndPropulsionState, m_Seen296,
                                                       m_PowertrainAndPropulsionState, m_Logger);
                }
                break;
            default:
                break;
        }
    }
    AddIfNew(display);
    AddIfNew(status);
    AddIfNew(notification);
    if (mainTransaction && commitMain) mainTransaction->Commit();
    if (notificationTransaction && commitNotification) notificationTransaction->Commit();
}

void PowertrainService::TimeoutRemoval(std::size_t pdu) {
    m_Logger.LogInfo() << "Inside Timeout for " << kPdus[pdu].busMessage;
    if (bool* timedOut = TimedOutFlag(pdu)) *timedOut = true;
    m_Sampling[pdu].Stop();
    const std::shared_ptr<pt::DisplayValueObject> display = FeedsDisplayValues(pdu) ? m_DisplayValues : nullptr;
    const std::shared_ptr<pt::StatusObject> status = FeedsStatus(pdu) ? m_Status : nullptr;
    const std::shared_ptr<pt::NotificationObject> notification = NotificationOf(pdu);
    const std::shared_ptr<teka::Transaction> mainTransaction = display ? Begin(display) : Begin(status);
    const std::shared_ptr<teka::Transaction> notificationTransaction = Begin(notification);
    using teka::server::detail::Remove;
    switch (pdu) {
        case kWba03:
            m_Seen322 = m_Seen326 = m_Seen324 = false;
            if (display) {
                Remove(*display, "gearShiftPosition");
                Remove(*display, "isShiftLockActive");
            }
            if (notification) notification->RemoveValue();
            break;
        case kMotor53:
            m_Seen286 = m_Seen287 = false;
            if (display) Remove(*display, "isPowertrainActive");
            if (notification) notification->RemoveValue();
            break;
        case kMotor41:
            m_Seen238 = false;
            if (display) Remove(*display, "recuperationLevel");
            break;
        case kMotor18:
            m_Seen232 = false;
            if (notification) notification->RemoveValue();
            break;
        case kGetriebe11:
            m_Seen5 = false;
            if (status) Remove(*status, "gearShiftPositionTarget");
            break;
        case kMotor14:
            m_Seen230 = false;
            if (status) Remove(*status, "isKickDown");
            break;
        case kMotor54:
            m_Seen296 = false;
            if (status) Remove(*status, "powertrainAndPropulsionState");
            break;
        default:
            break;
    }
    // A shared element stays while one of its PDUs still counts as alive (a PDU that never
    // arrived included).
    if (display && m_TimedOut43 && m_TimedOut39 && m_TimedOut36) m_Server->Remove(display);
    if (status && m_TimedOut31 && m_TimedOut33 && m_TimedOut40) m_Server->Remove(status);
    if (notification) m_Server->Remove(notification);
    if (mainTransaction) mainTransaction->Commit();
    if (notificationTransaction) notificationTransaction->Commit();
}

}  // namespace powertrain_s2t_service
