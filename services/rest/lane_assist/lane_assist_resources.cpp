/*
 * Assembles the interface texts of the LaneAssist service and defines the constants its node and
 * element classes are built on. One macro holds the description of the single resource and is
 * expanded into the service text and the resource text, after which it is undefined. The
 * notification types appear both in that description and in an array, which the exported type list
 * wraps for the element class.
 */
#include "services/rest/lane_assist/lane_assist_resources.h"

namespace teka::server::lane_assist {

namespace {

// The resource description; the service text and the resource's own text embed the same one.
// fixed text
#define TSRO_LA_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in LaneAssist.notifications",)"          \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from LaneAssist.notifications",)" \
    R"("parameters":{}}}},"description":"This text was generated, because empty descriptions are not allowed",)"  \
    R"("model":{"resource":"LaneAssist.notifications","name":"notificationObject",)"                              \
    R"("properties":{"name":{"description":"Name of the specific element from the resource notifications",)"      \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"    \
    R"(notifications","type":"string"},"type":{"description":"Describes the notfication type","type":"string",)"  \
    R"("enum":["LaneAssistNotification","SideDependingLearningMode","StatusYellowLED","StatusGreenLED",)"         \
    R"("LaneAssistAccusticNotification","LaneAssistStatusGrid"]},"uri":{"format":"uri","description":"uri of )"   \
    R"(the specific element from the resource notifications","type":"string"},"value":{"description":"The )"      \
    R"(value of the notification for the corresponding type","type":"integer"}}},)"                               \
    R"("systemTriggeredEvents":["element","resource"]})"

// The last two braces close "resources" and the outer object, as the macro brings its own closing
// brace.
constexpr const char kServiceJson[] =
    R"({"name":"LaneAssist","description":"This specification describes the LaneAssist service","resources":{)"
    R"("notifications":)" TSRO_LA_NOTIFICATIONS "}}";
// The description gives "value" no minimum or maximum, which goes with the
// UnboundedNotificationElement chosen in the header.
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_LA_NOTIFICATIONS "}";

#undef TSRO_LA_NOTIFICATIONS

// fixed text
constexpr const char* kNotificationTypes[] = {
    "LaneAssistNotification", "SideDependingLearningMode",      "StatusYellowLED",
    "StatusGreenLED",         "LaneAssistAccusticNotification", "LaneAssistStatusGrid"};

}  // namespace

// Path, name, description and JSON form the inner group; the memory message stands outside it.
const tree::ServiceText kLaneAssistNode{
    {"/LaneAssist", "LaneAssist", "This specification describes the LaneAssist service", kServiceJson},
    "No memory for a LaneAssist node"};
// The description is repeated from the JSON text, so an edit has to touch both.
const tree::NodeText kNotificationsNode{"/LaneAssist/notifications", "notifications",
                                        "This text was generated, because empty descriptions are not allowed",
                                        kNotificationsJson};

namespace texts {
const tree::Texts NotificationType{kNotificationTypes};
}  // namespace texts

// The returned text lives as long as the program and is not the caller's to free.
const char* LaneAssistServiceSpec() { return kServiceJson; }
const char* NotificationsSpec() { return kNotificationsJson; }

}  // namespace teka::server::lane_assist
