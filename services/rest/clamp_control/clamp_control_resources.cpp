/*
 * Holds the compiled-in texts of the ClampControl tree and the code of its clamp and special state
 * elements. A macro per resource supplies the description both to the service's JSON and to the
 * resource's own, so the two cannot drift apart. The node constants join each path with its name,
 * description and JSON. The element constructors build lists of permitted texts, and the text
 * setters pass these on to a helper in detail together with the property name. Those lists repeat
 * the "enum" entries of the JSON by hand, so a new text has to be entered in both.
 */
#include "services/rest/clamp_control/clamp_control_resources.h"

namespace teka::server::clamp_control {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_CLC_CLAMPS                                                                                        \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in ClampControl.clamps",)"            \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from ClampControl.clamps",)"   \
    R"("parameters":{}}}},"description":"Contains the status for the clamps",)"                                \
    R"("model":{"resource":"ClampControl.clamps","name":"clampObject",)"                                       \
    R"("properties":{"isSwitchedOn":{"description":"It describes the switch status of the clamp.",)"           \
    R"("type":"boolean"},"name":{"description":"Name of the specific element from the resource clamps",)"      \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )" \
    R"(clamps","type":"string"},"type":{"description":"It describes the clamp type.","type":"string",)"        \
    R"("enum":["Clamp15","ClampS","Clamp75_X"]},"uri":{"format":"uri","description":"uri of the specific )"    \
    R"(element from the resource clamps","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// The "enum" entries for requestingFunction, immobilizerRequest and functionStatus must name the
// same texts as the lists in the SpecialStateObject constructor. Only the set has to agree; the
// order already differs for the first two.
#define TSRO_CLC_SPECIAL_STATES                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in ClampControl.specialStates",)"        \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(ClampControl.specialStates","parameters":{}}}},"description":"Contains the output information of the )"    \
    R"(ClampCoordinator","model":{"resource":"ClampControl.specialStates","name":"specialStateObject",)"          \
    R"("properties":{"elementId":{"description":"Identifies the unique object of this resource.","maximum":1,)"   \
    R"("type":"integer","minimum":1},"requestingFunction":{"description":"Qualifies which function requested )"   \
    R"(the special state of the clamps.","type":"string","enum":["init","remoteStart","remoteParkAssist",)"       \
    R"("intelligentParkAssist","parkingRouteMemory","onlineRemoteUpdate","freezeProtection","clamp15Diag",)"      \
    R"("rearLidSafetyPDC","autoPark","trailerHitchAssist","ignitionBypass","error"]},)"                           \
    R"("name":{"description":"Name of the specific element from the resource specialStates","type":"string"},)"   \
    R"("immobilizerRequest":{"description":"Describes the immobilizer level requested by the immobilizer )"       \
    R"(function","type":"string","enum":["none","unlimited","limited"]},)"                                        \
    R"("functionStatus":{"description":"Describes the current state of the function that requested the special )" \
    R"(state of the clamps ","type":"string","enum":["init","transitionNewState","active","error"]},)"            \
    R"("id":{"format":"uuid","description":"uuid of the specific element from the resource specialStates",)"      \
    R"("type":"string"},"uri":{"format":"uri","description":"uri of the specific element from the resource )"     \
    R"(specialStates","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// fixed text
#define TSRO_CLC_NOTIFICATIONS                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in ClampControl.notifications",)"       \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                          \
    R"(ClampControl.notifications","parameters":{}}}},"description":"Contains user notifications to be )"        \
    R"(displayed","model":{"resource":"ClampControl.notifications","name":"notificationObject",)"                \
    R"("properties":{"name":{"description":"Name of the specific element from the resource notifications",)"     \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"   \
    R"(notifications","type":"string"},"type":{"description":"Describes the notfication type","type":"string",)" \
    R"("enum":["WorkshopRequest","EmergencyDeactivation","DriverInfo","IgnitionWarning"]},)"                     \
    R"("uri":{"format":"uri","description":"uri of the specific element from the resource notifications",)"      \
    R"("type":"string"},"value":{"description":"The value of the notification for the corresponding type )"      \
    R"(WorkshopRequest: 0 aus 1 ein EmergencyDeactivation: 0 aus 1 ein DriverInfo: 0 nicht_Aktiv  1 )"           \
    R"(Fahrerhinweis_1  2 Fahrerhinweis_2 IgnitionWarning:  0 keine_Ausgabe_Zuendungswarnung 1 )"                \
    R"(Ausg_Zuendungswarnung_Stillstand 2 Ausg_Zuendungswarnung_Fahrt","maximum":255,"type":"integer",)"         \
    R"("minimum":0}}},"systemTriggeredEvents":["element","resource"]})"

// The three descriptions become members of "resources", each after its name and, from the second
// on, a comma that is part of the literal before it. The last two braces close "resources" and the
// service object. A further resource has to be added here as well as in a text of its own.
constexpr const char kServiceJson[] =
    R"({"name":"ClampControl","description":"This specification describes the ClampControl service","resources":{)"
    R"("clamps":)" TSRO_CLC_CLAMPS R"(,"specialStates":)" TSRO_CLC_SPECIAL_STATES
    R"(,"notifications":)" TSRO_CLC_NOTIFICATIONS "}}";
