/*
 * Holds the interface texts of the RollingAbility service and the behaviour of its switch and view
 * elements. The JSON of each resource is written once as a macro and joined at compile time into
 * both the service text and the resource's own text; the node tables then hand these texts to the
 * tree templates. Values set by the program enter through setters that check them against lists
 * kept in each element. A client's POST to a switch takes another path, through a callback that
 * checks the body before the library applies it.
 */
#include "services/rest/rolling_ability/rolling_ability_resources.h"

#include <algorithm>

namespace teka::server::rolling_ability {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
// fixed text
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

// A macro rather than a constant, because only adjacent literals are joined by the compiler. The
// pieces break in mid-sentence, so a blank at the end of a piece belongs to the text. There is no
// "post" endpoint, so the interface offers these elements for reading only. The "type" enum has to
// agree with kTypes, and the limits 0 and 255 with the default Min and Max of NotificationElement.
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

// fixed text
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

// The closing "}}" ends first "resources" and then the whole object. Each macro brings its own
// balanced braces, and the commas between the resources stand here, so another resource needs its
// own leading comma.
constexpr const char kServiceJson[] =
    R"({"name":"RollingAbility","description":"This specification describes the RollingAbility service",)"
    R"("resources":{"switchControls":)" TSRO_RA_SWITCH_CONTROLS R"(,"notifications":)" TSRO_RA_NOTIFICATIONS
    R"(,"views":)" TSRO_RA_VIEWS "}}";
// The same description under a single key, without the service's name and the "resources" level;
// hence only one closing brace.
constexpr const char kSwitchControlsJson[] = R"({"switchControls":)" TSRO_RA_SWITCH_CONTROLS "}";
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_RA_NOTIFICATIONS "}";
constexpr const char kViewsJson[] = R"({"views":)" TSRO_RA_VIEWS "}";

#undef TSRO_RA_SWITCH_CONTROLS
#undef TSRO_RA_NOTIFICATIONS
#undef TSRO_RA_VIEWS

// Static storage matters here: kNotificationTypes is a span that points into this array and copies
// nothing.
constexpr const char* kTypes[] = {"vehicleLeavingWarning", "warningRollingAbilityMode"};

}  // namespace

// The inner braces fill the NodeText with path, name, description and spec; the last string is the
// error text used when a node of this tree cannot be allocated.
const tree::ServiceText kRollingAbilityNode{
    {"/RollingAbility", "RollingAbility", "This specification describes the RollingAbility service", kServiceJson},
    "No memory for a RollingAbility node"};
// The nodes' own descriptions of switchControls and views lack some blanks after full stops.
// fixed text
const tree::NodeText kSwitchControlsNode{
    "/RollingAbility/switchControls", "switchControls",
    "Contains all necessary switches and configurations with different states for this service. The possible "
    "configuration values have to be defined for each switch within the switchconfiguration.With the "
    "confimationPopupSwitch the customer can choose whether a popup is shown or not after N-gear is engaged.With "
    "the rollingAbilitySwitch the customer can request a rolling ability popup one-off.  ",
    kSwitchControlsJson};
// The path does more than address the resource: ResourceNode derives the node's version 5 UUID
// from it, and elements made without a URI get theirs from it. Changing the path therefore changes
// the resource's identity for clients.
const tree::NodeText kNotificationsNode{
    "/RollingAbility/notifications", "notifications",
    "This resource is modeled according to a pattern agreed between communication server and driver notification "
    "handler. Its purpose is to relay notification requests of functions, which can only communicate signal based "
    "to the driver notification handler. This resource should only be subscribed by the driver notification "
    "handler and contains one object per signal, which can be a trigger condition for driver notifications.",
    kNotificationsJson};
// fixed text
const tree::NodeText kViewsNode{
    "/RollingAbility/views", "views",
    "To visualize a rolling ability popup triggered from an external event. An object contains the visualisation "
    "information for the popup.There are two popups possible depending on whether requirements for rolling ability "
    "are fullfilled (popup with confirm button) or not (popup with notes for fulfilling requirements). ",
    kViewsJson};
// The span takes its length of 2 from the array, so a type added to kTypes is picked up without a
// change here.
const tree::Texts kNotificationTypes{kTypes};

// This and the next three functions return pointers to static arrays, the same texts the nodes use
// as their spec. They stay valid for the whole run and must not be freed.
const char* RollingAbilityServiceSpec() { return kServiceJson; }
const char* SwitchControlsSpec() { return kSwitchControlsJson; }
const char* NotificationsSpec() { return kNotificationsJson; }
const char* ViewsSpec() { return kViewsJson; }

