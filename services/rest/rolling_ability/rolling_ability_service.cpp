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

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_RA_SWITCH_CONTROLS                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.switchControls",)"     \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(RollingAbility.switchControls","parameters":{}},"post":{"description":"request a new value of the )"       \
    R"(switch","properties":{"switchValue":{"description":"The switch value requested by the client, one of )"    \
    R"(the values of switchValueConfiguration","type":"string","enum":["active","notActive","notInUse"]}},)"      \
    R"("required":["switchValue"]}}},"description":"Contains all necessary switches and configurations with )"    \
    R"(different states for this service. The possible configuration values have to be defined for each switch )" \
    R"(within the switchconfiguration. With the confimationPopupSwitch the customer can choose whether a popup )" \
    R"(is shown or not after N-gear is engaged. With the rollingAbilitySwitch the customer can request a )"       \
    R"(rolling ability popup one-off.  ","model":{"resource":"RollingAbility.switchControls",)"                   \
    R"("name":"switchControlObject","properties":{"id":{"description":"uuid of the specific element from the )"   \
    R"(resource switchControls","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"     \
    R"(element from the resource switchControls","type":"string","format":"uri"},"name":{"description":"The )"    \
    R"(identifier of the switchControls object","type":"string","enum":["confirmationPopupSwitch",)"              \
    R"("rollingAbilitySwitch"]},"switchValue":{"description":"The switch value requested by a client with a )"    \
    R"(POST; it is sent to the vehicle and kept until the next request","type":"string","enum":["active",)"       \
    R"("notActive","notInUse"]},"realSwitchValue":{"description":"The current state of the function as )"         \
    R"(received from the vehicle; absent while the vehicle sends no state","type":"string","enum":["active",)"    \
    R"("notActive","notInUse"]},"switchValueConfiguration":{"description":"The values that switchValue may )"     \
    R"(take for this switch, set once when the switch is created.","type":"array","items":{"type":"string",)"     \
    R"("enum":["active","notActive","notInUse"]}},"restrictionReason":{"description":"Why the rolling ability )"  \
    R"(mode is restricted: noReason when it is available, temporaryNotAvailable when it cannot be used at the )"  \
    R"(moment","type":"string","enum":["noReason","temporaryNotAvailable"]}}},)"                                  \
    R"("systemTriggeredEvents":["element","resource"]})"

#define TSRO_RA_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.notifications",)"      \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(RollingAbility.notifications","parameters":{}}}},"description":"This resource is modeled according to a )" \
    R"(pattern agreed between communication server and driver notification handler. Its purpose is to relay )"    \
    R"(notification requests of functions, which can only communicate signal based to the driver notification )"  \
    R"(handler. This resource should only be subscribed by the driver notification handler and contains one )"    \
    R"(object per signal, which can be a trigger condition for driver notifications.",)"                          \
    R"("model":{"resource":"RollingAbility.notifications","name":"notificationObject",)"                          \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource notifications",)"        \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(notifications","type":"string","format":"uri"},"name":{"description":"Name of the specific element from )" \
    R"(the resource notifications","type":"string"},"type":{"description":"Type of the notification.",)"          \
    R"("type":"string","enum":["vehicleLeavingWarning","warningRollingAbilityMode"]},)"                           \
    R"("value":{"description":"Requested notification number, its meaning depends on the type. )"                 \
    R"(vehicleLeavingWarning: 0 Init, 1 high_warning_requested, 2 low_warning_requested; )"                       \
    R"(warningRollingAbilityMode: 0 Init_no_warning, 1 warning_without_acoustic_warning, 2 )"                     \
    R"(warning_with_acoustic_warning","type":"integer","minimum":0,"maximum":255}}},)"                            \
    R"("systemTriggeredEvents":["element","resource"]})"

