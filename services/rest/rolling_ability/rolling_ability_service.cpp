#include "services/rest/rolling_ability/rolling_ability_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

namespace teka::server::rolling_ability {

namespace {

constexpr const char* kServiceSpec =
    R"({"name":"RollingAbility","description":"This specification describes the RollingAbility service",)"
    R"("version":"0.2.2","resources":["switchControls","notifications","views"]})";

constexpr const char* kSwitchControlsSpec =
    R"({"switchControls":{"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.switchControls","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from RollingAbility.switchControls","parameters":{}},)"
    R"("post":{"description":"request a switch value","properties":{"switchValue":{"type":"string","enum":["active","notActive","notInUse"]}},)"
    R"("required":["switchValue"]}}},)"
    R"("description":"Switches of the rolling-ability function",)"
    R"("model":{"resource":"RollingAbility.switchControls","name":"switchControlObject","properties":{)"
    R"("id":{"type":"string","format":"uuid","description":"element id"},)"
    R"("uri":{"type":"string","format":"uri","description":"element URI"},)"
    R"("name":{"type":"string","enum":["confirmationPopupSwitch","rollingAbilitySwitch"],"description":"whether a popup is shown after the N gear is engaged, or a one-off request of the rolling-ability popup"},)"
    R"("switchValue":{"type":"string","enum":["active","notActive","notInUse"],"description":"value requested by a client"},)"
    R"("realSwitchValue":{"type":"string","enum":["active","notActive","notInUse"],"description":"current state of the function as received"},)"
    R"("switchValueConfiguration":{"type":"array","items":{"type":"string","enum":["active","notActive","notInUse"]},"description":"the modes that switchValue may take"},)"
    R"("restrictionReason":{"type":"string","enum":["noReason","temporaryNotAvailable"],"description":"why rolling-ability mode is restricted"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

constexpr const char* kNotificationsSpec =
    R"({"notifications":{"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.notifications","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from RollingAbility.notifications","parameters":{}}}},)"
    R"("description":"Notifications of the rolling-ability function",)"
    R"("model":{"resource":"RollingAbility.notifications","name":"notificationObject","properties":{)"
    R"("id":{"type":"string","format":"uuid","description":"element id"},)"
    R"("uri":{"type":"string","format":"uri","description":"element URI"},)"
    R"("name":{"type":"string","description":"element name"},)"
    R"("type":{"type":"string","enum":["vehicleLeavingWarning","warningRollingAbilityMode"],"description":"notification type"},)"
    R"("value":{"type":"integer","minimum":0,"maximum":255,"description":"requested notification number; vehicleLeavingWarning: 0 Init, 1 high_warning_requested, 2 low_warning_requested; warningRollingAbilityMode: 0 Init_no_warning, 1 warning_without_acoustic_warning, 2 warning_with_acoustic_warning"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

constexpr const char* kViewsSpec =
    R"({"views":{"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.views","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from RollingAbility.views","parameters":{}}}},)"
    R"("description":"Views of the rolling-ability function",)"
    R"("model":{"resource":"RollingAbility.views","name":"viewObject","properties":{)"
    R"("id":{"type":"string","format":"uuid","description":"element id"},)"
    R"("uri":{"type":"string","format":"uri","description":"element URI"},)"
    R"("name":{"type":"string","enum":["nGearEngaged"],"description":"the view"},)"
    R"("content":{"type":"string","enum":["initOrNoRequest","requestedRequirementsMissing","requestedRequirementsFulfilled"],"description":"which popup a client shall show"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

}  // namespace

NotificationObject::NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedType(detail::MakeList({"vehicleLeavingWarning", "warningRollingAbilityMode"})) {
    SetPreGetCallback(&detail::AcceptGet);
}
NotificationObject::~NotificationObject() = default;
std::shared_ptr<NotificationObject> NotificationObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<NotificationObject>(
        detail::ElementUri(uri, "/RollingAbility/notifications/", uuid), uuid, std::move(name));
}
bool NotificationObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
bool NotificationObject::SetValue(long value) { return detail::SetInt(*this, "value", value, 0, 255); }
void NotificationObject::RemoveValue() { detail::Remove(*this, "value"); }