// A resource's own text is an object with a single member, as in {"clamps":{...}}, so it has the
// same shape as one entry of "resources" above. The macros are undefined only after these three
// lines because they are expanded here.
constexpr const char kClampsJson[] = R"({"clamps":)" TSRO_CLC_CLAMPS "}";
constexpr const char kSpecialStatesJson[] = R"({"specialStates":)" TSRO_CLC_SPECIAL_STATES "}";
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_CLC_NOTIFICATIONS "}";

#undef TSRO_CLC_CLAMPS
#undef TSRO_CLC_SPECIAL_STATES
#undef TSRO_CLC_NOTIFICATIONS

// The same four types as in the "enum" of the notifications description. They are kept in one
// array so that the list offered in texts below need not repeat them.
constexpr const char* kNotificationTypes[] = {"WorkshopRequest", "IgnitionWarning", "EmergencyDeactivation",
                                              "DriverInfo"};

}  // namespace

// The nested braces group path, name, description and JSON, the four fields that a resource node
// has too. The name and the description also occur inside the JSON, so a change of wording has to
// be made in both. The message belongs to the service node alone.
const tree::ServiceText kClampControlNode{
    {"/ClampControl", "ClampControl", "This specification describes the ClampControl service", kServiceJson},
    "No memory for a ClampControl node"};
// The path is the service's path plus the resource name, and the name must equal the key used in
// the JSON: "clamps" here and in kClampsJson.
const tree::NodeText kClampsNode{"/ClampControl/clamps", "clamps", "Contains the status for the clamps", kClampsJson};
const tree::NodeText kSpecialStatesNode{"/ClampControl/specialStates", "specialStates",
                                        "Contains the output information of the ClampCoordinator", kSpecialStatesJson};
const tree::NodeText kNotificationsNode{"/ClampControl/notifications", "notifications",
                                        "Contains user notifications to be displayed", kNotificationsJson};

namespace texts {
// Makes the array from the unnamed namespace, which other files cannot name, available under a
// name in texts. The array is constexpr, so its contents are in place before any code runs at
// startup.
const tree::Texts NotificationType{kNotificationTypes};
}  // namespace texts

// The four functions hand out pointers to static arrays. These stay valid for the whole run, and
// the caller must not free them.
const char* ClampControlServiceSpec() { return kServiceJson; }
const char* ClampsSpec() { return kClampsJson; }
const char* SpecialStatesSpec() { return kSpecialStatesJson; }
const char* NotificationsSpec() { return kNotificationsJson; }

// The name is moved into the base, which is initialized before the list, so nothing after it may
// read the parameter. The new element has its list of permitted types but no type from this
// constructor; SetType supplies it.
ClampObject::ClampObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)), m_AllowedType(detail::MakeList({"Clamp15", "Clamp75_X", "ClampS"})) {}
ClampObject::~ClampObject() = default;
bool ClampObject::SetIsSwitchedOn(bool value) { return detail::SetBool(*this, "isSwitchedOn", value); }
// Leaves the element without a statement about the switch state, which differs from
// SetIsSwitchedOn(false), where the clamp is reported as off. The type is a separate property and
// is not touched.
void ClampObject::RemoveIsSwitchedOn() { detail::Remove(*this, "isSwitchedOn"); }
// Passes the permitted texts along with the value. The spelling counts: the list has "Clamp75_X",
// so a plain "Clamp75" is not among them.
bool ClampObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
std::string ClampObject::GetType() const { return detail::TextOf(*this, "type"); }

// Builds one list per property, because the texts overlap without being the same. "init" and
// "error" are permitted as requesting function and as function status but not as immobilizer
// request, and "active" is permitted only as status.
SpecialStateObject::SpecialStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedRequestingFunction(
          detail::MakeList({"init", "ignitionBypass", "autoPark", "trailerHitchAssist", "remoteParkAssist", "error",
                            "rearLidSafetyPDC", "parkingRouteMemory", "remoteStart", "clamp15Diag",
                            "onlineRemoteUpdate", "intelligentParkAssist", "freezeProtection"})),
      m_AllowedImmobilizerRequest(detail::MakeList({"limited", "unlimited", "none"})),
      m_AllowedFunctionStatus(detail::MakeList({"init", "transitionNewState", "active", "error"})) {}
SpecialStateObject::~SpecialStateObject() = default;
// Returns the helper's result, so a caller can see whether the text was taken. The property name
// must match the key under "properties" in the JSON, since nothing at compile time connects the
// two.
bool SpecialStateObject::SetRequestingFunction(const std::string& value) {
    return detail::SetText(*this, "requestingFunction", value, m_AllowedRequestingFunction);
}
// Has no text for a start or error state: the list holds only "limited", "unlimited" and "none".
bool SpecialStateObject::SetImmobilizerRequest(const std::string& value) {
    return detail::SetText(*this, "immobilizerRequest", value, m_AllowedImmobilizerRequest);
}
// Describes the progress of the function named in requestingFunction. The two properties are set
// independently, so a caller who changes one has to see to the other.
bool SpecialStateObject::SetFunctionStatus(const std::string& value) {
    return detail::SetText(*this, "functionStatus", value, m_AllowedFunctionStatus);
}

}  // namespace teka::server::clamp_control
