#include "services/rest/cruise_control/cruise_control_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "classic_stack/Rte_Adaption.h"
#include "services/rest/conversion_helpers.h"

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

constexpr const char kServiceText[] =
    R"({"name":"CruiseControl","description":"This specification describes the CruiseControl service","resources":{)"
    R"("systemStatusForHMI":)" TSRO_CC_SYSTEM_STATUS_FOR_HMI R"(,"speedLimitInfo":)" TSRO_CC_SPEED_LIMIT_INFO
    R"(,"parameterizedNotifications":)" TSRO_CC_PARAMETERIZED_NOTIFICATIONS
    R"(,"functionOnDemandStates":)" TSRO_CC_FUNCTION_ON_DEMAND_STATES R"(,"notifications":)" TSRO_CC_NOTIFICATIONS "}}";
constexpr const char kSystemStatusForHMIText[] = R"({"systemStatusForHMI":)" TSRO_CC_SYSTEM_STATUS_FOR_HMI "}";
constexpr const char kSpeedLimitInfoText[] = R"({"speedLimitInfo":)" TSRO_CC_SPEED_LIMIT_INFO "}";
constexpr const char kParameterizedNotificationsText[] =
    R"({"parameterizedNotifications":)" TSRO_CC_PARAMETERIZED_NOTIFICATIONS "}";
constexpr const char kFunctionOnDemandStatesText[] =
    R"({"functionOnDemandStates":)" TSRO_CC_FUNCTION_ON_DEMAND_STATES "}";
constexpr const char kNotificationsText[] = R"({"notifications":)" TSRO_CC_NOTIFICATIONS "}";

#undef TSRO_CC_SYSTEM_STATUS_FOR_HMI
#undef TSRO_CC_SPEED_LIMIT_INFO
#undef TSRO_CC_PARAMETERIZED_NOTIFICATIONS
#undef TSRO_CC_FUNCTION_ON_DEMAND_STATES
#undef TSRO_CC_NOTIFICATIONS

constexpr const char* kGenerated = "This text was generated, because empty descriptions are not allowed";

// The upper limit of the speeds: the double 326.72 widened, so that 1021 x 0.32 computed in
// double precision is accepted.
constexpr long double kMaxSpeed = static_cast<long double>(326.72);

}  // namespace

const char* CruiseControlServiceSpec() { return kServiceText; }
const char* SystemStatusForHMISpec() { return kSystemStatusForHMIText; }
const char* SpeedLimitInfoSpec() { return kSpeedLimitInfoText; }
const char* ParameterizedNotificationsSpec() { return kParameterizedNotificationsText; }
const char* FunctionOnDemandStatesSpec() { return kFunctionOnDemandStatesText; }
const char* NotificationsSpec() { return kNotificationsText; }

// Texts of the value maps, in key order from 0; the element classes accept exactly these.
namespace texts {
constexpr const char* FunctionState[] = {"default", "not_active", "active"};
constexpr const char* IsaPredSpeedNotification[] = {"noNotification",         "notificationAcknowledge",
                                                    "notificationNewLimit",   "notificationLimitTransition",
                                                    "notificationLimitAhead", "notificationLimitCurrent"};
constexpr const char* SpeedLimitOverrideType[] = {"driverOverrideNotPossible", "driverOverridePossibleNotActive",
                                                  "driverOverridePossibleActive"};
constexpr const char* SpeedLimitUnit[] = {"kmPerHour", "milesPerHour"};
constexpr const char* WarningLevel[] = {"noNotification", "lowestWarningLevel", "mediumWarningLevel",
                                        "highWarningLevel"};
constexpr const char* DisplayStatus[] = {"mainSwitch_off", "functionInit",      "functionPassive", "functionActive",
                                         "driverOverride", "speedLimitReached", "reversibleOff",   "irreversibleOff"};
constexpr const char* IsaControlActive[] = {"inactive", "active"};
constexpr const char* IsaControlReasonActivation[] = {"inactive", "active"};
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
constexpr const char* LimiterDisplay[] = {"displayMode_CruiseControl", "displayMode_SpeedLimiter"};
constexpr const char* MainSwitch[] = {"init", "mainSwitch_Off", "mainSwitch_On", "error"};
constexpr const char* ValueType[] = {"Init", "Error", "LogicalValue", "PhysicalValue"};
constexpr const char* NotificationType[] = {"AcusticNotification",   "LimiterNotification",   "PrimaryNotifcation",
                                            "SecondaryNotification", "SpeedLimiterCarStatus", "CruiseControlCarStatus",
                                            "isaNotification"};
}  // namespace texts

namespace {
template <std::size_t N>
detail::AllowedList List(const char* const (&texts)[N]) {
    detail::AllowedList list{ara::rest::StdAllocator<std::string>(ara::rest::GetDefaultAllocator())};
    for (const char* text : texts) list.emplace_back(text);
    return list;
}
}  // namespace

namespace {
long ElementIdOf(const teka::BaseType& element) {
    return element.HasField("elementId") ? element.GetFieldValue<ara::rest::ogm::Int>("elementId") : 0;
}
}  // namespace

