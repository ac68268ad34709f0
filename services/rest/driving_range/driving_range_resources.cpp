/*
 * Supplies the texts, limits and element code for a tree with four resources: ranges, consumption
 * values, notifications and a status. JSON descriptions are kept in macros and pasted into the
 * service text and into the text of the single resource. The element classes store nothing but
 * lists of permitted words; property values are written, removed and read through shared helpers
 * that take the element and a property name. Texts are checked against a list and numbers against
 * bounds, and these have to agree with the limits published in the JSON.
 */
#include "services/rest/driving_range/driving_range_resources.h"

namespace teka::server::driving_range {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
// fixed text
#define TSRO_DR_RANGES                                                                                            \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in DrivingRange.ranges",)"               \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from DrivingRange.ranges",)"      \
    R"("parameters":{}}}},"description":"Gives the values for ranges.",)"                                         \
    R"("model":{"resource":"DrivingRange.ranges","name":"rangeObject",)"                                          \
    R"("properties":{"physicalValue":{"description":"Gives the numeric value of the requested range, stepsize )"  \
    R"(1, 0-2044","maximum":2044,"type":"integer","minimum":0},"unit":{"description":"Gives the distance unit )"  \
    R"(of the transmitted range(s) km = kilometers, mi = miles","type":"string","enum":["km","mi"]},)"            \
    R"("logicalValue":{"description":"Gives the logical value of the range 2045 nicht_verbaut will be sent, if )" \
    R"(the range type is not supplied in a specific car","maximum":2045,"type":"integer","minimum":2045},)"       \
    R"("valueType":{"description":"Indicates whether the property physicalValue or logicalValue or neither of )"  \
    R"(the two properties contains a valid value. I.e. if this property has the value 3 = logicalValue, the )"    \
    R"(value of the property physicalValue does not represent an valid range and should not be used.",)"          \
    R"("type":"string","enum":["Init","Error","LogicalValue","PhysicalValue"]},"name":{"description":"Name of )"  \
    R"(the specific element from the resource ranges","type":"string"},)"                                         \
    R"("engineType":{"description":"Information about the primary engine type according to the fixed range  )"    \
    R"(for hmi.","type":"string","enum":["notInstalled","petrol","gas","electric","unknown","notSupported"]},)"   \
    R"("id":{"format":"uuid","description":"uuid of the specific element from the resource ranges",)"             \
    R"("type":"string"},"type":{"description":"Describes the range  type. - PrimaryRange: range of the primary )" \
    R"(drive unit, - SecondaryRange: range of the secondary drive unit, - TotalRange: sum of primary and )"       \
    R"(secondary ranges, - PrimaryStaticRange: range of primary drive unit based on a (vehicle type) fixed )"     \
    R"(consumption value. Not to be used for primary range display. IMPORTANT: Will not be supplied, enum )"      \
    R"(value ist kept due to downward compatibility reasons. - PrimaryRouteBasedRange: range of the primary )"    \
    R"(drive unit on currently active navigation route, - PrimaryRouteBasedLeftoverRange: predicted remaining )"  \
    R"(range at destination of the primary drive unit on currently active navigation route, - )"                  \
    R"(PrimaryRouteBasedTotalRange: sum of primary route based range and primary route based leftover range )"    \
    R"((on currently active navigation route), - PrimaryMinRange: Gives the current minimal achievable range )"   \
    R"(under normal circumstances for the current energy content. - PrimaryMaxRange: Gives the current maximal )" \
    R"(achievable range under optimal driving behaviour and normal circumstances for the current energy )"        \
    R"(contet. ","type":"string","enum":["PrimaryRange","SecondaryRange","TotalRange","PrimaryStaticRange",)"     \
    R"("PrimaryRouteBasedRange","PrimaryRouteBasedLeftoverRange","PrimaryRouteBasedTotalRange",)"                 \
    R"("PrimaryMaxRange"]},"uri":{"format":"uri","description":"uri of the specific element from the resource )"  \
    R"(ranges","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// A raw string literal ends at the first closing parenthesis that is directly followed by a quote.
// The unit description ends in such a pair, so it is split there: one literal ends with
// "kilometers)" and the next begins with the quote that closes the JSON string. Joining the two
// lines would end the literal early and break the build.
#define TSRO_DR_RANGE_CALC_CONSUMPTIONS                                                                           \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                    \
    R"(DrivingRange.rangeCalcConsumptions","parameters":{}}},"element":{"get":{"description":"read a single )"    \
    R"(element from DrivingRange.rangeCalcConsumptions","parameters":{}}}},"description":"Gives the range )"      \
    R"(calculation based consumption values.","model":{"resource":"DrivingRange.rangeCalcConsumptions",)"         \
    R"("name":"rangeCalcConsumptionObject","properties":{"physicalValue":{"description":"Gives the numeric )"     \
    R"(value of the requested consumption. Stepsize 0.1","maximum":204.4,"type":"number","minimum":0},)"          \
    R"("unit":{"description":"Gives the consumption value unit. - kWh/100 km (kilowatt-hours per 100 )"           \
    R"(kilometers))"                                                                                              \
    R"(","type":"string","enum":["literPer100km","kWhPer100km","kgPer100km"]},)"                                  \
    R"("valueType":{"description":"Indicates whether the property physicalValue  contains a valid value. I.e. )"  \
    R"(if this property has the value 2 = error, the value of the property physicalValue does not represent an )" \
    R"(valid range potential and should not be used.","type":"string","enum":["Init","Error","LogicalValue",)"    \
    R"("PhysicalValue"]},"name":{"description":"Name of the specific element from the resource )"                 \
    R"(rangeCalcConsumptions","type":"string"},"id":{"format":"uuid","description":"uuid of the specific )"       \
    R"(element from the resource rangeCalcConsumptions","type":"string"},"type":{"description":" )"               \
    R"(PrimaryRangeCurrentConsumption: continuously adapted consumption value for determination of )"             \
    R"(PrimaryRange. SecondaryRangeCurrentConsumption: continuously adapted consumption value for )"              \
    R"(determination of SecondaryRange","type":"string","enum":["PrimaryRangeCurrentConsumption",)"               \
    R"("SecondaryRangeCurrentConsumption"]},"uri":{"format":"uri","description":"uri of the specific element )"   \
    R"(from the resource rangeCalcConsumptions","type":"string"}}},"systemTriggeredEvents":["element",)"          \
    R"("resource"]})"

