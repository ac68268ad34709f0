/*
 * Supplies the texts of the CruiseControl REST tree and the checked setters of its elements. Each
 * resource description is a string macro that is pasted into the service text and into the
 * resource's own text, and the node objects carry those texts together with path and name. The
 * permitted values of the text properties are kept as literal arrays, wrapped in tree::Texts
 * objects, from which each element builds its own lists when it is constructed. A setter then only
 * adds the property name and its list or range and leaves the check and the write to a detail
 * function. Property names, permitted texts and ranges therefore stand both in the JSON and in the
 * code and have to be changed together.
 */
#include "services/rest/cruise_control/cruise_control_resources.h"

namespace teka::server::cruise_control {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_CC_SYSTEM_STATUS_FOR_HMI                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in CruiseControl.systemStatusForHMI",)"  \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(CruiseControl.systemStatusForHMI","parameters":{}}}},"description":"This text was generated, because )"    \
    R"(empty descriptions are not allowed","model":{"resource":"CruiseControl.systemStatusForHMI",)"              \
    R"("name":"systemStatusForHMIObject","properties":{"id":{"description":"uuid of the specific element from )"  \
    R"(the resource systemStatusForHMI","type":"string","format":"uuid"},"uri":{"description":"uri of the )"      \
    R"(specific element from the resource systemStatusForHMI","type":"string","format":"uri"},)"                  \
    R"("name":{"description":"Name of the specific element from the resource systemStatusForHMI",)"               \
    R"("type":"string"},"elementId":{"description":"Identifies the one element of this resource; there is )"      \
    R"(exactly one","type":"integer","minimum":1,"maximum":1},"requestedSpeedLogicalValue":{"description":"Raw )" \
    R"(requested speed outside the physical range; present while requestedSpeedValueType is LogicalValue",)"      \
    R"("type":"integer","minimum":1022,"maximum":1024},"requestedSpeedValueType":{"description":"Kind of the )"   \
    R"(requested speed: Init, Error, a raw LogicalValue or a PhysicalValue in requestedSpeed.","type":"string",)" \
    R"("enum":["Init","Error","LogicalValue","PhysicalValue"]},"displayStatus":{"description":"Display status )"  \
    R"(of the longitudinal control function shown in the instrument cluster.","type":"string",)"                  \
    R"("enum":["mainSwitch_off","functionInit","functionPassive","functionActive","driverOverride",)"             \
    R"("speedLimitReached","reversibleOff","irreversibleOff"]},"requestedSpeedUnit":{"description":"Unit of )"    \
    R"(requestedSpeed, always kilometres per hour.","type":"string","enum":["kmPerHour","milesPerHour"]},)"       \
    R"("isaSpeedLimitWarning":{"description":"Active when the intelligent speed assist warns that the limit is )" \
    R"(exceeded.","type":"string","enum":["inactive","active"]},"isaControlActive":{"description":"Active when )" \
    R"(the intelligent speed assist controls the set speed.","type":"string","enum":["inactive","active"]},)"     \
    R"("limiterDisplay":{"description":"Whether the display shows cruise control or the speed limiter.",)"        \
    R"("type":"string","enum":["displayMode_CruiseControl","displayMode_SpeedLimiter"]},)"                        \
    R"("mainSwitch":{"description":"State of the main switch of the cruise control; init until the first valid )" \
    R"(state arrives","type":"string","enum":["init","mainSwitch_Off","mainSwitch_On","error"]},)"                \
    R"("isaControlReasonActivation":{"description":"Active when an event ahead caused the control of the )"       \
    R"(intelligent speed assist.","type":"string","enum":["inactive","active"]},)"                                \
    R"("isaNextEventType":{"description":"Next event ahead for the intelligent speed assist: a speed limit, a )"  \
    R"(turn, a peak, a slope, a crossing, a traffic light, a railway crossing, a town entrance or a traffic )"    \
    R"(circle","type":"string","enum":["Init","limit5","limit10","limit15","limit20","limit25","limit30",)"       \
    R"("limit35","limit40","limit45","limit50","limit55","limit60","limit65","limit70","limit75","limit80",)"     \
    R"("limit90","limit100","limit110","limit120","limit130","limit140","limit150","limit160","limitUnlimited",)" \
    R"("leftTurn","rightTurn","peak","slopeUphill","slopeDownhill","crossing","trafficLight","railwayCrossing",)" \
    R"("townEntrance","trafficCircle","nextLimitOutOfRange"]},"requestedSpeed":{"description":"Speed set by )"    \
    R"(the driver for cruise control or speed limiter; present while requestedSpeedValueType is PhysicalValue",)" \
    R"("type":"number","minimum":0,"maximum":326.72},"isaFunctionStatus":{"description":"Function status of )"    \
    R"(the intelligent speed assist; degraded means that it works with reduced performance or a reduced range",)" \
    R"("type":"string","enum":["inactive","init","degraded","active"]}}},"systemTriggeredEvents":["element",)"    \
    R"("resource"]})"

// The pieces are raw literals that the compiler joins without a separator, so a blank at a split
// has to stand inside one of them. A closing parenthesis directly before a quote would end a piece
// early. Each line but the last needs its backslash, and a line comment inside the macro would
// swallow the lines that follow it. The bounds 16 and 270 of speedLimit are repeated in
// SetSpeedLimit.
#define TSRO_CC_SPEED_LIMIT_INFO                                                                                  \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in CruiseControl.speedLimitInfo",)"      \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(CruiseControl.speedLimitInfo","parameters":{}}}},"description":"This text was generated, because empty )"  \
    R"(descriptions are not allowed","model":{"resource":"CruiseControl.speedLimitInfo",)"                        \
    R"("name":"speedLimitInfoObject","properties":{"id":{"description":"uuid of the specific element from the )"  \
    R"(resource speedLimitInfo","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"     \
    R"(element from the resource speedLimitInfo","type":"string","format":"uri"},"name":{"description":"Name )"   \
    R"(of the specific element from the resource speedLimitInfo","type":"string"},)"                              \
    R"("elementId":{"description":"Identifies the one element of this resource; there is exactly one",)"          \
    R"("type":"integer","minimum":1,"maximum":1},"speedLimitUnit":{"description":"Unit of speedLimit.",)"         \
    R"("type":"string","enum":["kmPerHour","milesPerHour"]},"speedLimitValueType":{"description":"Kind of the )"  \
    R"(speed limit value: Init while the raw value is 0, otherwise PhysicalValue","type":"string",)"              \
    R"("enum":["Init","Error","LogicalValue","PhysicalValue"]},"warningLevel":{"description":"Warning level of )" \
    R"(the speed limit information","type":"string","enum":["noNotification","lowestWarningLevel",)"              \
    R"("mediumWarningLevel","highWarningLevel"]},"speedLimit":{"description":"Current speed limit; present )"     \
    R"(while speedLimitValueType is PhysicalValue","type":"integer","minimum":16,"maximum":270},)"                \
    R"("speedLimitOverrideType":{"description":"Whether the driver can override the limit and whether the )"      \
    R"(override is active","type":"string","enum":["driverOverrideNotPossible",)"                                 \
    R"("driverOverridePossibleNotActive","driverOverridePossibleActive"]}}},"systemTriggeredEvents":["element",)" \
    R"("resource"]})"