SystemStatusForHMIObject::SystemStatusForHMIObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                   std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedRequestedSpeedValueType(List(texts::ValueType)),
      m_AllowedRequestedSpeedUnit(List(texts::SpeedLimitUnit)),
      m_AllowedDisplayStatus(List(texts::DisplayStatus)),
      m_AllowedMainSwitch(List(texts::MainSwitch)),
      m_AllowedLimiterDisplay(List(texts::LimiterDisplay)),
      m_AllowedIsaControlActive(List(texts::IsaControlActive)),
      m_AllowedIsaControlReasonActivation(List(texts::IsaControlReasonActivation)),
      m_AllowedIsaFunctionStatus(List(texts::IsaFunctionStatus)),
      m_AllowedIsaSpeedLimitWarning(List(texts::IsaSpeedLimitWarning)),
      m_AllowedIsaNextEventType(List(texts::IsaNextEventType)) {
    SetPreGetCallback(&detail::AcceptGet);
}
SystemStatusForHMIObject::~SystemStatusForHMIObject() = default;
std::shared_ptr<SystemStatusForHMIObject> SystemStatusForHMIObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                                         const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<SystemStatusForHMIObject>(
        detail::ElementUri(uri, "/CruiseControl/systemStatusForHMI/", uuid), uuid, std::move(name));
}
bool SystemStatusForHMIObject::SetRequestedSpeed(long double value) {
    return detail::SetReal(*this, "requestedSpeed", value, kMaxSpeed);
}
bool SystemStatusForHMIObject::SetRequestedSpeedLogicalValue(long value) {
    return detail::SetInt(*this, "requestedSpeedLogicalValue", value, 1022, 1024);
}
bool SystemStatusForHMIObject::SetRequestedSpeedValueType(const std::string& value) {
    return detail::SetText(*this, "requestedSpeedValueType", value, m_AllowedRequestedSpeedValueType);
}
bool SystemStatusForHMIObject::SetRequestedSpeedUnit(const std::string& value) {
    return detail::SetText(*this, "requestedSpeedUnit", value, m_AllowedRequestedSpeedUnit);
}
bool SystemStatusForHMIObject::SetDisplayStatus(const std::string& value) {
    return detail::SetText(*this, "displayStatus", value, m_AllowedDisplayStatus);
}
bool SystemStatusForHMIObject::SetMainSwitch(const std::string& value) {
    return detail::SetText(*this, "mainSwitch", value, m_AllowedMainSwitch);
}
bool SystemStatusForHMIObject::SetLimiterDisplay(const std::string& value) {
    return detail::SetText(*this, "limiterDisplay", value, m_AllowedLimiterDisplay);
}
bool SystemStatusForHMIObject::SetIsaControlActive(const std::string& value) {
    return detail::SetText(*this, "isaControlActive", value, m_AllowedIsaControlActive);
}
bool SystemStatusForHMIObject::SetIsaControlReasonActivation(const std::string& value) {
    return detail::SetText(*this, "isaControlReasonActivation", value, m_AllowedIsaControlReasonActivation);
}
bool SystemStatusForHMIObject::SetIsaFunctionStatus(const std::string& value) {
    return detail::SetText(*this, "isaFunctionStatus", value, m_AllowedIsaFunctionStatus);
}
bool SystemStatusForHMIObject::SetIsaSpeedLimitWarning(const std::string& value) {
    return detail::SetText(*this, "isaSpeedLimitWarning", value, m_AllowedIsaSpeedLimitWarning);
}
bool SystemStatusForHMIObject::SetIsaNextEventType(const std::string& value) {
    return detail::SetText(*this, "isaNextEventType", value, m_AllowedIsaNextEventType);
}
long SystemStatusForHMIObject::GetElementId() const { return ElementIdOf(*this); }

SpeedLimitInfoObject::SpeedLimitInfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedSpeedLimitValueType(List(texts::ValueType)),
      m_AllowedSpeedLimitUnit(List(texts::SpeedLimitUnit)),
      m_AllowedSpeedLimitOverrideType(List(texts::SpeedLimitOverrideType)),
      m_AllowedWarningLevel(List(texts::WarningLevel)) {
    SetPreGetCallback(&detail::AcceptGet);
}
SpeedLimitInfoObject::~SpeedLimitInfoObject() = default;
std::shared_ptr<SpeedLimitInfoObject> SpeedLimitInfoObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                                 const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<SpeedLimitInfoObject>(
        detail::ElementUri(uri, "/CruiseControl/speedLimitInfo/", uuid), uuid, std::move(name));
}
bool SpeedLimitInfoObject::SetSpeedLimit(long value) { return detail::SetInt(*this, "speedLimit", value, 16, 270); }
bool SpeedLimitInfoObject::SetSpeedLimitValueType(const std::string& value) {
    return detail::SetText(*this, "speedLimitValueType", value, m_AllowedSpeedLimitValueType);
}
bool SpeedLimitInfoObject::SetSpeedLimitUnit(const std::string& value) {
    return detail::SetText(*this, "speedLimitUnit", value, m_AllowedSpeedLimitUnit);
}
bool SpeedLimitInfoObject::SetSpeedLimitOverrideType(const std::string& value) {
    return detail::SetText(*this, "speedLimitOverrideType", value, m_AllowedSpeedLimitOverrideType);
}
bool SpeedLimitInfoObject::SetWarningLevel(const std::string& value) {
    return detail::SetText(*this, "warningLevel", value, m_AllowedWarningLevel);
}