// The type names in the "enum" are repeated in kNotificationTypes below; a new type has to be
// entered in both. The value is described as 0 or 1, while the published bounds run from 0 to 255.
#define TSRO_DR_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in DrivingRange.notifications",)"        \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                           \
    R"(DrivingRange.notifications","parameters":{}}}},"description":"This text was generated, because empty )"    \
    R"(descriptions are not allowed","model":{"resource":"DrivingRange.notifications",)"                          \
    R"("name":"notificationObject","properties":{"name":{"description":"Name of the specific element from the )"  \
    R"(resource notifications","type":"string"},"id":{"format":"uuid","description":"uuid of the specific )"      \
    R"(element from the resource notifications","type":"string"},"type":{"description":"Describes the status )"   \
    R"(type","type":"string","enum":["PrimaryRangeLowNotification_earlyWarning",)"                                \
    R"("PrimaryRangeLowNotification_lateWarning"]},"uri":{"format":"uri","description":"uri of the specific )"    \
    R"(element from the resource notifications","type":"string"},"value":{"description":"Describes whether the )" \
    R"(status is currently active 0 inactive 1 active","maximum":255,"type":"integer","minimum":0}}},)"           \
    R"("systemTriggeredEvents":["element","resource"]})"

// fixed text
#define TSRO_DR_STATUS                                                                                            \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in DrivingRange.status",)"               \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from DrivingRange.status",)"      \
    R"("parameters":{}}}},"description":"Describes the status wheter the route guidance ist active and an the )"  \
    R"(routebasedranges should be used.","model":{"resource":"DrivingRange.status","name":"statusObject",)"       \
    R"("properties":{"name":{"description":"Name of the specific element from the resource status",)"             \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"    \
    R"(status","type":"string"},"isActive":{"description":"Describes whether the status is currently active",)"   \
    R"("type":"boolean"},"type":{"description":"Describes the status type","type":"string",)"                     \
    R"("enum":["RouteBasedRangeStatus"]},"uri":{"format":"uri","description":"uri of the specific element from )" \
    R"(the resource status","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// The four descriptions are joined by the compiler into one constant, each behind its resource
// name as the key. The two braces at the end close "resources" and the whole object. The key has
// to match the name in the corresponding node constant below, as both name the same resource.
constexpr const char kServiceJson[] =
    R"({"name":"DrivingRange","description":"This specification describes the DrivingRange service","resources":{)"
    R"("ranges":)" TSRO_DR_RANGES R"(,"rangeCalcConsumptions":)" TSRO_DR_RANGE_CALC_CONSUMPTIONS
    R"(,"notifications":)" TSRO_DR_NOTIFICATIONS R"(,"status":)" TSRO_DR_STATUS "}}";
// The single resource texts wrap the same macros in an object with one key, so a change to a macro
// shows up in the service text and in the resource text alike. They have to be defined before the
// macros are dropped below.
constexpr const char kRangesJson[] = R"({"ranges":)" TSRO_DR_RANGES "}";
constexpr const char kRangeCalcConsumptionsJson[] = R"({"rangeCalcConsumptions":)" TSRO_DR_RANGE_CALC_CONSUMPTIONS "}";
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_DR_NOTIFICATIONS "}";
constexpr const char kStatusJson[] = R"({"status":)" TSRO_DR_STATUS "}";

#undef TSRO_DR_RANGES
#undef TSRO_DR_RANGE_CALC_CONSUMPTIONS
#undef TSRO_DR_NOTIFICATIONS
#undef TSRO_DR_STATUS

// Kept in the order of the JSON "enum" for notifications.
constexpr const char* kNotificationTypes[] = {"PrimaryRangeLowNotification_earlyWarning",
                                              "PrimaryRangeLowNotification_lateWarning"};
// Shared by the range and the consumption elements. The order differs from the "enum" in the JSON,
// so a position in this table must not be taken for a code of the value type; the constructors
// below use it just as a set of permitted words.
constexpr const char* kValueTypes[] = {"PhysicalValue", "Init", "LogicalValue", "Error"};

// The double nearest to 204.4, widened, so that 2044 × 0.1 computed in double precision is accepted.
constexpr long double kMaxConsumption = static_cast<long double>(204.4);

}  // namespace

// Path, name, description and JSON stand in the inner braces; the outer text is the message for a
// failed allocation of the node. The description also opens the service JSON, so an edit has to
// touch both.
const tree::ServiceText kDrivingRangeNode{
    {"/DrivingRange", "DrivingRange", "This specification describes the DrivingRange service", kServiceJson},
    "No memory for a DrivingRange node"};
// The short description is a second copy of the one inside the JSON macro, here and in the three
// nodes that follow. The compiler does not compare them, so they have to be changed together.
const tree::NodeText kRangesNode{"/DrivingRange/ranges", "ranges", "Gives the values for ranges.", kRangesJson};
const tree::NodeText kRangeCalcConsumptionsNode{"/DrivingRange/rangeCalcConsumptions", "rangeCalcConsumptions",
                                                "Gives the range calculation based consumption values.",
                                                kRangeCalcConsumptionsJson};
const tree::NodeText kNotificationsNode{"/DrivingRange/notifications", "notifications",
                                        "This text was generated, because empty descriptions are not allowed",
                                        kNotificationsJson};
// fixed text
const tree::NodeText kStatusNode{
    "/DrivingRange/status", "status",
    "Describes the status wheter the route guidance ist active and an the routebasedranges should be used.",
    kStatusJson};

namespace texts {
// Built from a compile-time table, so it does not depend on the order in which other source files
// are initialized.
const tree::Texts NotificationType{kNotificationTypes};
}  // namespace texts

// Like the four functions after it, this returns a pointer to a constant with static storage. The
// caller does not own it, and it stays valid for the whole run.
const char* DrivingRangeServiceSpec() { return kServiceJson; }
const char* RangesSpec() { return kRangesJson; }
const char* RangeCalcConsumptionsSpec() { return kRangeCalcConsumptionsJson; }
const char* NotificationsSpec() { return kNotificationsJson; }
const char* StatusSpec() { return kStatusJson; }

// The lists hold the same words as the "enum" entries of the ranges JSON, though in another order.
// A word added to one side alone would either be published but not permitted, or permitted but not
// published. No property besides those given to the base class is set here, so a new range has
// neither type, unit nor value until the setters are called.
RangeObject::RangeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedUnit(detail::MakeList({"km", "mi"})),
      m_AllowedValueType(detail::MakeList(kValueTypes)),
      m_AllowedEngineType(detail::MakeList({"notSupported", "notInstalled", "petrol", "electric", "gas", "unknown"})),
      m_AllowedType(detail::MakeList({"PrimaryMaxRange", "PrimaryRouteBasedLeftoverRange", "PrimaryStaticRange",
                                      "PrimaryRange", "SecondaryRange", "PrimaryRouteBasedRange",
                                      "PrimaryRouteBasedTotalRange", "TotalRange"})) {}
RangeObject::~RangeObject() = default;
// The type is what tells the ranges apart, since one class serves all eight of them.
bool RangeObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
// The unit is a property of its own: changing it from "km" to "mi" does not convert a
// physicalValue that is already there, so the caller has to write a matching number too.
bool RangeObject::SetUnit(const std::string& value) { return detail::SetText(*this, "unit", value, m_AllowedUnit); }
// Tells the reader which of the two numbers counts, but does not touch either of them. The caller
// has to keep them in step: after "LogicalValue" an old physicalValue stays until it is
// overwritten or removed.
bool RangeObject::SetValueType(const std::string& value) {
    return detail::SetText(*this, "valueType", value, m_AllowedValueType);
}
// There is no matching remover below for engineType, nor for type; the four removers cover the
// unit, the value type and the two numbers.
bool RangeObject::SetEngineType(const std::string& value) {
    return detail::SetText(*this, "engineType", value, m_AllowedEngineType);
}
// The bounds keep the distance apart from the special code directly above it: 2044 is the largest
// distance, while 2045 lies outside and belongs to SetLogicalValue.
bool RangeObject::SetPhysicalValue(long value) { return detail::SetInt(*this, "physicalValue", value, 0, 2044); }
// Lower and upper bound are equal, so 2045 is the single number in range. According to the
// interface text it stands for a range type that the car does not have.
bool RangeObject::SetLogicalValue(long value) { return detail::SetInt(*this, "logicalValue", value, 2045, 2045); }
// Needed when a range changes from a distance to the special code. If an element holds 350 and
// SetLogicalValue(2045) is called, the 350 is still there, because the two numbers are separate
// properties; this call takes it away.
void RangeObject::RemovePhysicalValue() { detail::Remove(*this, "physicalValue"); }
void RangeObject::RemoveUnit() { detail::Remove(*this, "unit"); }
// The counterpart for the way back: once a distance is valid again, the 2045 has to be removed
// separately.
void RangeObject::RemoveLogicalValue() { detail::Remove(*this, "logicalValue"); }
void RangeObject::RemoveValueType() { detail::Remove(*this, "valueType"); }
// Reads the property back instead of a member, so there is no second copy that could differ from
// what clients see. The string is returned by value and does not follow a later SetType.
std::string RangeObject::GetType() const { return detail::TextOf(*this, "type"); }

// Uses the shared value types, so "LogicalValue" is permitted although this class has no
// logicalValue property; the interface text lists the word as well. The units are consumptions per
// 100 km and have nothing in common with the km and mi of the ranges.
RangeCalcConsumptionObject::RangeCalcConsumptionObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid,
                                                       std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedUnit(detail::MakeList({"literPer100km", "kWhPer100km", "kgPer100km"})),
      m_AllowedValueType(detail::MakeList(kValueTypes)),
      m_AllowedType(detail::MakeList({"SecondaryRangeCurrentConsumption", "PrimaryRangeCurrentConsumption"})) {}
RangeCalcConsumptionObject::~RangeCalcConsumptionObject() = default;
// Two types are permitted, one for the primary and one for the secondary range, matching the
// "enum" in the JSON.
bool RangeCalcConsumptionObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
// As with the ranges, a new unit leaves the stored number as it is.
bool RangeCalcConsumptionObject::SetUnit(const std::string& value) {
    return detail::SetText(*this, "unit", value, m_AllowedUnit);
}
// The interface text tells clients to ignore physicalValue when this says "Error", so the value
// type has to be updated along with the number.
bool RangeCalcConsumptionObject::SetValueType(const std::string& value) {
    return detail::SetText(*this, "valueType", value, m_AllowedValueType);
}
// Takes the finished consumption, not the raw count of 0.1 steps: a raw 173 has to be scaled to
// 17.3 by the caller. This method does no scaling or rounding to the step. Only the upper bound is
// passed on here, whereas the integer setters above pass both.
bool RangeCalcConsumptionObject::SetPhysicalValue(long double value) {
    return detail::SetReal(*this, "physicalValue", value, kMaxConsumption);
}
// Removes the number without its unit or value type; those have removers of their own, so a caller
// that wants the whole reading gone needs all three.
void RangeCalcConsumptionObject::RemovePhysicalValue() { detail::Remove(*this, "physicalValue"); }
void RangeCalcConsumptionObject::RemoveUnit() { detail::Remove(*this, "unit"); }
void RangeCalcConsumptionObject::RemoveValueType() { detail::Remove(*this, "valueType"); }
std::string RangeCalcConsumptionObject::GetType() const { return detail::TextOf(*this, "type"); }

// The list has a single entry, since the status resource publishes one type. A further status
// needs its name here and in the "enum" of the status JSON.
StatusObject::StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)), m_AllowedType(detail::MakeList({"RouteBasedRangeStatus"})) {}
StatusObject::~StatusObject() = default;
bool StatusObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
// A boolean needs neither a word list nor bounds. False is a stored value like true, so an
// inactive status is still a present property and differs from one that was never set.
bool StatusObject::SetIsActive(bool value) { return detail::SetBool(*this, "isActive", value); }

}  // namespace teka::server::driving_range