// fixed text
#define TSRO_CC_PARAMETERIZED_NOTIFICATIONS                                                                       \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                    \
    R"(CruiseControl.parameterizedNotifications","parameters":{}}},"element":{"get":{"description":"read a )"     \
    R"(single element from CruiseControl.parameterizedNotifications","parameters":{}}}},"description":"This )"    \
    R"(ressource is subscribed by the driver notifcation handler and contains one object per signal which can )"  \
    R"(be a trigger condition for intelligent speed assist related notifications.",)"                             \
    R"("model":{"resource":"CruiseControl.parameterizedNotifications","name":"parameterizedNotificationObject",)" \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource )"                       \
    R"(parameterizedNotifications","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"  \
    R"(element from the resource parameterizedNotifications","type":"string","format":"uri"},)"                   \
    R"("name":{"description":"Name of the specific element from the resource parameterizedNotifications",)"       \
    R"("type":"string"},"elementId":{"description":"Identifies the one element of this resource; there is )"      \
    R"(exactly one","type":"integer","minimum":1,"maximum":1},"isaPredSpeed":{"description":"Predicted speed )"   \
    R"(limit of the intelligent speed assist, which parameterizes the notification; present while )"              \
    R"(isaPredSpeedValueType is PhysicalValue","type":"number","minimum":0,"maximum":326.72},)"                   \
    R"("isaPredSpeedValueType":{"description":"Kind of the predicted speed value. Init: the signal carries its )" \
    R"(initial value; LogicalValue: the raw value is given in isaPredSpeedLogicalValue; PhysicalValue: the )"     \
    R"(speed is given in isaPredSpeed","type":"string","enum":["Init","Error","LogicalValue","PhysicalValue"]},)" \
    R"("isaPredSpeedNotification":{"description":"Notification requested by the intelligent speed assist for )"   \
    R"(the predicted speed limit: an acknowledgement, a new limit, a transition to a new limit, a limit ahead )"  \
    R"(or the current limit","type":"string","enum":["noNotification","notificationAcknowledge",)"                \
    R"("notificationNewLimit","notificationLimitTransition","notificationLimitAhead",)"                           \
    R"("notificationLimitCurrent"]},"isaPredSpeedLogicalValue":{"description":"The raw value of the predicted )"  \
    R"(speed if it lies outside the physical range; present while isaPredSpeedValueType is LogicalValue",)"       \
    R"("type":"integer","minimum":1022,"maximum":1024}}},"systemTriggeredEvents":["element","resource"]})"