ParameterizedNotificationObject::ParameterizedNotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                                 std::string name)
    : ServerElement(uuid, uri, std::move(name)),
      m_AllowedIsaPredSpeedValueType(List(texts::ValueType)),
      m_AllowedIsaPredSpeedNotification(List(texts::IsaPredSpeedNotification)) {
    SetPreGetCallback(&detail::AcceptGet);
}
ParameterizedNotificationObject::~ParameterizedNotificationObject() = default;
std::shared_ptr<ParameterizedNotificationObject> ParameterizedNotificationObject::Make(std::string name,
                                                                                       const ara::rest::Uuid& uuid,
                                                                                       const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<ParameterizedNotificationObject>(
        detail::ElementUri(uri, "/CruiseControl/parameterizedNotifications/", uuid), uuid, std::move(name));
}
bool ParameterizedNotificationObject::SetIsaPredSpeed(long double value) {
    return detail::SetReal(*this, "isaPredSpeed", value, kMaxSpeed);
}
bool ParameterizedNotificationObject::SetIsaPredSpeedLogicalValue(long value) {
    return detail::SetInt(*this, "isaPredSpeedLogicalValue", value, 1022, 1024);
}
bool ParameterizedNotificationObject::SetIsaPredSpeedValueType(const std::string& value) {
    return detail::SetText(*this, "isaPredSpeedValueType", value, m_AllowedIsaPredSpeedValueType);
}
bool ParameterizedNotificationObject::SetIsaPredSpeedNotification(const std::string& value) {
    return detail::SetText(*this, "isaPredSpeedNotification", value, m_AllowedIsaPredSpeedNotification);
}

FunctionOnDemandStateObject::FunctionOnDemandStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                         std::string name)
    : ServerElement(uuid, uri, std::move(name)), m_AllowedFunctionState(List(texts::FunctionState)) {
    SetPreGetCallback(&detail::AcceptGet);
}
FunctionOnDemandStateObject::~FunctionOnDemandStateObject() = default;
std::shared_ptr<FunctionOnDemandStateObject> FunctionOnDemandStateObject::Make(std::string name,
                                                                               const ara::rest::Uuid& uuid,
                                                                               const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<FunctionOnDemandStateObject>(
        detail::ElementUri(uri, "/CruiseControl/functionOnDemandStates/", uuid), uuid, std::move(name));
}
bool FunctionOnDemandStateObject::SetFunctionState(const std::string& value) {
    return detail::SetText(*this, "functionState", value, m_AllowedFunctionState);
}

NotificationObject::NotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ServerElement(uuid, uri, std::move(name)), m_AllowedType(List(texts::NotificationType)) {
    SetPreGetCallback(&detail::AcceptGet);
}
NotificationObject::~NotificationObject() = default;
std::shared_ptr<NotificationObject> NotificationObject::Make(std::string name, const ara::rest::Uuid& uuid,
                                                             const ara::rest::Uri& uri) {
    return ara::rest::MakeSharedPointer<NotificationObject>(
        detail::ElementUri(uri, "/CruiseControl/notifications/", uuid), uuid, std::move(name));
}
bool NotificationObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
bool NotificationObject::SetValue(long value) { return detail::SetInt(*this, "value", value, 0, 255); }
std::string NotificationObject::GetType() const { return detail::TextOf(*this, "type"); }
void NotificationObject::RemoveValue() { detail::Remove(*this, "value"); }

CruiseControl::CruiseControl() : ServerService(ara::rest::Uuid(), detail::MakeUri("/CruiseControl"), "CruiseControl") {
    SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the CruiseControl service",
                                          false);
    SetSpec(detail::Spec(kServiceText));
}

namespace {
// The fixed identity, description and interface text of one resource node.
void InitResource(teka::ServerResource& node, const char* description, const char* spec) {
    node.SetFieldValue<ara::rest::ogm::String>("description", description, false);
    node.SetSpec(detail::Spec(spec));
    node.SetPreGetCallback(&detail::AcceptGet);
}
}  // namespace

SystemStatusForHMI::SystemStatusForHMI()
    : ServerResource(ara::rest::Uuid::MakeV5("/CruiseControl/systemStatusForHMI"),
                     detail::MakeUri("/CruiseControl/systemStatusForHMI"), "systemStatusForHMI") {
    InitResource(*this, kGenerated, kSystemStatusForHMIText);
}
std::shared_ptr<teka::ServerElement> SystemStatusForHMI::MakeElement(const ara::rest::Uuid& uuid,
                                                                     const ara::rest::Uri& uri, std::string name) {
    return SystemStatusForHMIObject::Make(std::move(name), uuid, uri);
}

