/*
 * Supplies the interface texts, the tree nodes and the element code for the resources
 * "notifications" and "info" of one REST service. Each resource has one JSON description, which
 * the compiler splices into both the service text and that resource's own text. The notification
 * elements are built from a generic template with a table of type names, so only the info element
 * has setters here. Property names, limits and allowed words appear in the JSON and again in the
 * code, and have to be changed in both.
 */
#include "services/rest/awv/awv_resources.h"

namespace teka::server::awv {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
// fixed text
#define TSRO_AWV_NOTIFICATIONS                                                                                    \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in AWV.notifications",)"                 \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from AWV.notifications",)"        \
    R"("parameters":{}}}},"description":"This text was generated, because empty descriptions are not allowed",)"  \
    R"("model":{"resource":"AWV.notifications","name":"notificationObject",)"                                     \
    R"("properties":{"name":{"description":"Name of the specific element from the resource notifications",)"      \
    R"("type":"string"},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"    \
    R"(notifications","type":"string"},"type":{"description":"Describes the notfication type","type":"string",)"  \
    R"("enum":["StoppingDistanceShortiningWarning","StoppingDistanceShortiningNotification",)"                    \
    R"("VehicleIntervalWarningPrimaryNotification","VehicleIntervalWarningSecondaryNotification",)"               \
    R"("StoppingDistanceShorteningWarningDirection"]},"uri":{"format":"uri","description":"uri of the specific )" \
    R"(element from the resource notifications","type":"string"},)"                                               \
    R"("value":{"description":"StoppingDistanceShortiningWarning: 0  keine_Anzeige 1  latente_Vorwarnung 2  )"    \
    R"(Vorwarnung 3  Akutwarnung 4  Eingriff 5  Fahreruebernahmeaufforderung 6  Abbiegewarnung )"                 \
    R"(StoppingDistanceShortiningNotification: 0  keine_Anzeige 1  Systemstoerung 2  keine_Sensorsicht 3  )"      \
    R"(Initialisierung_gelb 4  System_aus 5  Initialisierung 6  ESC_aus  7  zurzeit_eingeschraenkt )"             \
    R"(VehicleIntervalWarningPrimaryNotification: 0  Keine_Anzeige 1  Systemstoerung 2  keine_Sensorsicht 3  )"   \
    R"(zurzeit_eingeschraenkt VehicleIntervalWarningSecondaryNotification: 0  keine_Anzeige 1  Abstandsanzeige )" \
    R"(2  AW_Warnschwelle_1 3  AW_Warnschwelle_2 4  AW_Warnschwelle_3 5  AW_Warnung_1 6  AW_Warnung_2 7  )"       \
    R"(AW_Warnung_3 TimeGap: 0 keine_Anzeige  1 Zeitluecke_1  2 Zeitluecke_2  3 Zeitluecke_3  )"                  \
    R"(StoppingDistanceShortiningWarningDirection: 0 keine_Richtung 1 Links 2 Mitte 3 Rechts 4 )"                 \
    R"(Links_und_Rechts","type":"integer"}}},"systemTriggeredEvents":["element","resource"]})"