// The enum has to hold the same texts as lists::FunctionState. The description ends with a blank
// before its closing quote, and kFunctionOnDemandStatesNode repeats it with that blank, so a
// change to one belongs in the other as well.
#define TSRO_CC_FUNCTION_ON_DEMAND_STATES                                                                         \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                    \
    R"(CruiseControl.functionOnDemandStates","parameters":{}}},"element":{"get":{"description":"read a single )"  \
    R"(element from CruiseControl.functionOnDemandStates","parameters":{}}}},"description":"This resource )"      \
    R"(contains information about function on demand state of cruise control ",)"                                 \
    R"("model":{"resource":"CruiseControl.functionOnDemandStates","name":"functionOnDemandStateObject",)"         \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource )"                       \
    R"(functionOnDemandStates","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"      \
    R"(element from the resource functionOnDemandStates","type":"string","format":"uri"},)"                       \
    R"("name":{"description":"Name of the specific element from the resource functionOnDemandStates",)"           \
    R"("type":"string"},"elementId":{"description":"The one element","type":"integer","minimum":1,"maximum":1},)" \
    R"("functionState":{"description":"Function on demand state of the cruise control.","type":"string",)"        \
    R"("enum":["default","not_active","active"]}}},"systemTriggeredEvents":["element","resource"]})"

// fixed text
#define TSRO_CC_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in CruiseControl.notifications",)"       \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(CruiseControl.notifications","parameters":{}}}},"description":"This ressource is subscribed by the )"      \
    R"(driver notifcation handler and contains one object per signal which can be a trigger condition for )"      \
    R"(cruise controle related notifications.","model":{"resource":"CruiseControl.notifications",)"               \
    R"("name":"notificationObject","properties":{"id":{"description":"uuid of the specific element from the )"    \
    R"(resource notifications","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"      \
    R"(element from the resource notifications","type":"string","format":"uri"},"name":{"description":"Name of )" \
    R"(the specific element from the resource notifications","type":"string"},)"                                  \
    R"("type":{"description":"Notification type, one object per notifying signal. All seven signals arrive in )"  \
    R"(the same bus message, so the seven objects appear together after its first reception and leave the )"      \
    R"(resource together when it times out. AcusticNotification carries the acoustic notifications of the )"      \
    R"(longitudinal control functions. LimiterNotification carries the notifications of the speed limiter. )"     \
    R"(PrimaryNotifcation carries the primary notifications of the cruise control and SecondaryNotification )"    \
    R"(its secondary ones. SpeedLimiterCarStatus and CruiseControlCarStatus carry the status of the speed )"      \
    R"(limiter and of the cruise control for the car status display. isaNotification carries the notifications )" \
    R"(of the intelligent speed assist that need no predicted speed; those that do are in the resource )"         \
    R"(parameterizedNotifications. A client should select the objects by their type and not by their position )"  \
    R"(in the resource, because the order of the elements is not fixed. The objects carry no elementId; they )"   \
    R"(differ only in their types.","type":"string","enum":["AcusticNotification","LimiterNotification",)"        \
    R"("PrimaryNotifcation","SecondaryNotification","SpeedLimiterCarStatus","CruiseControlCarStatus",)"           \
    R"("isaNotification"]},"value":{"description":"Requested notification number; its meaning depends on the )"   \
    R"(type and is defined in the catalogue of the driver notification handler, which decides which text, )"      \
    R"(symbol or sound belongs to a number. The number is the raw value of the notifying signal as sent on the )" \
    R"(bus, without scaling or mapping, so that a new number needs no change of this service. The value is )"     \
    R"(sampled every 100 ms; only a changed number is written, and each change is reported to the subscribers )"  \
    R"(of the element and of the resource, so the driver notification handler needs no polling. When the bus )"   \
    R"(message times out, the value is removed and the object leaves the resource until the message is )"         \
    R"(received again; the first sample after that writes the value again even when it did not change. Numbers )" \
    R"(that the catalogue does not know are passed on as they are; the driver notification handler decides how )" \
    R"(to treat them. The type of an object is set when the object is created and never changes, so a client )"   \
    R"(can keep one handler per type. The range 0 to 255 is that of the eight-bit signal.","type":"integer",)"    \
    R"("minimum":0,"maximum":255}}},"systemTriggeredEvents":["element","resource"]})"