SpeedLimitInfo::SpeedLimitInfo()
    : ServerResource(ara::rest::Uuid::MakeV5("/CruiseControl/speedLimitInfo"),
                     detail::MakeUri("/CruiseControl/speedLimitInfo"), "speedLimitInfo") {
    InitResource(*this, kGenerated, kSpeedLimitInfoText);
}
std::shared_ptr<teka::ServerElement> SpeedLimitInfo::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                 std::string name) {
    return SpeedLimitInfoObject::Make(std::move(name), uuid, uri);
}

ParameterizedNotifications::ParameterizedNotifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/CruiseControl/parameterizedNotifications"),
                     detail::MakeUri("/CruiseControl/parameterizedNotifications"), "parameterizedNotifications") {
    InitResource(*this,
                 "This ressource is subscribed by the driver notifcation handler and contains one object per signal "
                 "which can be a trigger condition for intelligent speed assist related notifications.",
                 kParameterizedNotificationsText);
}
std::shared_ptr<teka::ServerElement> ParameterizedNotifications::MakeElement(const ara::rest::Uuid& uuid,
                                                                             const ara::rest::Uri& uri,
                                                                             std::string name) {
    return ParameterizedNotificationObject::Make(std::move(name), uuid, uri);
}

FunctionOnDemandStates::FunctionOnDemandStates()
    : ServerResource(ara::rest::Uuid::MakeV5("/CruiseControl/functionOnDemandStates"),
                     detail::MakeUri("/CruiseControl/functionOnDemandStates"), "functionOnDemandStates") {
    InitResource(*this, "This resource contains information about function on demand state of cruise control ",
                 kFunctionOnDemandStatesText);
}
std::shared_ptr<teka::ServerElement> FunctionOnDemandStates::MakeElement(const ara::rest::Uuid& uuid,
                                                                         const ara::rest::Uri& uri, std::string name) {
    return FunctionOnDemandStateObject::Make(std::move(name), uuid, uri);
}

Notifications::Notifications()
    : ServerResource(ara::rest::Uuid::MakeV5("/CruiseControl/notifications"),
                     detail::MakeUri("/CruiseControl/notifications"), "notifications") {
    InitResource(*this,
                 "This ressource is subscribed by the driver notifcation handler and contains one object per signal "
                 "which can be a trigger condition for cruise controle related notifications.",
                 kNotificationsText);
}
std::shared_ptr<teka::ServerElement> Notifications::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                                std::string name) {
    return NotificationObject::Make(std::move(name), uuid, uri);
}

}  // namespace teka::server::cruise_control

namespace cc = teka::server::cruise_control;

CruiseControlServer::CruiseControlServer(const std::string& name, const std::string& configurationPath)
    : teka::Server(name, configurationPath) {}

CruiseControlServer::~CruiseControlServer() {
    m_Notifications.reset();
    m_FunctionOnDemandStates.reset();
    m_ParameterizedNotifications.reset();
    m_SpeedLimitInfo.reset();
    m_SystemStatusForHMI.reset();
    m_CruiseControl.reset();
}

namespace {
using teka::server::detail::MakeNode;
constexpr const char* kNoNode = "No memory for a CruiseControl node";
}  // namespace

void CruiseControlServer::InitServices() {
    m_CruiseControl = MakeNode<cc::CruiseControl>(kNoNode);
    // The service node is added after each resource; the last Add carries the complete tree.
    m_SystemStatusForHMI = MakeNode<cc::SystemStatusForHMI>(kNoNode);
    m_CruiseControl->Add(m_SystemStatusForHMI);
    teka::Server::Add(m_CruiseControl);
    m_SpeedLimitInfo = MakeNode<cc::SpeedLimitInfo>(kNoNode);
    m_CruiseControl->Add(m_SpeedLimitInfo);
    teka::Server::Add(m_CruiseControl);
    m_ParameterizedNotifications = MakeNode<cc::ParameterizedNotifications>(kNoNode);
    m_CruiseControl->Add(m_ParameterizedNotifications);
    teka::Server::Add(m_CruiseControl);
    m_FunctionOnDemandStates = MakeNode<cc::FunctionOnDemandStates>(kNoNode);
    m_CruiseControl->Add(m_FunctionOnDemandStates);
    teka::Server::Add(m_CruiseControl);
    m_Notifications = MakeNode<cc::Notifications>(kNoNode);
    m_CruiseControl->Add(m_Notifications);
    teka::Server::Add(m_CruiseControl);
}