// The property names and limits repeat those of InfoObject: cameraObjectId runs from 1 to 255, and
// timeGap has no bounds in either place. The literals are cut in the middle of sentences, so a
// space before a closing parenthesis is part of the text; without it two words would run together.
#define TSRO_AWV_INFO                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in AWV.info","parameters":{}}},)"        \
    R"("element":{"get":{"description":"read a single element from AWV.info","parameters":{}}}},)"                \
    R"("description":"This text was generated, because empty descriptions are not allowed",)"                     \
    R"("model":{"resource":"AWV.info","name":"infoObject","properties":{"elementId":{"description":"Identifies )" \
    R"(the info object","type":"integer"},"cameraObjectId":{"description":"The camera object id of the target )"  \
    R"(object","maximum":255,"type":"integer","minimum":1},"timeGap":{"description":"Distance in time to the )"   \
    R"(car in front.","type":"integer"},"name":{"description":"Name of the specific element from the resource )"  \
    R"(info","type":"string"},"cameraObjectIdValueType":{"description":"Indicates whether the property )"         \
    R"(cameraObjectId  contains a valid physical value (i.e. an object id).","type":"string","enum":["Init",)"    \
    R"("PhysicalValue"]},"id":{"format":"uuid","description":"uuid of the specific element from the resource )"   \
    R"(info","type":"string"},"uri":{"format":"uri","description":"uri of the specific element from the )"        \
    R"(resource info","type":"string"}}},"systemTriggeredEvents":["element","resource"]})"

// Each description closes its own braces. The comma between them separates the two entries of
// "resources", and the last two braces close "resources" and the outer object.
constexpr const char kServiceJson[] =
    R"({"name":"AWV","description":"This specification describes the AWV service","resources":{)"
    R"("notifications":)" TSRO_AWV_NOTIFICATIONS R"(,"info":)" TSRO_AWV_INFO "}}";
// Wraps the same description under its resource name alone, so one closing brace is enough.
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_AWV_NOTIFICATIONS "}";
constexpr const char kInfoJson[] = R"({"info":)" TSRO_AWV_INFO "}";

#undef TSRO_AWV_NOTIFICATIONS
#undef TSRO_AWV_INFO

// Used for the node descriptions only. The JSON macros have to repeat the sentence, because a
// pointer cannot be joined to string literals at compile time.
constexpr const char* kGenerated = "This text was generated, because empty descriptions are not allowed";

// fixed text
constexpr const char* kNotificationTypes[] = {
    "StoppingDistanceShortiningWarning", "StoppingDistanceShortiningNotification",
    "VehicleIntervalWarningPrimaryNotification", "VehicleIntervalWarningSecondaryNotification",
    "StoppingDistanceShorteningWarningDirection"};

}  // namespace

// The header declares the nodes extern, which gives these const objects the external linkage that
// their use as template arguments in other files depends on.
const tree::ServiceText kAWVNode{{"/AWV", "AWV", "This specification describes the AWV service", kServiceJson},
                                 "No memory for an AWV node"};
// "notifications" appears in the path, as the name and as the key in the JSON, and the three have
// to stay equal.
const tree::NodeText kNotificationsNode{"/AWV/notifications", "notifications", kGenerated, kNotificationsJson};
const tree::NodeText kInfoNode{"/AWV/info", "info", kGenerated, kInfoJson};

namespace texts {
// The position in the array decides which element gets which name: index 0 is the stopping
// distance warning, index 2 the primary interval notification. Inserting a name in the middle
// would shift the later ones, so a new type belongs at the end. The spellings match the JSON
// "enum" letter for letter and are visible to clients, so correcting one would change the
// interface.
const tree::Texts NotificationType{kNotificationTypes};
}  // namespace texts

// The three getters return pointers to static arrays, which stay valid for the whole run and are
// not to be freed.
const char* AWVServiceSpec() { return kServiceJson; }
const char* NotificationsSpec() { return kNotificationsJson; }
const char* InfoSpec() { return kInfoJson; }

// The name is taken by value and moved into the base. The list holds the two words that the JSON
// allows for cameraObjectIdValueType.
InfoObject::InfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedCameraObjectIdValueType(detail::MakeList({"PhysicalValue", "Init"})) {}
InfoObject::~InfoObject() = default;
// Passes no limits, in line with the description, which gives only the type integer for timeGap.
bool InfoObject::SetTimeGap(long value) { return detail::SetInt(*this, "timeGap", value); }
// 0 lies outside the limits, so it cannot stand for "no object"; that state is expressed by the
// word Init in cameraObjectIdValueType.
bool InfoObject::SetCameraObjectId(long value) { return detail::SetInt(*this, "cameraObjectId", value, 1, 255); }
// Independent of SetCameraObjectId: setting one property does not update the other, so the caller
// has to keep the pair consistent.
bool InfoObject::SetCameraObjectIdValueType(const std::string& value) {
    return detail::SetText(*this, "cameraObjectIdValueType", value, m_AllowedCameraObjectIdValueType);
}
// Reads the id through a shared helper. This class has no setter for elementId, so the value has
// to be put on the element elsewhere.
long InfoObject::GetElementId() const { return detail::ElementIdOf(*this); }

}  // namespace teka::server::awv