// Joining adjacent literals works with macros but not with named character arrays, which is why
// the descriptions are macros. The opening piece leaves two objects open, the service and its
// "resources", and the final "}}" closes both. A further resource needs its leading comma and key
// here, its own text below and a node object.
constexpr const char kServiceJson[] =
    R"({"name":"CruiseControl","description":"This specification describes the CruiseControl service","resources":{)"
    R"("systemStatusForHMI":)" TSRO_CC_SYSTEM_STATUS_FOR_HMI R"(,"speedLimitInfo":)" TSRO_CC_SPEED_LIMIT_INFO
    R"(,"parameterizedNotifications":)" TSRO_CC_PARAMETERIZED_NOTIFICATIONS
    R"(,"functionOnDemandStates":)" TSRO_CC_FUNCTION_ON_DEMAND_STATES R"(,"notifications":)" TSRO_CC_NOTIFICATIONS "}}";
// The single-resource texts wrap the description in one object whose key is the resource name, so
// one closing brace is enough. The key has to match the one used in kServiceJson, or a reader
// would find the resource under two names.
constexpr const char kSystemStatusForHMIJson[] = R"({"systemStatusForHMI":)" TSRO_CC_SYSTEM_STATUS_FOR_HMI "}";
constexpr const char kSpeedLimitInfoJson[] = R"({"speedLimitInfo":)" TSRO_CC_SPEED_LIMIT_INFO "}";
constexpr const char kParameterizedNotificationsJson[] =
    R"({"parameterizedNotifications":)" TSRO_CC_PARAMETERIZED_NOTIFICATIONS "}";
constexpr const char kFunctionOnDemandStatesJson[] =
    R"({"functionOnDemandStates":)" TSRO_CC_FUNCTION_ON_DEMAND_STATES "}";
// Unlike the other four descriptions, this one defines no elementId; its objects are told apart by
// their type.
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_CC_NOTIFICATIONS "}";

#undef TSRO_CC_SYSTEM_STATUS_FOR_HMI
#undef TSRO_CC_SPEED_LIMIT_INFO
#undef TSRO_CC_PARAMETERIZED_NOTIFICATIONS
#undef TSRO_CC_FUNCTION_ON_DEMAND_STATES
#undef TSRO_CC_NOTIFICATIONS

// The same sentence stands in the JSON of systemStatusForHMI and speedLimitInfo, the two resources
// whose nodes use this constant. The other nodes carry descriptions of their own.
constexpr const char* kGenerated = "This text was generated, because empty descriptions are not allowed";

// The upper limit of the speeds: the double 326.72 widened, so that 1021 x 0.32 computed in
// double precision is accepted.
constexpr long double kMaxSpeed = static_cast<long double>(326.72);

}  // namespace

// The inner braces hold path, name, description and JSON, the same four entries as a resource
// node; the service node adds the message for a failed allocation. A const at namespace scope is
// local to its source file unless an extern declaration came before it, as clamp control has in
// its header, so the include at the top has to stay ahead of these definitions.
const tree::ServiceText kCruiseControlNode{
    {"/CruiseControl", "CruiseControl", "This specification describes the CruiseControl service", kServiceJson},
    "No memory for a CruiseControl node"};
// The path is the service path, a slash and the resource name, and the name is also the key in the
// JSON text. Renaming a resource means changing the path, the name, the key in both JSON texts and
// the mentions inside the description.
const tree::NodeText kSystemStatusForHMINode{"/CruiseControl/systemStatusForHMI", "systemStatusForHMI", kGenerated,
                                             kSystemStatusForHMIJson};
// Shares kGenerated with the node above, so editing that constant changes the description of both
// nodes, but not the copies inside the JSON macros.
const tree::NodeText kSpeedLimitInfoNode{"/CruiseControl/speedLimitInfo", "speedLimitInfo", kGenerated,
                                         kSpeedLimitInfoJson};
// fixed text
const tree::NodeText kParameterizedNotificationsNode{
    "/CruiseControl/parameterizedNotifications", "parameterizedNotifications",
    "This ressource is subscribed by the driver notifcation handler and contains one object per signal which can be "
    "a trigger condition for intelligent speed assist related notifications.",
    kParameterizedNotificationsJson};
// The blank at the end of the description is part of the text and matches the JSON of this
// resource.
const tree::NodeText kFunctionOnDemandStatesNode{
    "/CruiseControl/functionOnDemandStates", "functionOnDemandStates",
    "This resource contains information about function on demand state of cruise control ",
    kFunctionOnDemandStatesJson};