#define TSRO_RA_VIEWS                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in RollingAbility.views",)"              \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from RollingAbility.views",)"     \
    R"("parameters":{}}}},"description":"To visualize a rolling ability popup triggered from an external )"       \
    R"(event. An object contains the visualisation information for the popup. There are two popups possible )"    \
    R"(depending on whether requirements for rolling ability are fullfilled (popup with confirm button) or not )" \
    R"((popup with notes for fulfilling requirements). ","model":{"resource":"RollingAbility.views",)"            \
    R"("name":"viewObject","properties":{"id":{"description":"uuid of the specific element from the resource )"   \
    R"(views","type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the )"      \
    R"(resource views","type":"string","format":"uri"},"name":{"description":"The identifier of the view )"       \
    R"(object","type":"string","enum":["nGearEngaged"]},"content":{"description":"Which popup a client shall )"   \
    R"(show: the popup with the confirm button if requirements are fulfilled, else the one with notes",)"         \
    R"("type":"string","enum":["initOrNoRequest","requestedRequirementsMissing",)"                                \
    R"("requestedRequirementsFulfilled"]}}},"systemTriggeredEvents":["element","resource"]})"

constexpr const char kServiceText[] =
    R"({"name":"RollingAbility","description":"This specification describes the RollingAbility service",)"
    R"("resources":{"switchControls":)" TSRO_RA_SWITCH_CONTROLS R"(,"notifications":)" TSRO_RA_NOTIFICATIONS
    R"(,"views":)" TSRO_RA_VIEWS "}}";
constexpr const char kSwitchControlsText[] = R"({"switchControls":)" TSRO_RA_SWITCH_CONTROLS "}";
constexpr const char kNotificationsText[] = R"({"notifications":)" TSRO_RA_NOTIFICATIONS "}";
constexpr const char kViewsText[] = R"({"views":)" TSRO_RA_VIEWS "}";

#undef TSRO_RA_SWITCH_CONTROLS
#undef TSRO_RA_NOTIFICATIONS
#undef TSRO_RA_VIEWS

}  // namespace