SwitchControlObject::SwitchControlObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedConfiguration(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedRealSwitchValue(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedSwitchValue(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedRestrictionReason(detail::MakeList({"noReason", "temporaryNotAvailable"})),
      m_PostProperties(detail::MakeList({"switchValue"})) {
    SetPreGetCallback(&detail::AcceptGet);
    SetPreUpdateCallback([this](std::shared_ptr<teka::BaseXObject>, const ara::rest::ogm::Object& body,
                                teka::ServerReply& reply) { return ValidatePost(body, reply); });
}
SwitchControlObject::~SwitchControlObject() = default;
std::shared_ptr<SwitchControlObject> SwitchControlObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                               const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<SwitchControlObject>(
        detail::ElementUri(uri, "/RollingAbility/switchControls/", uuid), uuid, std::move(name));
}
bool SwitchControlObject::SetRealSwitchValue(const std::string& value) {
    return detail::SetText(*this, "realSwitchValue", value, m_AllowedRealSwitchValue);
}
bool SwitchControlObject::SetRestrictionReason(const std::string& value) {
    return detail::SetText(*this, "restrictionReason", value, m_AllowedRestrictionReason);
}
bool SwitchControlObject::SetSwitchValueConfiguration(const std::vector<std::string>& values) {
    for (const auto& value : values) detail::CheckText(value, m_AllowedConfiguration);
    bool force = false;
    if (!HasField("switchValueConfiguration")) {
        AddField<ara::rest::ogm::Array>("switchValueConfiguration");
        force = true;
    }
    return SetFieldValue<ara::rest::ogm::Array>("switchValueConfiguration", ara::rest::ogm::Array::FromStrings(values),
                                                force);
}
void SwitchControlObject::RemoveRealSwitchValue() { detail::Remove(*this, "realSwitchValue"); }

// Field by field in the body's order; the first failing field decides. The element id is not a
// writable property, so a body that carries it is refused like any other foreign field.
bool SwitchControlObject::ValidatePost(const ara::rest::ogm::Object& body, teka::ServerReply& reply) const {
    if (!body.HasField("switchValue")) {
        reply.SendError("Conflict: required parameter(s) missing", 409);
        return false;
    }
    for (const auto& field : body.GetFields()) {
        if (std::find(m_PostProperties.begin(), m_PostProperties.end(), field.GetName()) == m_PostProperties.end()) {
            reply.SendError("Conflict: not allowed parameter(s) included", 409);
            return false;
        }
        const auto* text = ara::rest::ogm::As<ara::rest::ogm::String>(&field.GetValue());
        if (text == nullptr) {
            reply.SendError("Bad Message", 400);
            return false;
        }
        if (std::find(m_AllowedSwitchValue.begin(), m_AllowedSwitchValue.end(), text->GetValue()) ==
            m_AllowedSwitchValue.end()) {
            reply.SendError("Bad Request: value not in allowed range", 400);
            return false;
        }
    }
    return true;
}

ViewObject::ViewObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedContent(
          detail::MakeList({"requestedRequirementsMissing", "requestedRequirementsFulfilled", "initOrNoRequest"})) {
    SetPreGetCallback(&detail::AcceptGet);
}
ViewObject::~ViewObject() = default;
std::shared_ptr<ViewObject> ViewObject::Make(std::string name, const ara::rest::Uuid& uuid, const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<ViewObject>(detail::ElementUri(uri, "/RollingAbility/views/", uuid), uuid,
                                                    std::move(name));
}
bool ViewObject::SetContent(const std::string& value) {
    return detail::SetText(*this, "content", value, m_AllowedContent);
}

RollingAbility::RollingAbility()
    : ServerService(ara::rest::Uuid(), detail::MakeUri("/RollingAbility"), "RollingAbility") {
    SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the RollingAbility service",
                                          false);
    SetSpec(detail::Spec(kServiceSpec));
}

namespace {
template <typename R>
void InitResource(R& resource, const char* description, const char* spec) {
    resource.template SetFieldValue<ara::rest::ogm::String>("description", description, false);
    resource.SetSpec(detail::Spec(spec));
    resource.SetPreGetCallback(&detail::AcceptGet);
}
}  // namespace

SwitchControls::SwitchControls()
    : ServerResource(ara::rest::Uuid::MakeV5("/RollingAbility/switchControls"),
                     detail::MakeUri("/RollingAbility/switchControls"), "switchControls") {
    InitResource(*this, "Switches of the rolling-ability function", kSwitchControlsSpec);
}
std::shared_ptr<teka::ServerElement> SwitchControls::MakeElement(const ara::rest::Uuid& uuid,
                                                                 const ara::rest::Uri& uri, std::string name) {
    return SwitchControlObject::Make(std::move(name), uuid, uri);
}
Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/RollingAbility/notifications"),
                     detail::MakeUri("/RollingAbility/notifications"), "notifications") {
    InitResource(*this, "Notifications of the rolling-ability function", kNotificationsSpec);
}
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid,
                                                                const ara::rest::Uri& uri, std::string name) {
    return NotificationObject::Make(std::move(name), uuid, uri);
}
Views::Views()
    : ServerResource(ara::rest::Uuid::MakeV5("/RollingAbility/views"), detail::MakeUri("/RollingAbility/views"),
                     "views") {
    InitResource(*this, "Views of the rolling-ability function", kViewsSpec);
}
std::shared_ptr<teka::ServerElement> Views::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                        std::string name) {
    return ViewObject::Make(std::move(name), uuid, uri);
}

}  // namespace teka::server::rolling_ability