// fixed text
const tree::NodeText kNotificationsNode{
    "/CruiseControl/notifications", "notifications",
    "This ressource is subscribed by the driver notifcation handler and contains one object per signal which can be "
    "a trigger condition for cruise controle related notifications.",
    kNotificationsJson};

// Gives the description of the whole service with its five resources. Like the functions below, it
// returns a pointer to a constant array that lives as long as the program, so the caller must not
// free it and may keep it.
const char* CruiseControlServiceSpec() { return kServiceJson; }
// Gives a complete JSON object with "systemStatusForHMI" as its single outer key, not the bare
// description that the macro holds. The four functions below do the same for their resources.
const char* SystemStatusForHMISpec() { return kSystemStatusForHMIJson; }
const char* SpeedLimitInfoSpec() { return kSpeedLimitInfoJson; }
const char* ParameterizedNotificationsSpec() { return kParameterizedNotificationsJson; }
const char* FunctionOnDemandStatesSpec() { return kFunctionOnDemandStatesJson; }
const char* NotificationsSpec() { return kNotificationsJson; }

namespace {
namespace lists {
// The arrays in this namespace repeat the enum lists of the JSON text by text. A text that stands
// in just one of the two places would be either announced but not settable, or settable but not
// announced.
constexpr const char* FunctionState[] = {"default", "not_active", "active"};
// The six texts belong to isaPredSpeedNotification of the parameterized notifications. They are
// names, unlike the values in the notifications resource, which are plain numbers from 0 to 255.
constexpr const char* IsaPredSpeedNotification[] = {"noNotification",         "notificationAcknowledge",
                                                    "notificationNewLimit",   "notificationLimitTransition",
                                                    "notificationLimitAhead", "notificationLimitCurrent"};
// Two facts are folded into one property: whether an override is possible and, if so, whether it
// is active. This gives three texts, not four, because an override that is not possible has no
// active state.
constexpr const char* SpeedLimitOverrideType[] = {"driverOverrideNotPossible", "driverOverridePossibleNotActive",
                                                  "driverOverridePossibleActive"};
// Serves two properties, requestedSpeedUnit and speedLimitUnit. A unit added here becomes settable
// for both, so both enum lists in the JSON would have to follow.
constexpr const char* SpeedLimitUnit[] = {"kmPerHour", "milesPerHour"};
constexpr const char* WarningLevel[] = {"noNotification", "lowestWarningLevel", "mediumWarningLevel",
                                        "highWarningLevel"};
// The first text is "mainSwitch_off" with a small o, while the MainSwitch list has
// "mainSwitch_Off" with a capital one. The JSON makes the same distinction, so a conversion table
// for one property cannot be reused for the other.
constexpr const char* DisplayStatus[] = {"mainSwitch_off", "functionInit",      "functionPassive", "functionActive",
                                         "driverOverride", "speedLimitReached", "reversibleOff",   "irreversibleOff"};
// This list, IsaControlReasonActivation and IsaSpeedLimitWarning hold the same two texts but stay
// separate, so that one property can gain a state without widening the other two.
constexpr const char* IsaControlActive[] = {"inactive", "active"};
constexpr const char* IsaControlReasonActivation[] = {"inactive", "active"};
// Holds four states where the other isa switches have two: "init" and "degraded" lie between
// "inactive" and "active". The spelling is "init" with a small i, unlike "Init" in
// IsaNextEventType.
constexpr const char* IsaFunctionStatus[] = {"inactive", "init", "degraded", "active"};
// clang-format off
constexpr const char* IsaNextEventType[] = {
    "Init", "limit5", "limit10", "limit15", "limit20", "limit25", "limit30", "limit35", "limit40", "limit45",
    "limit50", "limit55", "limit60", "limit65", "limit70", "limit75", "limit80", "limit90", "limit100", "limit110",
    "limit120", "limit130", "limit140", "limit150", "limit160", "limitUnlimited", "leftTurn", "rightTurn", "peak",
    "slopeUphill", "slopeDownhill", "crossing", "trafficLight", "railwayCrossing", "townEntrance", "trafficCircle",
    "nextLimitOutOfRange"};
// clang-format on
constexpr const char* IsaSpeedLimitWarning[] = {"inactive", "active"};
// Both texts carry the prefix "displayMode_", which is part of the value seen by clients and has
// to be present in the conversion tables too.
constexpr const char* LimiterDisplay[] = {"displayMode_CruiseControl", "displayMode_SpeedLimiter"};
// "init" and "error" are written small here, whereas ValueType has "Init" and "Error". The main
// switch state therefore needs its own table and cannot take the result of GetValType.
constexpr const char* MainSwitch[] = {"init", "mainSwitch_Off", "mainSwitch_On", "error"};
// These are exactly the four strings that GetValType returns. Changing the spelling on one side
// alone would make the value-type setters reject what the converters deliver.
constexpr const char* ValueType[] = {"Init", "Error", "LogicalValue", "PhysicalValue"};
// fixed text
constexpr const char* NotificationType[] = {"AcusticNotification",   "LimiterNotification",   "PrimaryNotifcation",
                                            "SecondaryNotification", "SpeedLimiterCarStatus", "CruiseControlCarStatus",
                                            "isaNotification"};
}  // namespace lists
}  // namespace