std::shared_ptr<cc::CruiseControl> CruiseControlServer::GetCruiseControl() const { return m_CruiseControl; }
std::shared_ptr<cc::SystemStatusForHMI> CruiseControlServer::GetCruiseControlSystemStatusForHMI() const {
    return m_SystemStatusForHMI;
}
std::shared_ptr<cc::SpeedLimitInfo> CruiseControlServer::GetCruiseControlSpeedLimitInfo() const {
    return m_SpeedLimitInfo;
}
std::shared_ptr<cc::ParameterizedNotifications> CruiseControlServer::GetCruiseControlParameterizedNotifications()
    const {
    return m_ParameterizedNotifications;
}
std::shared_ptr<cc::FunctionOnDemandStates> CruiseControlServer::GetCruiseControlFunctionOnDemandStates() const {
    return m_FunctionOnDemandStates;
}
std::shared_ptr<cc::Notifications> CruiseControlServer::GetCruiseControlNotifications() const {
    return m_Notifications;
}

void CruiseControlServer::Add(const std::shared_ptr<cc::SystemStatusForHMIObject>& e) { m_SystemStatusForHMI->Add(e); }
void CruiseControlServer::Add(const std::shared_ptr<cc::SpeedLimitInfoObject>& e) { m_SpeedLimitInfo->Add(e); }
void CruiseControlServer::Add(const std::shared_ptr<cc::ParameterizedNotificationObject>& e) {
    m_ParameterizedNotifications->Add(e);
}
void CruiseControlServer::Add(const std::shared_ptr<cc::FunctionOnDemandStateObject>& e) {
    m_FunctionOnDemandStates->Add(e);
}
void CruiseControlServer::Add(const std::shared_ptr<cc::NotificationObject>& e) { m_Notifications->Add(e); }
void CruiseControlServer::Remove(const std::shared_ptr<cc::SpeedLimitInfoObject>& e) {
    m_SpeedLimitInfo->Remove(e->GetUuid());
}
void CruiseControlServer::Remove(const std::shared_ptr<cc::ParameterizedNotificationObject>& e) {
    m_ParameterizedNotifications->Remove(e->GetUuid());
}
void CruiseControlServer::Remove(const std::shared_ptr<cc::FunctionOnDemandStateObject>& e) {
    m_FunctionOnDemandStates->Remove(e->GetUuid());
}
void CruiseControlServer::Remove(const std::shared_ptr<cc::NotificationObject>& e) {
    m_Notifications->Remove(e->GetUuid());
}

namespace cruise_control_s2t_service {

namespace lifecycle = teka::server::lifecycle;
using namespace helper_classes::teka_helpers::server;

namespace {

constexpr PduIdType kMotor54 = 40, kMotor53 = 39, kMotor41 = 36, kMotor51Auth = 37;
using lifecycle::kOtherPdu;

// The index of a PDU in the sampling array, or -1 for a PDU the service does not read.
int SamplingIndex(PduIdType id) {
    switch (id) {
        case kMotor54:
            return 0;
        case kMotor53:
            return 1;
        case kMotor41:
            return 2;
        case kMotor51Auth:
            return 3;
        default:
            return -1;
    }
}

constexpr const char* kBusNames[] = {"Motor_54", "Motor_53", "Motor_41", "Motor_51_Auth"};

template <std::size_t N>
std::map<unsigned char, std::string> MapOf(const char* const (&texts)[N]) {
    std::map<unsigned char, std::string> map;
    for (std::size_t key = 0; key < N; ++key) map.emplace(static_cast<unsigned char>(key), texts[key]);
    return map;
}

template <typename E>
std::shared_ptr<teka::Transaction> Begin(const std::shared_ptr<E>& element) {
    return element ? element->BeginTransaction(false) : nullptr;
}

void CommitIf(const std::shared_ptr<teka::Transaction>& transaction, bool changed) {
    if (transaction && changed) transaction->Commit();
}

void RemoveFields(teka::BaseXObject* element, std::initializer_list<const char*> names) {
    if (!element) return;
    for (const char* name : names) teka::server::detail::Remove(*element, name);
}

std::string Label(const cc::NotificationObject& element) { return element.GetType(); }
long Label(const teka::BaseType& element) { return cc::ElementIdOf(element); }

}  // namespace

const std::array<const char*, CruiseControlService::kNotificationCount> CruiseControlService::kNotificationTypes{
    "AcusticNotification",   "LimiterNotification",    "PrimaryNotifcation", "SecondaryNotification",
    "SpeedLimiterCarStatus", "CruiseControlCarStatus", "isaNotification"};

CruiseControlService::CruiseControlService(const std::string& name, const std::string& confPath)
    : m_Logger(ara::log::CreateLogger("CrC", "CruiseControl Signal to TeKa")),
      m_Server(ara::rest::MakeSharedPointer<CruiseControlServer>(name, confPath)),
      m_Sampling{{{[this] { SampleMotor54(); }, 100, "OnPduReceived() AsrAbstraction::Motor_54"},
                  {[this] { SampleMotor53(); }, 100, "OnPduReceived() AsrAbstraction::Motor_53"},
                  {[this] { SampleMotor41(); }, 100, "OnPduReceived() AsrAbstraction::Motor_41"},
                  {[this] { SampleMotor51Auth(); }, 100, "OnPduReceived() AsrAbstraction::Motor_51_Auth"}}},
      m_FunctionState(MapOf(cc::texts::FunctionState)),
      m_IsaPredSpeedNotification(MapOf(cc::texts::IsaPredSpeedNotification)),
      m_SpeedLimitOverrideType(MapOf(cc::texts::SpeedLimitOverrideType)),
      m_SpeedLimitUnit(MapOf(cc::texts::SpeedLimitUnit)),
      m_WarningLevel(MapOf(cc::texts::WarningLevel)),
      m_DisplayStatus(MapOf(cc::texts::DisplayStatus)),
      m_IsaControlActive(MapOf(cc::texts::IsaControlActive)),
      m_IsaControlReasonActivation(MapOf(cc::texts::IsaControlReasonActivation)),
      m_IsaFunctionStatus(MapOf(cc::texts::IsaFunctionStatus)),
      m_IsaNextEventType(MapOf(cc::texts::IsaNextEventType)),
      m_IsaSpeedLimitWarning(MapOf(cc::texts::IsaSpeedLimitWarning)),
      m_LimiterDisplay(MapOf(cc::texts::LimiterDisplay)),
      m_MainSwitch(MapOf(cc::texts::MainSwitch)),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()),
      m_Name(name) {
    if (!m_Server) throw std::runtime_error("No memory for the CruiseControl server");
    m_Server->InitServices();
    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetCruiseControl(), "0.2.2",
                                *m_Monitoring, m_Name);
}