namespace ra = teka::server::rolling_ability;

RollingAbilityServer::RollingAbilityServer(const std::string& name, const std::string& configurationPath)
    : teka::Server(name, configurationPath) {}

RollingAbilityServer::~RollingAbilityServer() {
    m_Views.reset();
    m_Notifications.reset();
    m_SwitchControls.reset();
    m_RollingAbility.reset();
}

void RollingAbilityServer::InitServices() {
    auto service = ara::rest::MakeSharedPointer<ra::RollingAbility>();
    auto switches = ara::rest::MakeSharedPointer<ra::SwitchControls>();
    auto notifications = ara::rest::MakeSharedPointer<ra::Notifications>();
    auto views = ara::rest::MakeSharedPointer<ra::Views>();
    if (!service || !switches || !notifications || !views) {
        throw std::runtime_error("No memory for the RollingAbility nodes");
    }
    service->Add(switches);
    service->Add(notifications);
    service->Add(views);
    teka::Server::Add(service);
    m_RollingAbility = std::move(service);
    m_SwitchControls = std::move(switches);
    m_Notifications = std::move(notifications);
    m_Views = std::move(views);
}

std::shared_ptr<ra::RollingAbility> RollingAbilityServer::GetRollingAbility() const { return m_RollingAbility; }
void RollingAbilityServer::Add(const std::shared_ptr<ra::NotificationObject>& e) { m_Notifications->Add(e); }
void RollingAbilityServer::Add(const std::shared_ptr<ra::SwitchControlObject>& e) { m_SwitchControls->Add(e); }
void RollingAbilityServer::Add(const std::shared_ptr<ra::ViewObject>& e) { m_Views->Add(e); }
void RollingAbilityServer::Remove(const std::shared_ptr<ra::NotificationObject>& e) {
    m_Notifications->Remove(e->GetUuid());
}
void RollingAbilityServer::Remove(const std::shared_ptr<ra::ViewObject>& e) { m_Views->Remove(e->GetUuid()); }