namespace texts {
// The arrays above are private to this file; these objects make them usable from outside it. They
// refer to the lists by the same name, so each pair has to be kept together.
const tree::Texts FunctionState{lists::FunctionState};
const tree::Texts IsaPredSpeedNotification{lists::IsaPredSpeedNotification};
const tree::Texts SpeedLimitOverrideType{lists::SpeedLimitOverrideType};
// Used by two constructors below, for the requested speed of the display status and for the speed
// limit.
const tree::Texts SpeedLimitUnit{lists::SpeedLimitUnit};
const tree::Texts WarningLevel{lists::WarningLevel};
const tree::Texts DisplayStatus{lists::DisplayStatus};
const tree::Texts IsaControlActive{lists::IsaControlActive};
const tree::Texts IsaControlReasonActivation{lists::IsaControlReasonActivation};
const tree::Texts IsaFunctionStatus{lists::IsaFunctionStatus};
// The limits run in steps of 5 up to "limit80" and in steps of 10 from there to "limit160". There
// is thus no "limit85" or "limit95", and a conversion table must not produce one. "limitUnlimited"
// and "nextLimitOutOfRange" cover the cases without a number, and the remaining texts describe
// road events.
const tree::Texts IsaNextEventType{lists::IsaNextEventType};
const tree::Texts IsaSpeedLimitWarning{lists::IsaSpeedLimitWarning};
const tree::Texts LimiterDisplay{lists::LimiterDisplay};
const tree::Texts MainSwitch{lists::MainSwitch};
// Shared by three properties: requestedSpeedValueType, speedLimitValueType and
// isaPredSpeedValueType. The constructors build a separate list from it for each element.
const tree::Texts ValueType{lists::ValueType};
// No constructor below builds a list from these texts. Clamp control hands its counterpart to
// tree::NotificationElement as a template argument, which covers elements made of a type and a
// number. "AcusticNotification" and "PrimaryNotifcation" are spelled as in the JSON, and clients
// select by these strings.
const tree::Texts NotificationType{lists::NotificationType};
}  // namespace texts

// Builds one list for each text property, so that the setters need no setup later. The lists do
// not depend on each other. Two of them come from texts with a different name: the value type uses
// the general ValueType, and the requested speed unit uses SpeedLimitUnit. The numeric properties
// need no list, as their ranges stand in their setters.
SystemStatusForHMIObject::SystemStatusForHMIObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                   std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedRequestedSpeedValueType(detail::MakeList(texts::ValueType)),
      m_AllowedRequestedSpeedUnit(detail::MakeList(texts::SpeedLimitUnit)),
      m_AllowedDisplayStatus(detail::MakeList(texts::DisplayStatus)),
      m_AllowedMainSwitch(detail::MakeList(texts::MainSwitch)),
      m_AllowedLimiterDisplay(detail::MakeList(texts::LimiterDisplay)),
      m_AllowedIsaControlActive(detail::MakeList(texts::IsaControlActive)),
      m_AllowedIsaControlReasonActivation(detail::MakeList(texts::IsaControlReasonActivation)),
      m_AllowedIsaFunctionStatus(detail::MakeList(texts::IsaFunctionStatus)),
      m_AllowedIsaSpeedLimitWarning(detail::MakeList(texts::IsaSpeedLimitWarning)),
      m_AllowedIsaNextEventType(detail::MakeList(texts::IsaNextEventType)) {}
