/*
 * Assembles the interface texts of the Immobilizer service at compile time and defines how the
 * info element's properties are written. The compiler joins adjacent string literals, so one macro
 * per resource supplies both the text of the whole service and that of the single resource. The
 * node constants tie path, name, description and JSON together, and the header uses them as
 * template arguments for the node and element classes. The setters keep no state here: each hands
 * its property name and value to a helper in detail and returns the helper's result.
 */
#include "services/rest/immobilizer/immobilizer_resources.h"

namespace teka::server::immobilizer {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
// fixed text
#define TSRO_IMM_NOTIFICATIONS                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Immobilizer.notifications",)"        \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from )"                          \
    R"(Immobilizer.notifications","parameters":{}}}},"description":"This resource is modeled according to a )"   \
    R"(pattern agreed between communication server and driver notification handler. Its purpose is to relay )"   \
    R"(notification requests of functions, which can on communicate signal based to the driver notification )"   \
    R"(hander. This resource should only be subscribed by the driver notification handler and contains one )"    \
    R"(object per signal, which can be a trigger condition for driver notifications.",)"                         \
    R"("model":{"resource":"Immobilizer.notifications","name":"notificationObject",)"                            \
    R"("properties":{"name":{"description":"Name of the specific element from the resource notifications",)"     \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"   \
    R"(notifications","type":"string"},"type":{"description":"Describes the notfication type","type":"string",)" \
    R"("enum":["ImmobilizerHint"]},"uri":{"format":"uri","description":"uri of the specific element from the )"  \
    R"(resource notifications","type":"string"},"value":{"description":"The value of the notification for the )" \
    R"(corresponding type ImmobilizerHint: 0 0x0 Keine_Anzeigeanforderung  1 0x1 Schuessel_Auth_niO  2 0x2 )"    \
    R"(Notlauf_aktiv  3 0x3 Schluessel_Dunvo_nicht_gefunden ","maximum":255,"type":"integer","minimum":0}}},)"   \
    R"("systemTriggeredEvents":["element","resource"]})"

// fixed text
#define TSRO_IMM_INFO                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Immobilizer.info",)"                  \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Immobilizer.info",)"         \
    R"("parameters":{}}}},"description":"This text was generated, because empty descriptions are not allowed",)"  \
    R"("model":{"resource":"Immobilizer.info","name":"infoObject",)"                                              \
    R"("properties":{"elementId":{"description":"Identifies the info object","type":"integer"},)"                 \
    R"("isLocked":{"description":"Describes whether the immobilizer is activated/locked.","type":"boolean"},)"    \
    R"("learningKeyValue":{"description":"The value to be learned by the car key","type":"integer"},)"            \
    R"("vehicleIdentificationNumber":{"description":"The VIN of the vehicle. Only availabe if the immobilizer )"  \
    R"(has been learned.","type":"string"},"learnedKeyValue":{"description":"The value learned by the car key",)" \
    R"("type":"integer"},"name":{"description":"Name of the specific element from the resource info",)"           \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"    \
    R"(info","type":"string"},"stateOfLife":{"description":"The state of life of the immobilizer",)"              \
    R"("type":"integer"},"uri":{"format":"uri","description":"uri of the specific element from the resource )"    \
    R"(info","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// The closing "}}" ends first the "resources" object and then the outer one; each macro is already
// a balanced object. A further resource goes before it as ,"name": plus its macro. Keep the blank
// between a literal and a macro name, since a name directly after the quote would be read as a
// literal suffix and not expanded. Inside R"(...)" the first )" ends the piece, so description
// text must not contain that pair.
constexpr const char kServiceJson[] =
    R"({"name":"Immobilizer","description":"This specification describes the Immobilizer service","resources":{)"
    R"("notifications":)" TSRO_IMM_NOTIFICATIONS R"(,"info":)" TSRO_IMM_INFO "}}";
// Only one brace is open here, so a single "}" closes it: {"notifications":{...}}.
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_IMM_NOTIFICATIONS "}";
constexpr const char kInfoJson[] = R"({"info":)" TSRO_IMM_INFO "}";

#undef TSRO_IMM_NOTIFICATIONS
#undef TSRO_IMM_INFO

// The same name stands in the "enum" of the notifications description and in the service's
// mapping::Type, so a new type has to be added in these places together.
constexpr const char* kNotificationTypes[] = {"ImmobilizerHint"};

}  // namespace

// The description is a second copy of the one inside kServiceJson; change both together. The same
// holds for the descriptions of the two resource nodes below.
const tree::ServiceText kImmobilizerNode{
    {"/Immobilizer", "Immobilizer", "This specification describes the Immobilizer service", kServiceJson},
    "No memory for an Immobilizer node"};
// fixed text
const tree::NodeText kNotificationsNode{
    "/Immobilizer/notifications", "notifications",
    "This resource is modeled according to a pattern agreed between communication server and driver notification "
    "handler. Its purpose is to relay notification requests of functions, which can on communicate signal based to "
    "the driver notification hander. This resource should only be subscribed by the driver notification handler and "
    "contains one object per signal, which can be a trigger condition for driver notifications.",
    kNotificationsJson};
// The resource name "info" is also the key in kInfoJson and the last part of the path.
const tree::NodeText kInfoNode{"/Immobilizer/info", "info",
                               "This text was generated, because empty descriptions are not allowed", kInfoJson};

namespace texts {
// Separate from the raw array because the header passes this object as a template argument, which
// needs a name with external linkage; the array stays private to this file.
const tree::Texts NotificationType{kNotificationTypes};
}  // namespace texts

// Points to an array with static storage: valid for the whole run, and nothing for the caller to
// free.
const char* ImmobilizerServiceSpec() { return kServiceJson; }
const char* NotificationsSpec() { return kNotificationsJson; }
const char* InfoSpec() { return kInfoJson; }

// The name is taken by value and moved on, so a caller's temporary is not copied again. No
// property is set in this body; values arrive through the setters.
InfoObject::InfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)) {}
InfoObject::~InfoObject() = default;
// The text "isLocked" has to match the property in the JSON model and in the mapping row for
// signal 888, because the row's list names what the PDU's timeout removes.
bool InfoObject::SetIsLocked(bool value) { return detail::SetBool(*this, "isLocked", value); }
// The mapping row caches this signal as an 8-bit value, so 0 to 255 arrive from there, which a
// long holds on every platform.
bool InfoObject::SetLearnedKeyValue(long value) { return detail::SetInt(*this, "learnedKeyValue", value); }
bool InfoObject::SetLearningKeyValue(long value) { return detail::SetInt(*this, "learningKeyValue", value); }
bool InfoObject::SetStateOfLife(long value) { return detail::SetInt(*this, "stateOfLife", value); }
// The row for signal 889 caches 17 bytes and delivers them as a string. As free text the value has
// no list of allowed texts to go with it.
bool InfoObject::SetVehicleIdentificationNumber(const std::string& value) {
    return detail::SetFreeText(*this, "vehicleIdentificationNumber", value);
}
// Has no matching setter; the service gives the number, 1, when it registers the element with
// mapping::ElementId.
long InfoObject::GetElementId() const { return detail::ElementIdOf(*this); }

}  // namespace teka::server::immobilizer