namespace rolling_ability_s2t_service {

namespace {
constexpr PduIdType kPdu = 86;
constexpr const char* kOtherPdu = "Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall";
const std::vector<std::string> kSwitchConfiguration{"active", "notActive", "notInUse"};
}  // namespace

RollingAbilityService::RollingAbilityService(const std::string& name, const std::string& confPath)
    : m_Logger(ara::log::CreateLogger("RA", "RollingAbility Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<RollingAbilityServer>(name, confPath)),
      m_ConfirmationSwitchState{{0, "active"}, {1, "notActive"}, {2, "notInUse"}},
      m_RestrictionReason{{0, "noReason"}, {1, "temporaryNotAvailable"}},
      m_RollingAbilitySwitchState{{0, "active"}, {1, "notActive"}, {2, "notInUse"}},
      m_ViewContent{{0, "initOrNoRequest"}, {1, "requestedRequirementsMissing"}, {2, "requestedRequirementsFulfilled"}},
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the RollingAbility server");
    m_Server->InitServices();
    m_Logger.LogVerbose() << "Entry point:" << __PRETTY_FUNCTION__;
    m_Server->GetRollingAbility()->AddVersion("0.2.2");
    m_Monitoring->registerService(m_Name);
    m_Server->Start(false);
    m_Monitoring->updateServiceOffered(m_Name);
    m_Logger.LogInfo() << "TeKa service successfully offered";
    m_Logger.LogVerbose() << "End point:" << __PRETTY_FUNCTION__;
}

RollingAbilityService::~RollingAbilityService() {
    m_Logger.LogVerbose() << "Entry point:" << __PRETTY_FUNCTION__;
    // Stop the pass first (it waits for one in flight), then the server, which waits for POST
    // handlers in flight; only then do the members they use go away.
    if (m_PeriodicCall) m_PeriodicCall->Stop();
    if (m_Server) m_Server->Stop(true);
    m_Monitoring->updateServiceDestroyed(m_Name);
    m_Logger.LogInfo() << "TeKa service successfully stopped";
    m_Logger.LogVerbose() << "End point:" << __PRETTY_FUNCTION__;
    m_PeriodicCall.reset();
}

std::unordered_set<PduIdType> RollingAbilityService::GetRxPdus() { return {kPdu}; }

void RollingAbilityService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    if (!timeout) {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialized) initObjects();
        if (id != kPdu || m_SamplingRunning) {
            m_Logger.LogDebug() << kOtherPdu;
        } else {
            if (!m_PeriodicCall) {
                m_PeriodicCall = std::make_unique<perfect_timing::PeriodicCall>(
                    [this] { Sample(); }, m_SamplingPeriodMs, "OnPduReceived() AsrAbstraction::UdTuPdu_VLK_1");
            }
            m_PeriodicCall->Start();
            m_SamplingRunning = true;
        }
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (id != kPdu || !m_SamplingRunning) {
        m_Logger.LogDebug() << kOtherPdu;
    } else {
        TimeoutRemoval();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const unsigned long ms =
        static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000);
    m_Monitoring->updatePDUProcessingTime(ms);
}

void RollingAbilityService::initObjects() {
    m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
    const auto empty = teka::server::detail::EmptyUri();
    try {
        if (!m_LeavingWarning) {
            m_LeavingWarning = ra::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_LeavingWarning) m_LeavingWarning->SetType("vehicleLeavingWarning");
        }
        if (!m_RollingModeWarning) {
            m_RollingModeWarning = ra::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_RollingModeWarning) m_RollingModeWarning->SetType("warningRollingAbilityMode");
        }
        for (auto* slot : {&m_ConfirmationSwitch, &m_RollingAbilitySwitch}) {
            if (*slot) continue;
            auto element = ra::SwitchControlObject::Make("SwitchControlObject", ara::rest::Uuid::MakeV4(), empty);
            if (!element) continue;
            *slot = element;
            element->SetName(slot == &m_ConfirmationSwitch ? "confirmationPopupSwitch" : "rollingAbilitySwitch");
            element->SetSwitchValueConfiguration(kSwitchConfiguration);
            if (element->IsNew()) {
                m_Server->Add(element);
                m_Logger.LogInfo() << "Added [" << element->GetName() << "] object to TeKa service";
            }
        }
        if (!m_View) {
            m_View = ra::ViewObject::Make("ViewObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_View) m_View->SetName("nGearEngaged");
        }
        if (m_ConfirmationSwitch) {
            m_ConfirmationSwitch->SetPostUpdateCallback(teka::BaseXObject::CheckedPostUpdateCallback(
                [this](std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply) {
                    SwitchControlsObject0CallbackPostUpdate(std::move(element), reply);
                }));
        }
        if (m_RollingAbilitySwitch) {
            m_RollingAbilitySwitch->SetPostUpdateCallback(teka::BaseXObject::CheckedPostUpdateCallback(
                [this](std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply) {
                    SwitchControlsObject1CallbackPostUpdate(std::move(element), reply);
                }));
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

void RollingAbilityService::TimeoutRemoval() {
    m_Logger.LogInfo() << "Inside Timeout for UdTuPdu_VLK_1";
    m_PeriodicCall->Stop();
    m_SamplingRunning = false;
    auto begin = [](const auto& element) { return element ? element->BeginTransaction(false) : nullptr; };
    std::shared_ptr<teka::Transaction> transactions[] = {begin(m_LeavingWarning), begin(m_RollingModeWarning),
                                                         begin(m_ConfirmationSwitch), begin(m_RollingAbilitySwitch),
                                                         begin(m_View)};
    for (bool& seen : m_Seen) seen = false;
    // An element that initObjects could not create is skipped.
    if (m_LeavingWarning) m_LeavingWarning->RemoveValue();
    if (m_RollingModeWarning) m_RollingModeWarning->RemoveValue();
    if (m_ConfirmationSwitch) {
        m_ConfirmationSwitch->RemoveRealSwitchValue();
        teka::server::detail::Remove(*m_ConfirmationSwitch, "restrictionReason");
    }
    if (m_RollingAbilitySwitch) m_RollingAbilitySwitch->RemoveRealSwitchValue();
    if (m_View) teka::server::detail::Remove(*m_View, "content");
    if (m_LeavingWarning) m_Server->Remove(m_LeavingWarning);
    if (m_RollingModeWarning) m_Server->Remove(m_RollingModeWarning);
    if (m_View) m_Server->Remove(m_View);
    for (const auto& transaction : transactions) {
        if (transaction) transaction->Commit();
    }
}

void RollingAbilityService::Sample() {
    using namespace helper_classes::teka_helpers::server;
    auto begin = [](const auto& element) { return element ? element->BeginTransaction(false) : nullptr; };
    std::shared_ptr<teka::Transaction> transactions[] = {begin(m_LeavingWarning), begin(m_RollingModeWarning),
                                                         begin(m_ConfirmationSwitch), begin(m_RollingAbilitySwitch),
                                                         begin(m_View)};
    bool commit[5] = {};
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (m_LeavingWarning) {
            commit[0] = SetSignalValue(881, *m_LeavingWarning, m_Cache881, &ra::NotificationObject::SetValue,
                                       m_Seen[0], m_Logger);
        }
        if (m_RollingModeWarning) {
            commit[1] = SetSignalValue(879, *m_RollingModeWarning, m_Cache879, &ra::NotificationObject::SetValue,
                                       m_Seen[1], m_Logger);
        }
        if (m_ConfirmationSwitch) {
            commit[2] = SetMappedSignalValue(880, *m_ConfirmationSwitch, m_Cache880,
                                             &ra::SwitchControlObject::SetRealSwitchValue, m_Seen[2],
                                             m_ConfirmationSwitchState, m_Logger);
            commit[2] = SetMappedSignalValue(883, *m_ConfirmationSwitch, m_Cache883,
                                             &ra::SwitchControlObject::SetRestrictionReason, m_Seen[3],
                                             m_RestrictionReason, m_Logger) ||
                        commit[2];
        }
        if (m_RollingAbilitySwitch) {
            commit[3] = SetMappedSignalValue(882, *m_RollingAbilitySwitch, m_Cache882,
                                             &ra::SwitchControlObject::SetRealSwitchValue, m_Seen[4],
                                             m_RollingAbilitySwitchState, m_Logger);
        }
        if (m_View) {
            commit[4] = SetMappedSignalValue(878, *m_View, m_Cache878, &ra::ViewObject::SetContent, m_Seen[5],
                                             m_ViewContent, m_Logger);
        }
    }
    auto addNotification = [this](const std::shared_ptr<ra::NotificationObject>& element) {
        if (element && element->IsNew()) {
            m_Server->Add(element);
            m_Logger.LogInfo() << "Added [" << teka::server::detail::TextOf(*element, "type")
                               << "] object to TeKa service";
        }
    };
    auto addNamed = [this](const auto& element) {
        if (element && element->IsNew()) {
            m_Server->Add(element);
            m_Logger.LogInfo() << "Added [" << element->GetName() << "] object to TeKa service";
        }
    };
    addNotification(m_LeavingWarning);
    addNotification(m_RollingModeWarning);
    addNamed(m_ConfirmationSwitch);
    addNamed(m_RollingAbilitySwitch);
    addNamed(m_View);
    for (std::size_t i = 0; i < 5; ++i) {
        if (transactions[i] && commit[i]) transactions[i]->Commit();
    }
}

void RollingAbilityService::SwitchControlsObject0CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element,
                                                                    teka::ServerReply& reply) {
    WriteSwitch("SwitchControlsObject0CallbackPostUpdate", 32, element, reply);
}

void RollingAbilityService::SwitchControlsObject1CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element,
                                                                    teka::ServerReply& reply) {
    WriteSwitch("SwitchControlsObject1CallbackPostUpdate", 33, element, reply);
}