SystemStatusForHMIObject::~SystemStatusForHMIObject() = default;
// Takes the physical speed and passes kMaxSpeed as its limit. SetValues_ValType calls this setter
// for raw values outside the physical range too: raw 1023 arrives as 1023, lies above 326.72 and
// does not belong here, while raw 1000 with factor 0.32 and offset 0 arrives as 320 and fits.
bool SystemStatusForHMIObject::SetRequestedSpeed(long double value) {
    return detail::SetReal(*this, "requestedSpeed", value, kMaxSpeed);
}
// Complements SetRequestedSpeed: SetValues_ValType hands the same signal to both setters, and the
// ranges decide which one takes it. Raw 1023 fits 1022..1024, whereas a physical speed rounded to
// 320 does not. The ranges 0..326.72 and 1022..1024 do not overlap, so one signal value cannot fit
// both.
bool SystemStatusForHMIObject::SetRequestedSpeedLogicalValue(long value) {
    return detail::SetInt(*this, "requestedSpeedLogicalValue", value, 1022, 1024);
}
// SetValues_ValType calls the type setter first and returns if it refuses, before either speed
// setter runs. A kind missing from the list would therefore hold back requestedSpeed and
// requestedSpeedLogicalValue as well.
bool SystemStatusForHMIObject::SetRequestedSpeedValueType(const std::string& value) {
    return detail::SetText(*this, "requestedSpeedValueType", value, m_AllowedRequestedSpeedValueType);
}
// Checks against the list built from SpeedLimitUnit, so "kmPerHour" and "milesPerHour" are the
// texts to pass. The JSON describes the unit as fixed to kilometres per hour although the enum
// names both.
bool SystemStatusForHMIObject::SetRequestedSpeedUnit(const std::string& value) {
    return detail::SetText(*this, "requestedSpeedUnit", value, m_AllowedRequestedSpeedUnit);
}
// The returned bool comes straight from SetText. The helpers in conversion_helpers.h do not look
// at it; they learn of a refusal from RangeErrors or from a thrown domain_error, and this applies
// to the other setters here too.
bool SystemStatusForHMIObject::SetDisplayStatus(const std::string& value) {
    return detail::SetText(*this, "displayStatus", value, m_AllowedDisplayStatus);
}
// Expects "mainSwitch_Off" and "mainSwitch_On" with capitals after the underscore; the similar
// text of displayStatus does not match this list.
bool SystemStatusForHMIObject::SetMainSwitch(const std::string& value) {
    return detail::SetText(*this, "mainSwitch", value, m_AllowedMainSwitch);
}
// Shows which of the two functions the display presents; it does not say whether that function is
// active, which displayStatus does.
bool SystemStatusForHMIObject::SetLimiterDisplay(const std::string& value) {
    return detail::SetText(*this, "limiterDisplay", value, m_AllowedLimiterDisplay);
}
// Takes a text and not a bool, so a one-bit signal has to go through a table such as 0 to
// "inactive" and 1 to "active".
bool SystemStatusForHMIObject::SetIsaControlActive(const std::string& value) {
    return detail::SetText(*this, "isaControlActive", value, m_AllowedIsaControlActive);
}
// Independent of SetIsaControlActive: nothing here checks that the control is active when a reason
// is set, so a client can see the two properties change one after the other.
bool SystemStatusForHMIObject::SetIsaControlReasonActivation(const std::string& value) {
    return detail::SetText(*this, "isaControlReasonActivation", value, m_AllowedIsaControlReasonActivation);
}
// Accepts "init" and "degraded" in addition to the two texts of the other isa switches, so it
// needs its own conversion table.
bool SystemStatusForHMIObject::SetIsaFunctionStatus(const std::string& value) {
    return detail::SetText(*this, "isaFunctionStatus", value, m_AllowedIsaFunctionStatus);
}
// Concerns the warning alone; whether the speed assist also controls the set speed is reported by
// isaControlActive.
bool SystemStatusForHMIObject::SetIsaSpeedLimitWarning(const std::string& value) {
    return detail::SetText(*this, "isaSpeedLimitWarning", value, m_AllowedIsaSpeedLimitWarning);
}
// Has the longest list in this file. The text has to match one entry completely, for example
// "limit80"; the number 80 or a text with a unit does not.
bool SystemStatusForHMIObject::SetIsaNextEventType(const std::string& value) {
    return detail::SetText(*this, "isaNextEventType", value, m_AllowedIsaNextEventType);
}
// The JSON gives elementId the minimum 1 and the maximum 1, so this resource has a single element
// and 1 is the one valid id.
long SystemStatusForHMIObject::GetElementId() const { return detail::ElementIdOf(*this); }

// Reuses ValueType and SpeedLimitUnit, so the lists of this class hold the same kinds and units as
// those of SystemStatusForHMIObject. The list admits "Error" and "LogicalValue" although the JSON
// describes just Init and PhysicalValue as reported.
SpeedLimitInfoObject::SpeedLimitInfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedSpeedLimitValueType(detail::MakeList(texts::ValueType)),
      m_AllowedSpeedLimitUnit(detail::MakeList(texts::SpeedLimitUnit)),
      m_AllowedSpeedLimitOverrideType(detail::MakeList(texts::SpeedLimitOverrideType)),
      m_AllowedWarningLevel(detail::MakeList(texts::WarningLevel)) {}