const char* RollingAbilityServiceSpec() { return kServiceText; }
const char* SwitchControlsSpec() { return kSwitchControlsText; }
const char* NotificationsSpec() { return kNotificationsText; }
const char* ViewsSpec() { return kViewsText; }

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
bool NotificationObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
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
    SetSpec(detail::Spec(kServiceText));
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
    // The node's own description lacks the blanks after the second and the third full stop.
    InitResource(*this,
                 "Contains all necessary switches and configurations with different states for this service. The "
                 "possible configuration values have to be defined for each switch within the switchconfiguration.With "
                 "the confimationPopupSwitch the customer can choose whether a popup is shown or not after N-gear is "
                 "engaged.With the rollingAbilitySwitch the customer can request a rolling ability popup one-off.  ",
                 kSwitchControlsText);
}
std::shared_ptr<teka::ServerElement> SwitchControls::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                 std::string name) {
    return SwitchControlObject::Make(std::move(name), uuid, uri);
}
Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/RollingAbility/notifications"),
                     detail::MakeUri("/RollingAbility/notifications"), "notifications") {
    InitResource(*this,
                 "This resource is modeled according to a pattern agreed between communication server and driver "
                 "notification handler. Its purpose is to relay notification requests of functions, which can only "
                 "communicate signal based to the driver notification handler. This resource should only be "
                 "subscribed by the driver notification handler and contains one object per signal, which can be a "
                 "trigger condition for driver notifications.",
                 kNotificationsText);
}
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                std::string name) {
    return NotificationObject::Make(std::move(name), uuid, uri);
}
Views::Views()
    : ServerResource(ara::rest::Uuid::MakeV5("/RollingAbility/views"), detail::MakeUri("/RollingAbility/views"),
                     "views") {
    // The node's own description lacks the blank after the second full stop.
    InitResource(*this,
                 "To visualize a rolling ability popup triggered from an external event. An object contains the "
                 "visualisation information for the popup.There are two popups possible depending on whether "
                 "requirements for rolling ability are fullfilled (popup with confirm button) or not (popup with "
                 "notes for fulfilling requirements). ",
                 kViewsText);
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

namespace {
using teka::server::detail::MakeNode;
constexpr const char* kNoNode = "No memory for a RollingAbility node";
}  // namespace

void RollingAbilityServer::InitServices() {
    m_RollingAbility = MakeNode<ra::RollingAbility>(kNoNode);
    // The service node is added after each resource; the last Add carries the complete tree.
    m_SwitchControls = MakeNode<ra::SwitchControls>(kNoNode);
    m_RollingAbility->Add(m_SwitchControls);
    teka::Server::Add(m_RollingAbility);
    m_Notifications = MakeNode<ra::Notifications>(kNoNode);
    m_RollingAbility->Add(m_Notifications);
    teka::Server::Add(m_RollingAbility);
    m_Views = MakeNode<ra::Views>(kNoNode);
    m_RollingAbility->Add(m_Views);
    teka::Server::Add(m_RollingAbility);
}

std::shared_ptr<ra::RollingAbility> RollingAbilityServer::GetRollingAbility() const { return m_RollingAbility; }
std::shared_ptr<ra::SwitchControls> RollingAbilityServer::GetRollingAbilitySwitchControls() const {
    return m_SwitchControls;
}
std::shared_ptr<ra::Notifications> RollingAbilityServer::GetRollingAbilityNotifications() const {
    return m_Notifications;
}
std::shared_ptr<ra::Views> RollingAbilityServer::GetRollingAbilityViews() const { return m_Views; }
void RollingAbilityServer::Add(const std::shared_ptr<ra::NotificationObject>& e) { m_Notifications->Add(e); }
void RollingAbilityServer::Add(const std::shared_ptr<ra::SwitchControlObject>& e) { m_SwitchControls->Add(e); }
void RollingAbilityServer::Add(const std::shared_ptr<ra::ViewObject>& e) { m_Views->Add(e); }
void RollingAbilityServer::Remove(const std::shared_ptr<ra::NotificationObject>& e) {
    m_Notifications->Remove(e->GetUuid());
}
void RollingAbilityServer::Remove(const std::shared_ptr<ra::SwitchControlObject>& e) {
    m_SwitchControls->Remove(e->GetUuid());
}
void RollingAbilityServer::Remove(const std::shared_ptr<ra::ViewObject>& e) { m_Views->Remove(e->GetUuid()); }

namespace rolling_ability_s2t_service {

namespace lifecycle = teka::server::lifecycle;

namespace {
constexpr PduIdType kPdu = 86;
using lifecycle::kOtherPdu;
const std::vector<std::string> kSwitchConfiguration{"active", "notActive", "notInUse"};
}  // namespace

RollingAbilityService::RollingAbilityService(const std::string& name, const std::string& confPath)
    : m_Logger(ara::log::CreateLogger("RA", "RollingAbility Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<RollingAbilityServer>(name, confPath)),
      m_Sampling([this] { Sample(); }, 200, "OnPduReceived() AsrAbstraction::UdTuPdu_VLK_1"),
      m_ConfirmationSwitchState{{0, "active"}, {1, "notActive"}, {2, "notInUse"}},
      m_RestrictionReason{{0, "noReason"}, {1, "temporaryNotAvailable"}},
      m_RollingAbilitySwitchState{{0, "active"}, {1, "notActive"}, {2, "notInUse"}},
      m_ViewContent{{0, "initOrNoRequest"}, {1, "requestedRequirementsMissing"}, {2, "requestedRequirementsFulfilled"}},
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the RollingAbility server");
    m_Server->InitServices();
    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetRollingAbility(), "0.2.2",
                                *m_Monitoring, m_Name);
}

RollingAbilityService::~RollingAbilityService() {
    lifecycle::WithdrawTekaService(m_Logger, __PRETTY_FUNCTION__, m_Server.get(), *m_Monitoring, m_Name, m_Sampling);
}

std::unordered_set<PduIdType> RollingAbilityService::GetRxPdus() { return {kPdu}; }

void RollingAbilityService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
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
        TimeoutRemoval();
    }
    lifecycle::ReportPduProcessingTime(*m_Monitoring, start);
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

void RollingAbilityService::TimeoutRemoval() {
    m_Logger.LogInfo() << "Inside Timeout for UdTuPdu_VLK_1";
    m_Sampling.Stop();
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
            commit[0] = SetSignalValue(881, *m_LeavingWarning, m_Cache881, &ra::NotificationObject::SetValue, m_Seen[0],
                                       m_Logger);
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
    const std::string value = element->HasField("switchValue")
                                  ? element->GetFieldValue<ara::rest::ogm::String>("switchValue")
                                  : std::string();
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