// Runs on a library thread after the update was applied; an error reply makes the library undo
// the update, so the client hears OK only when the signal was written.
void RollingAbilityService::WriteSwitch(const char* handler, std::uint16_t signalId,
                                        const std::shared_ptr<teka::BaseXObject>& element, teka::ServerReply& reply) {
    if (!element) return;
    const std::string value =
        element->HasField("switchValue") ? element->GetFieldValue<ara::rest::ogm::String>("switchValue") : std::string();
    m_Logger.LogDebug() << "prop_val:" << value;
    std::uint8_t raw = 0;
    if (value == "active") {
        raw = 0;
    } else if (value == "notActive") {
        raw = 1;
    } else if (value == "notInUse") {
        raw = 2;
    } else {
        m_Logger.LogDebug() << "TeKa: Could not map unknown value to signal";
        reply.SendError("Bad Request: value not in allowed range", 400);
        return;
    }
    std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
    if (Com_SendSignal(signalId, &raw) != 0U) {
        m_Logger.LogWarn() << "Warning in" << handler
                           << ": COM_SERVICE_NOT_AVAILABLE Com is disabled, no valid value passed over for signal: "
                           << signalId;
        reply.SendError("Service Unavailable: signal not written", 503);
        return;
    }
    m_Server->Notify(element, 0);
    m_Logger.LogVerbose() << "Sent signal: " << raw;
}

}  // namespace rolling_ability_s2t_service
