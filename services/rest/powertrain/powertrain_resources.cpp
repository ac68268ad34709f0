/*
 * Assembles the interface texts of the Powertrain service, holds the value texts of its properties
 * and defines the setters of the display and status elements. Three macros supply the resource
 * descriptions for the service text and for the text of each resource. The value arrays repeat the
 * "enum" lists of those descriptions; the element constructors turn them into lists of allowed
 * texts, which the text setters pass on with property name and value. JSON, arrays and setters
 * therefore have to change together.
 */
#include "services/rest/powertrain/powertrain_resources.h"

namespace teka::server::powertrain {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_PT_DISPLAY_VALUES                                                                                    \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.displayValues",)"          \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.displayValues",)" \
    R"("parameters":{}}}},"description":"PowerTrain.displayValues contains information )"                         \
    R"(of the current powertrain settings specifically provided for display purposes. ",)"                        \
    R"("model":{"resource":"Powertrain.displayValues","name":"displayValueObject",)"                              \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource displayValues",)"        \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(displayValues","type":"string","format":"uri"},)"                                                          \
    R"("name":{"description":"Name of the specific element from the resource displayValues","type":"string"},)"   \
    R"("elementId":{"description":"Identifies the settings object of )"                                           \
    R"(the powertrain display values; there is exactly one such object","type":"integer","minimum":1,)"           \
    R"("maximum":1},"gearShiftPosition":{"description":"Position of the gear lever )"                             \
    R"(that is to be shown to the driver in the instrument cluster and the head unit","type":"string",)"          \
    R"("enum":["intermediateNoPosition","position_P","position_R","position_N","position_D","position_S",)"       \
    R"("position_M_Tippfunction","shortTime_M","position_E","position_MS","position_S_Plus","position_MS_Plus",)" \
    R"("position_Offroad","position_B"]},"isShiftLockActive":{"description":"True: the gear shifter interlock )"  \
    R"(is active","type":"boolean"},"isPowertrainActive":{"description":"True: the powertrain is )"               \
    R"(ready to drive, false: it is not ready.","type":"boolean"},)"                                              \
    R"("recuperationLevel":{"description":"Drag recuperation level of )"                                          \
    R"(the electric drive that is to be displayed","type":"string","enum":["noNotification",)"                    \
    R"("recuperationLevel_1","recuperationLevel_2","recuperationLevel_3","recuperationLevel_4",)"                 \
    R"("recuperationLevel_5","recuperationLevel_auto","init"]}}},"systemTriggeredEvents":["element",)"            \
    R"("resource"]})"

// fixed text
#define TSRO_PT_NOTIFICATIONS                                                                                     \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.notifications",)"          \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.notifications",)" \
    R"("parameters":{}}}},"description":"This ressource is subscribed by the driver notifcation )"                \
    R"(handler and contains one object per signal which can be a trigger )"                                       \
    R"(condition for powertrain related notifications.","model":{"resource":"Powertrain.notifications",)"         \
    R"("name":"notificationObject","properties":{"id":{"description":"uuid of the specific element )"             \
    R"(from the resource notifications","type":"string","format":"uuid"},)"                                       \
    R"("uri":{"description":"uri of the specific element from the resource notifications","type":"string",)"      \
    R"("format":"uri"},"name":{"description":"Name of the specific element from the resource notifications",)"    \
    R"("type":"string"},"type":{"description":"Notification type, one object per notifying signal.",)"            \
    R"("type":"string","enum":["PowertrainError","PowerTrainActivation","PowertrainGearLeverWBAText"]},)"         \
    R"("value":{"description":"Requested notification number, its meaning )"                                      \
    R"(depends on the type. PowertrainError: 0 EPCL_aus_kein_Text, 1 )"                                           \
    R"(EPCL_gelb_Stoerung, 2 EPCL_gelb_Leistungsbeschraenkung, 3 EPCL_rot_Fzg_sicher_abstellen; )"                \
    R"(PowerTrainActivation: 0 keine_Anzeige, 1 Ladestecker_nicht_fahrbereit, )"                                  \
    R"(2 erneute_Aktivierung_erforderlich, 3 Warten_Antrieb_wird_aktiviert, )"                                    \
    R"(4 zum_Fahren_Bremse_und_Fahrstufe, 15 Init; PowertrainGearLeverWBAText: )"                                 \
    R"(0 keine_Anzeige, 1 zum_Einlegen_einer_Fahrstufe_Fussbremse_betaetigen__ShiftLock_Information",)"           \
    R"("type":"integer","minimum":0,"maximum":255}}},"systemTriggeredEvents":["element","resource"]})"

// Each raw literal must close before the backslash at the line's end: within a raw literal the
// backslash and the line break would become part of the text. The pieces join without a separator,
// so a blank between words has to stand inside one of them, as in "information of the ".
#define TSRO_PT_STATUS                                                                                            \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in Powertrain.status",)"                 \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from Powertrain.status",)"        \
    R"("parameters":{}}}},"description":"PowerTrain.status contains information of the )"                         \
    R"(current powertrain status.","model":{"resource":"Powertrain.status","name":"statusObject",)"               \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource status",)"               \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(status","type":"string","format":"uri"},"name":{"description":"Name of the specific element from the )"    \
    R"(resource status","type":"string"},"elementId":{"description":"Identifies the powertrain status object.",)" \
    R"("type":"integer","minimum":1,"maximum":1},)"                                                               \
    R"("gearShiftPositionTarget":{"description":"Gear lever position","type":"string","enum":["intermediate",)"   \
    R"("init","position_P","position_R","position_N","position_D","position_S","efficiency","tipp_in_S",)"        \
    R"("tipp_in_D","error"]},"isKickDown":{"description":"True when the driver performed a kick-down",)"          \
    R"("type":"boolean"},"powertrainAndPropulsionState":{"description":"Powertrain and propulsion state",)"       \
    R"("type":"string","enum":["powertrainInactiveAndPropulsionInactive",)"                                       \
    R"("powertrainActiveAndPropulsionInactive","powertrainActiveAndPropulsionActive"]}}},)"                       \
    R"("systemTriggeredEvents":["element","resource"]})"

// Expands to
// {"name":...,"resources":{"displayValues":{...},"notifications":{...},"status":{...}}}. The
// commas between the resources come from the literals around the macros, not from the macros
// themselves, so removing a resource means removing its comma as well.
constexpr const char kServiceJson[] =
    R"({"name":"Powertrain","description":"This specification describes the Powertrain service","resources":{)"
    R"("displayValues":)" TSRO_PT_DISPLAY_VALUES R"(,"notifications":)" TSRO_PT_NOTIFICATIONS
    R"(,"status":)" TSRO_PT_STATUS "}}";
// Wraps the one description under its resource name. The macro can be used twice because it holds
// a complete JSON object without the key in front.
constexpr const char kDisplayValuesJson[] = R"({"displayValues":)" TSRO_PT_DISPLAY_VALUES "}";
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_PT_NOTIFICATIONS "}";
// The last use of the macros; they are undefined right after it, so a text that needs them has to
// stand above.
constexpr const char kStatusJson[] = R"({"status":)" TSRO_PT_STATUS "}";

#undef TSRO_PT_DISPLAY_VALUES
#undef TSRO_PT_NOTIFICATIONS
#undef TSRO_PT_STATUS

// Holds the same three names as the "enum" of the notifications but in reverse order: index 0 is
// PowertrainGearLeverWBAText here and PowertrainError there. A position in one list therefore says
// nothing about the other; only the texts match.
constexpr const char* kTypes[] = {"PowertrainGearLeverWBAText", "PowerTrainActivation", "PowertrainError"};
// Eleven texts in the order of the status description's "enum". They are not interchangeable with
// kGearShiftPositions: the first entry is "intermediate" here and "intermediateNoPosition" there,
// and "efficiency" or "tipp_in_S" exist only here.
constexpr const char* kGearShiftPositionTargets[] = {"intermediate", "init",       "position_P", "position_R",
                                                     "position_N",   "position_D", "position_S", "efficiency",
                                                     "tipp_in_S",    "tipp_in_D",  "error"};

}  // namespace

// Same order as the "enum" of gearShiftPosition, from index 0, "intermediateNoPosition", over
// index 4, "position_D", to index 13, "position_B". The bound is written out: a fifteenth text
// does not compile, but with one text fewer and the 14 unchanged the last entry would be a null
// pointer. Change the number with the list.
const char* const kGearShiftPositions[14] = {
    "intermediateNoPosition",  "position_P",  "position_R", "position_N",  "position_D",      "position_S",
    "position_M_Tippfunction", "shortTime_M", "position_E", "position_MS", "position_S_Plus", "position_MS_Plus",
    "position_Offroad",        "position_B"};
// The index equals the number in the name for levels 1 to 5; index 0 is "noNotification", 6 the
// automatic level and 7 "init". Inserting a text in the middle would break this.
const char* const kRecuperationLevels[8] = {
    "noNotification",      "recuperationLevel_1", "recuperationLevel_2",    "recuperationLevel_3",
    "recuperationLevel_4", "recuperationLevel_5", "recuperationLevel_auto", "init"};
// Three of the four combinations have a text: index 0 is both inactive, 1 only the powertrain
// active, 2 both active. Active propulsion with an inactive powertrain has none.
const char* const kPropulsionStates[3] = {"powertrainInactiveAndPropulsionInactive",
                                          "powertrainActiveAndPropulsionInactive",
                                          "powertrainActiveAndPropulsionActive"};

// The path "/Powertrain" is the prefix of the three resource paths below, which spell it out
// again, so renaming it means changing all four.
const tree::ServiceText kPowertrainNode{
    {"/Powertrain", "Powertrain", "This specification describes the Powertrain service", kServiceJson},
    "No memory for a Powertrain node"};
// The node's own description has no trailing blank, unlike the one in the JSON texts.
const tree::NodeText kDisplayValuesNode{"/Powertrain/displayValues", "displayValues",
                                        "PowerTrain.displayValues contains information of the current powertrain "
                                        "settings specifically provided for display purposes.",
                                        kDisplayValuesJson};
// fixed text
const tree::NodeText kNotificationsNode{"/Powertrain/notifications", "notifications",
                                        "This ressource is subscribed by the driver notifcation handler and contains "
                                        "one object per signal which can be a trigger condition for powertrain "
                                        "related notifications.",
                                        kNotificationsJson};
// Unlike displayValues, this description equals the one in the JSON text character for character.
const tree::NodeText kStatusNode{"/Powertrain/status", "status",
                                 "PowerTrain.status contains information of the current powertrain status.",
                                 kStatusJson};
// The wrapper carries the name that the raw array has in the Immobilizer and LaneAssist files;
// here the raw array is kTypes.
const tree::Texts kNotificationTypes{kTypes};

// This and the next three functions return pointers to constant arrays in this file, which need no
// set-up at run time and stay valid until the program ends.
const char* PowertrainServiceSpec() { return kServiceJson; }
const char* DisplayValuesSpec() { return kDisplayValuesJson; }
const char* NotificationsSpec() { return kNotificationsJson; }
const char* StatusSpec() { return kStatusJson; }

// Both lists are built for each object from constant arrays that are filled before any code runs,
// so an element can be created at any time. Neither list depends on the other, so the order in
// which the two members are initialized does not matter.
DisplayValueObject::DisplayValueObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedRecuperationLevel(detail::MakeList(kRecuperationLevels)),
      m_AllowedGearShiftPosition(detail::MakeList(kGearShiftPositions)) {}
// Defined here and not in the class, so GCC and Clang don't have to generate it in every file that
// includes the header.
DisplayValueObject::~DisplayValueObject() = default;
// Property name and list belong together: the list passed has to be the one built from the "enum"
// of this property. A new position needs an entry in kGearShiftPositions and in the JSON text.
bool DisplayValueObject::SetGearShiftPosition(const std::string& value) {
    return detail::SetText(*this, "gearShiftPosition", value, m_AllowedGearShiftPosition);
}
// Expects the text, not the index: "recuperationLevel_3" rather than 3.
bool DisplayValueObject::SetRecuperationLevel(const std::string& value) {
    return detail::SetText(*this, "recuperationLevel", value, m_AllowedRecuperationLevel);
}
// A flag has two values by its type, so unlike the text setters it passes no list.
bool DisplayValueObject::SetIsShiftLockActive(bool value) { return detail::SetBool(*this, "isShiftLockActive", value); }
bool DisplayValueObject::SetIsPowertrainActive(bool value) {
    return detail::SetBool(*this, "isPowertrainActive", value);
}

// Mirrors DisplayValueObject with its own two lists. The gear lever list comes from the eleven
// target texts, not from the fourteen display positions.
StatusObject::StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedPowertrainAndPropulsionState(detail::MakeList(kPropulsionStates)),
      m_AllowedGearShiftPositionTarget(detail::MakeList(kGearShiftPositionTargets)) {}
StatusObject::~StatusObject() = default;
// "position_D" is a text of both gear lever properties, whereas "position_B" is listed only for
// the display and "error" only here.
bool StatusObject::SetGearShiftPositionTarget(const std::string& value) {
    return detail::SetText(*this, "gearShiftPositionTarget", value, m_AllowedGearShiftPositionTarget);
}
// Powertrain and propulsion share one property, so a change of either means writing the combined
// text, for example from "powertrainActiveAndPropulsionInactive" to
// "powertrainActiveAndPropulsionActive".
bool StatusObject::SetPowertrainAndPropulsionState(const std::string& value) {
    return detail::SetText(*this, "powertrainAndPropulsionState", value, m_AllowedPowertrainAndPropulsionState);
}
// The property name has to equal the key in the status model, "isKickDown", with its capital D; a
// differing spelling would still compile.
bool StatusObject::SetIsKickDown(bool value) { return detail::SetBool(*this, "isKickDown", value); }

}  // namespace teka::server::powertrain