CruiseControlService::~CruiseControlService() {
    lifecycle::WithdrawTekaService(m_Logger, __PRETTY_FUNCTION__, m_Server.get(), *m_Monitoring, m_Name, m_Sampling);
}

std::unordered_set<PduIdType> CruiseControlService::GetRxPdus() { return {kMotor54, kMotor53, kMotor41, kMotor51Auth}; }

void CruiseControlService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    const auto start = std::chrono::steady_clock::now();
    const int index = SamplingIndex(id);
    const auto slot = static_cast<std::size_t>(index);  // used only when index >= 0
    if (timeout) {
        if (!m_Initialized) {
            m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
        } else if (index < 0 || !m_Sampling[slot].IsRunning()) {
            m_Logger.LogDebug() << kOtherPdu;
        } else {
            m_Logger.LogInfo() << "Inside Timeout for" << kBusNames[slot];
            m_Sampling[slot].Stop();
            switch (id) {
                case kMotor54:
                    TimeoutMotor54();
                    break;
                case kMotor53:
                    TimeoutMotor53();
                    break;
                case kMotor41:
                    TimeoutMotor41();
                    break;
                default:
                    TimeoutMotor51Auth();
                    break;
            }
        }
    } else {
        m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
        if (!m_Initialized) initObjects();
        if (index < 0 || !m_Sampling[slot].Start()) m_Logger.LogDebug() << kOtherPdu;
    }
    lifecycle::ReportPduProcessingTime(*m_Monitoring, start);
}