SpeedLimitInfoObject::~SpeedLimitInfoObject() = default;
// The bounds equal the minimum and maximum in the JSON: 16 and 270 fit, 15 and 271 do not. The
// parameter is a whole number, so a conversion in floating point has to round before it calls this
// setter. There is no companion property for raw values, unlike with the requested speed.
bool SpeedLimitInfoObject::SetSpeedLimit(long value) { return detail::SetInt(*this, "speedLimit", value, 16, 270); }
// According to the JSON, raw 0 is reported as "Init" and does not appear as a speed; 0 also lies
// below the minimum of SetSpeedLimit.
bool SpeedLimitInfoObject::SetSpeedLimitValueType(const std::string& value) {
    return detail::SetText(*this, "speedLimitValueType", value, m_AllowedSpeedLimitValueType);
}
// The unit is stored beside the number and converts nothing: setting "milesPerHour" leaves
// speedLimit and its range 16..270 as they are.
bool SpeedLimitInfoObject::SetSpeedLimitUnit(const std::string& value) {
    return detail::SetText(*this, "speedLimitUnit", value, m_AllowedSpeedLimitUnit);
}
// One text sets both the possibility and the activity of the override, so the two cannot
// contradict each other in the resource.
bool SpeedLimitInfoObject::SetSpeedLimitOverrideType(const std::string& value) {
    return detail::SetText(*this, "speedLimitOverrideType", value, m_AllowedSpeedLimitOverrideType);
}
// The four levels are texts without a numeric order; a client that compares levels has to rank
// them itself, from "noNotification" up to "highWarningLevel".
bool SpeedLimitInfoObject::SetWarningLevel(const std::string& value) {
    return detail::SetText(*this, "warningLevel", value, m_AllowedWarningLevel);
}

// Two lists suffice, because the other two properties set here, the predicted speed and its raw
// form, are checked by range.
ParameterizedNotificationObject::ParameterizedNotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                                 std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedIsaPredSpeedValueType(detail::MakeList(texts::ValueType)),
      m_AllowedIsaPredSpeedNotification(detail::MakeList(texts::IsaPredSpeedNotification)) {}
ParameterizedNotificationObject::~ParameterizedNotificationObject() = default;
// Has the same limit as SetRequestedSpeed, so a change to kMaxSpeed affects both properties and
// the maximum 326.72 in both JSON texts.
bool ParameterizedNotificationObject::SetIsaPredSpeed(long double value) {
    return detail::SetReal(*this, "isaPredSpeed", value, kMaxSpeed);
}
// Receives the raw value when it lies outside the physical range, for example 1022, and is the
// counterpart of SetIsaPredSpeed in the same way as the pair for the requested speed.
bool ParameterizedNotificationObject::SetIsaPredSpeedLogicalValue(long value) {
    return detail::SetInt(*this, "isaPredSpeedLogicalValue", value, 1022, 1024);
}
// Tells a client which of the two speed properties to read: isaPredSpeed for "PhysicalValue",
// isaPredSpeedLogicalValue for "LogicalValue", and neither for "Init" or "Error".
bool ParameterizedNotificationObject::SetIsaPredSpeedValueType(const std::string& value) {
    return detail::SetText(*this, "isaPredSpeedValueType", value, m_AllowedIsaPredSpeedValueType);
}
// Names the kind of notification, while isaPredSpeed supplies the number for it. The two are
// written by separate calls, so a reader may briefly see a new notification with the previous
// speed.
bool ParameterizedNotificationObject::SetIsaPredSpeedNotification(const std::string& value) {
    return detail::SetText(*this, "isaPredSpeedNotification", value, m_AllowedIsaPredSpeedNotification);
}

// A single list is enough, as functionState is the one property with a setter in this class.
FunctionOnDemandStateObject::FunctionOnDemandStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                         std::string name)
    : ElementBase(uri, uuid, std::move(name)), m_AllowedFunctionState(detail::MakeList(texts::FunctionState)) {}
FunctionOnDemandStateObject::~FunctionOnDemandStateObject() = default;
// "not_active" is written with an underscore, unlike "inactive" in the isa lists, so the tables of
// those properties do not fit here.
bool FunctionOnDemandStateObject::SetFunctionState(const std::string& value) {
    return detail::SetText(*this, "functionState", value, m_AllowedFunctionState);
}

}  // namespace teka::server::cruise_control