// Each property has its own list, even where the texts are equal, so one can change without the
// others. The lists repeat the enums of the JSON above; a new switch value has to be entered in
// both places, or the interface text and the checks disagree. m_PostProperties holds property
// names, not values: the fields a client may send.
SwitchControlObject::SwitchControlObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedConfiguration(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedRealSwitchValue(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedSwitchValue(detail::MakeList({"notInUse", "notActive", "active"})),
      m_AllowedRestrictionReason(detail::MakeList({"noReason", "temporaryNotAvailable"})),
      m_PostProperties(detail::MakeList({"switchValue"})) {
    // The callback captures a plain this, so the element does not keep itself alive through its
    // own callback, but it must stay at its address. The unnamed first argument is not needed,
    // since the lists come from this element. The result of ValidatePost is passed on to the
    // library unchanged.
    SetPreUpdateCallback([this](std::shared_ptr<teka::BaseXObject>, const ara::rest::ogm::Object& body,
                                teka::ServerReply& reply) { return ValidatePost(body, reply); });
}
SwitchControlObject::~SwitchControlObject() = default;
// Writes the state reported by the vehicle. It is kept apart from "switchValue", the client's
// request, so the two may differ, for example "active" requested while the vehicle still reports
// "notActive".
bool SwitchControlObject::SetRealSwitchValue(const std::string& value) {
    return detail::SetText(*this, "realSwitchValue", value, m_AllowedRealSwitchValue);
}
// The only texts in the list are "noReason" and "temporaryNotAvailable"; lifting a restriction
// therefore means writing "noReason", not an empty text.
bool SwitchControlObject::SetRestrictionReason(const std::string& value) {
    return detail::SetText(*this, "restrictionReason", value, m_AllowedRestrictionReason);
}
// Replaces the whole list and does not merge it with the old one. An empty vector passes the loop
// and is written as an empty array.
bool SwitchControlObject::SetSwitchValueConfiguration(const std::vector<std::string>& values) {
    // The check comes before the property is touched, so an exception thrown by it leaves the
    // element as it was.
    for (const auto& value : values) detail::CheckText(value, m_AllowedConfiguration);
    bool force = false;
    // The field does not exist until the first call, which adds it and then writes with force set
    // to true. Later calls find it and write with false.
    if (!HasField("switchValueConfiguration")) {
        AddField<ara::rest::ogm::Array>("switchValueConfiguration");
        force = true;
    }
    return SetFieldValue<ara::rest::ogm::Array>("switchValueConfiguration", ara::rest::ogm::Array::FromStrings(values),
                                                force);
}
// Takes away only the vehicle's state; the client's last request in "switchValue" stays.
void SwitchControlObject::RemoveRealSwitchValue() { detail::Remove(*this, "realSwitchValue"); }

// Field by field in the body's order; the first failing field decides. "id" may come along (a
// client sending back the element it read); the library never applies it.
bool SwitchControlObject::ValidatePost(const ara::rest::ogm::Object& body, teka::ServerReply& reply) const {
    // Has to be checked separately, because the loop below sees only fields that are present. An
    // empty body, or one with nothing but "id", would otherwise run through it without an error.
    if (!body.HasField("switchValue")) {
        reply.SendError("Conflict: required parameter(s) missing", 409);
        return false;
    }
    // The order of the fields can change the reply. With an unknown field first and a bad
    // switchValue second the client gets 409; the other way round it gets 400.
    for (const auto& field : body.GetFields()) {
        // Skipped before the other checks, so the type and content of "id" do not matter. Without
        // this line it would be refused as not allowed, since m_PostProperties holds only
        // "switchValue".
        if (field.GetName() == "id") continue;
        // Refuses other properties of the element too: a body that also carries "name" or "uri"
        // gets 409. In this method 409 stands for a wrong set of fields and 400 for a wrong value.
        if (std::find(m_PostProperties.begin(), m_PostProperties.end(), field.GetName()) == m_PostProperties.end()) {
            reply.SendError("Conflict: not allowed parameter(s) included", 409);
            return false;
        }
        // The cast gives null when the value is not a string, so {"switchValue": 1} ends here with
        // 400. The null test must stay ahead of the GetValue call below.
        const auto* text = ara::rest::ogm::As<ara::rest::ogm::String>(&field.GetValue());
        if (text == nullptr) {
            reply.SendError("Bad Message", 400);
            return false;
        }
        // Every field that gets this far is compared with the list for switchValue. That fits as
        // long as m_PostProperties has this one entry; a second property would need a list of its
        // own. The comparison is exact, so "Active" is refused although "active" is allowed.
        if (std::find(m_AllowedSwitchValue.begin(), m_AllowedSwitchValue.end(), text->GetValue()) ==
            m_AllowedSwitchValue.end()) {
            reply.SendError("Bad Request: value not in allowed range", 400);
            return false;
        }
    }
    // No reply has been sent and nothing written at this point. Each refusal above sends exactly
    // one error before it returns false.
    return true;
}

// Unlike SwitchControlObject, this constructor installs no check for client updates; the views
// description has no "post" endpoint either.
ViewObject::ViewObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedContent(
          detail::MakeList({"requestedRequirementsMissing", "requestedRequirementsFulfilled", "initOrNoRequest"})) {}
ViewObject::~ViewObject() = default;
// The program chooses the popup with this text. "initOrNoRequest" is the value for no request, so
// a popup is ended by writing it rather than by removing the property.
bool ViewObject::SetContent(const std::string& value) {
    return detail::SetText(*this, "content", value, m_AllowedContent);
}

}  // namespace teka::server::rolling_ability