void CruiseControlService::initObjects() {
    m_Logger.LogVerbose() << __PRETTY_FUNCTION__;
    const auto empty = teka::server::detail::EmptyUri();
    auto setElementId = [](teka::BaseXObject& element) { teka::server::detail::SetInt(element, "elementId", 1, 1, 1); };
    try {
        if (!m_FunctionOnDemandState) {
            m_FunctionOnDemandState =
                cc::FunctionOnDemandStateObject::Make("FunctionOnDemandStateObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_FunctionOnDemandState) setElementId(*m_FunctionOnDemandState);
        }
        for (std::size_t i = 0; i < kNotificationCount; ++i) {
            if (m_Notifications[i]) continue;
            m_Notifications[i] = cc::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_Notifications[i]) m_Notifications[i]->SetType(kNotificationTypes[i]);
        }
        if (!m_ParameterizedNotification) {
            m_ParameterizedNotification = cc::ParameterizedNotificationObject::Make("ParameterizedNotificationObject",
                                                                                    ara::rest::Uuid::MakeV4(), empty);
            if (m_ParameterizedNotification) setElementId(*m_ParameterizedNotification);
        }
        if (!m_SpeedLimitInfo) {
            m_SpeedLimitInfo = cc::SpeedLimitInfoObject::Make("SpeedLimitInfoObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_SpeedLimitInfo) setElementId(*m_SpeedLimitInfo);
        }
        if (!m_SystemStatus) {
            m_SystemStatus =
                cc::SystemStatusForHMIObject::Make("SystemStatusForHMIObject", ara::rest::Uuid::MakeV4(), empty);
            if (m_SystemStatus) {
                setElementId(*m_SystemStatus);
                m_SystemStatus->SetRequestedSpeedUnit("kmPerHour");
                AddIfNew(m_SystemStatus);
            }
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

template <typename E>
void CruiseControlService::AddIfNew(const std::shared_ptr<E>& element) {
    if (element && element->IsNew()) {
        m_Server->Add(element);
        m_Logger.LogInfo() << "Added [" << Label(*element) << "] object to TeKa service";
    }
}

// The passes below share one form: transactions begun before the stack mutex is taken, the
// signals converted under it, new elements added and changed elements committed after it. An
// element that initObjects could not create is skipped.

void CruiseControlService::SampleMotor54() {
    auto fodTx = Begin(m_FunctionOnDemandState);
    auto statusTx = Begin(m_SystemStatus);
    bool fod = false, status = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (auto* e = m_FunctionOnDemandState.get()) {
            fod |= SetMappedSignalValue(295, *e, m_S295.raw, &cc::FunctionOnDemandStateObject::SetFunctionState,
                                        m_S295.seen, m_FunctionState, m_Logger);
        }
        if (auto* e = m_SystemStatus.get()) {
            using S = cc::SystemStatusForHMIObject;
            status |= SetMappedSignalValue(292, *e, m_S292.raw, &S::SetIsaControlActive, m_S292.seen,
                                           m_IsaControlActive, m_Logger);
            status |= SetMappedSignalValue(291, *e, m_S291.raw, &S::SetIsaFunctionStatus, m_S291.seen,
                                           m_IsaFunctionStatus, m_Logger);
            status |= SetMappedSignalValue(293, *e, m_S293.raw, &S::SetIsaSpeedLimitWarning, m_S293.seen,
                                           m_IsaSpeedLimitWarning, m_Logger);
        }
    }
    AddIfNew(m_FunctionOnDemandState);
    AddIfNew(m_SystemStatus);
    CommitIf(fodTx, fod);
    CommitIf(statusTx, status);
}

void CruiseControlService::SampleMotor53() {
    std::array<std::shared_ptr<teka::Transaction>, kNotificationCount> notificationTx;
    for (std::size_t i = 0; i < kNotificationCount; ++i) notificationTx[i] = Begin(m_Notifications[i]);
    auto parameterizedTx = Begin(m_ParameterizedNotification);
    auto statusTx = Begin(m_SystemStatus);
    std::array<bool, kNotificationCount> notification{};
    bool parameterized = false, status = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        // Signals of the notifications, in the order of their types.
        Cached<std::uint8_t>* notificationSignals[kNotificationCount] = {&m_S275, &m_S277, &m_S276, &m_S274,
                                                                         &m_S280, &m_S279, &m_S272};
        constexpr unsigned short kNotificationSignalIds[kNotificationCount] = {275, 277, 276, 274, 280, 279, 272};
        for (std::size_t i = 0; i < kNotificationCount; ++i) {
            if (auto* e = m_Notifications[i].get()) {
                Cached<std::uint8_t>& s = *notificationSignals[i];
                notification[i] = SetSignalValue(kNotificationSignalIds[i], *e, s.raw,
                                                 &cc::NotificationObject::SetValue, s.seen, m_Logger);
            }
        }
        if (auto* e = m_ParameterizedNotification.get()) {
            using P = cc::ParameterizedNotificationObject;
            parameterized |= SetValues_ValType(289, *e, m_S289.raw, m_Offset289, m_Factor289, m_Init289, m_Error289,
                                               m_Min289, m_Max289, &P::SetIsaPredSpeedValueType, &P::SetIsaPredSpeed,
                                               &P::SetIsaPredSpeedLogicalValue, m_S289.seen, m_Logger);
            parameterized |= SetMappedSignalValue(270, *e, m_S270.raw, &P::SetIsaPredSpeedNotification, m_S270.seen,
                                                  m_IsaPredSpeedNotification, m_Logger);
        }
        if (auto* e = m_SystemStatus.get()) {
            using S = cc::SystemStatusForHMIObject;
            status |=
                SetMappedSignalValue(283, *e, m_S283.raw, &S::SetDisplayStatus, m_S283.seen, m_DisplayStatus, m_Logger);
            status |= SetMappedSignalValue(273, *e, m_S273.raw, &S::SetIsaControlReasonActivation, m_S273.seen,
                                           m_IsaControlReasonActivation, m_Logger);
            status |= SetMappedSignalValue(271, *e, m_S271.raw, &S::SetIsaNextEventType, m_S271.seen,
                                           m_IsaNextEventType, m_Logger);
            status |= SetMappedSignalValue(278, *e, m_S278.raw, &S::SetLimiterDisplay, m_S278.seen, m_LimiterDisplay,
                                           m_Logger);
            status |= SetValues_ValType(269, *e, m_S269.raw, m_Offset269, m_Factor269, m_Init269, m_Error269, m_Min269,
                                        m_Max269, &S::SetRequestedSpeedValueType, &S::SetRequestedSpeed,
                                        &S::SetRequestedSpeedLogicalValue, m_S269.seen, m_Logger);
        }
    }
    for (const auto& element : m_Notifications) AddIfNew(element);
    AddIfNew(m_ParameterizedNotification);
    AddIfNew(m_SystemStatus);
    for (std::size_t i = 0; i < kNotificationCount; ++i) CommitIf(notificationTx[i], notification[i]);
    CommitIf(parameterizedTx, parameterized);
    CommitIf(statusTx, status);
}

void CruiseControlService::SampleMotor41() {
    auto speedLimitTx = Begin(m_SpeedLimitInfo);
    bool speedLimit = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (auto* e = m_SpeedLimitInfo.get()) {
            using L = cc::SpeedLimitInfoObject;
            speedLimit |=
                SetVal_ValType(244, *e, m_S244.raw, m_Offset244, m_Factor244, m_Init244, m_Error244, m_Min244, m_Max244,
                               &L::SetSpeedLimit, &L::SetSpeedLimitValueType, m_S244.seen, m_Logger);
            speedLimit |= SetMappedSignalValue(237, *e, m_S237.raw, &L::SetSpeedLimitOverrideType, m_S237.seen,
                                               m_SpeedLimitOverrideType, m_Logger);
            speedLimit |= SetMappedSignalValue(239, *e, m_S239.raw, &L::SetSpeedLimitUnit, m_S239.seen,
                                               m_SpeedLimitUnit, m_Logger);
            speedLimit |=
                SetMappedSignalValue(240, *e, m_S240.raw, &L::SetWarningLevel, m_S240.seen, m_WarningLevel, m_Logger);
        }
    }
    AddIfNew(m_SpeedLimitInfo);
    CommitIf(speedLimitTx, speedLimit);
}

void CruiseControlService::SampleMotor51Auth() {
    auto statusTx = Begin(m_SystemStatus);
    bool status = false;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        if (auto* e = m_SystemStatus.get()) {
            status |= SetMappedSignalValue(259, *e, m_S259.raw, &cc::SystemStatusForHMIObject::SetMainSwitch,
                                           m_S259.seen, m_MainSwitch, m_Logger);
        }
    }
    AddIfNew(m_SystemStatus);
    CommitIf(statusTx, status);
}

// Timeouts: the PDU's properties go, its seen flags are cleared so that the first pass after the
// next reception writes everything again, and the elements fed by this PDU alone leave the server.

void CruiseControlService::TimeoutMotor54() {
    auto fodTx = Begin(m_FunctionOnDemandState);
    auto statusTx = Begin(m_SystemStatus);
    for (auto* s : {&m_S295, &m_S292, &m_S291, &m_S293}) s->seen = false;
    RemoveFields(m_FunctionOnDemandState.get(), {"functionState"});
    RemoveFields(m_SystemStatus.get(), {"isaControlActive", "isaFunctionStatus", "isaSpeedLimitWarning"});
    if (m_FunctionOnDemandState) m_Server->Remove(m_FunctionOnDemandState);
    CommitIf(fodTx, true);
    CommitIf(statusTx, true);
}

void CruiseControlService::TimeoutMotor53() {
    std::array<std::shared_ptr<teka::Transaction>, kNotificationCount> notificationTx;
    for (std::size_t i = 0; i < kNotificationCount; ++i) notificationTx[i] = Begin(m_Notifications[i]);
    auto parameterizedTx = Begin(m_ParameterizedNotification);
    auto statusTx = Begin(m_SystemStatus);
    for (auto* s :
         {&m_S275, &m_S277, &m_S276, &m_S274, &m_S280, &m_S279, &m_S272, &m_S270, &m_S283, &m_S273, &m_S271, &m_S278}) {
        s->seen = false;
    }
    m_S289.seen = false;
    m_S269.seen = false;
    for (const auto& element : m_Notifications) {
        if (element) element->RemoveValue();
    }
    RemoveFields(m_ParameterizedNotification.get(),
                 {"isaPredSpeed", "isaPredSpeedLogicalValue", "isaPredSpeedValueType", "isaPredSpeedNotification"});
    RemoveFields(m_SystemStatus.get(),
                 {"displayStatus", "isaControlReasonActivation", "isaNextEventType", "limiterDisplay", "requestedSpeed",
                  "requestedSpeedLogicalValue", "requestedSpeedValueType"});
    for (const auto& element : m_Notifications) {
        if (element) m_Server->Remove(element);
    }
    if (m_ParameterizedNotification) m_Server->Remove(m_ParameterizedNotification);
    for (const auto& transaction : notificationTx) CommitIf(transaction, true);
    CommitIf(parameterizedTx, true);
    CommitIf(statusTx, true);
}

void CruiseControlService::TimeoutMotor41() {
    auto speedLimitTx = Begin(m_SpeedLimitInfo);
    for (auto* s : {&m_S244, &m_S237, &m_S239, &m_S240}) s->seen = false;
    RemoveFields(m_SpeedLimitInfo.get(),
                 {"speedLimit", "speedLimitValueType", "speedLimitOverrideType", "speedLimitUnit", "warningLevel"});
    if (m_SpeedLimitInfo) m_Server->Remove(m_SpeedLimitInfo);
    CommitIf(speedLimitTx, true);
}

void CruiseControlService::TimeoutMotor51Auth() {
    auto statusTx = Begin(m_SystemStatus);
    m_S259.seen = false;
    RemoveFields(m_SystemStatus.get(), {"mainSwitch"});
    CommitIf(statusTx, true);
}

}  // namespace cruise_control_s2t_service
