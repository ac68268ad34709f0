/*
 * Supplies the texts, value tables and element code for a tree with two resources, drivingModes
 * and notifications. Two macros hold the JSON descriptions as string literals; the service text
 * and the single resource texts are pasted together from them at compile time, so both views of a
 * resource agree. The node constants combine path, name, description and JSON for the node
 * templates in the header. DrivingModeObject passes its writes, with a list of allowed words, to
 * shared helpers that work on named properties.
 */
#include "services/rest/driving_profile_selection/driving_profile_selection_resources.h"

namespace teka::server::driving_profile_selection {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
#define TSRO_DPS_DRIVING_MODES                                                                                   \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                   \
    R"(DrivingProfileSelection.drivingModes","parameters":{}}},"element":{"get":{"description":"read a single )" \
    R"(element from DrivingProfileSelection.drivingModes","parameters":{}}}},"description":"The resource )"      \
    R"(drivingModes contains information regarding the currently set driving modes in the driving profile )"     \
    R"(selection master.","model":{"resource":"DrivingProfileSelection.drivingModes",)"                          \
    R"("name":"drivingModeObject","properties":{"id":{"description":"uuid of the specific element from the )"    \
    R"(resource drivingModes","type":"string","format":"uuid"},"uri":{"description":"uri of the specific )"      \
    R"(element from the resource drivingModes","type":"string","format":"uri"},"name":{"description":"Name of )" \
    R"(the specific element from the resource drivingModes","type":"string"},"type":{"description":"The )"       \
    R"(driving profile selection participant that is asked to adapt a profile: CurrentDrivingProfile for the )"  \
    R"(profile selected by the driver, TargetProfileLiveTip for the target profile of the live tip",)"           \
    R"("type":"string","enum":["CurrentDrivingProfile","TargetProfileLiveTip"]},)"                               \
    R"("value":{"description":"CurrentDrivingProfile: the profile currently selected by the driver; )"           \
    R"(TargetProfileLiveTip: the target profile requested by the driving profile selection, the live tip does )" \
    R"(not use the full range; a raw value outside the table leaves the value unchanged","type":"string",)"      \
    R"("enum":["reserved","comfort","auto_normal","dynamic_sport","offroad_vintrax","efficiency","race",)"       \
    R"("individual","range","lift","offroad_level_2","offroad_level_3","offroad_level_4","offroad_level_5",)"    \
    R"("offroad_level_6","hybrid_sport","torque_vectoring","racetrack","adaptive","traction"]}}},)"              \
    R"("systemTriggeredEvents":["element","resource"]})"

// fixed text
#define TSRO_DPS_NOTIFICATIONS                                                                                    \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in )"                                    \
    R"(DrivingProfileSelection.notifications","parameters":{}}},"element":{"get":{"description":"read a single )" \
    R"(element from DrivingProfileSelection.notifications","parameters":{}}}},"description":"This resource is )"  \
    R"(modeled according to a pattern agreed between communication server and driver notification handler. Its )" \
    R"(purpose is to relay notification requests of functions, which can on communicate signal based to the )"    \
    R"(driver notification hander. This resource should only be subscribed by the driver notification handler )"  \
    R"(and contains one object per signal, which can be a trigger condition for driver notifications.",)"         \
    R"("model":{"resource":"DrivingProfileSelection.notifications","name":"notificationObject",)"                 \
    R"("properties":{"id":{"description":"uuid of the specific element from the resource notifications",)"        \
    R"("type":"string","format":"uuid"},"uri":{"description":"uri of the specific element from the resource )"    \
    R"(notifications","type":"string","format":"uri"},"name":{"description":"Name of the specific element from )" \
    R"(the resource notifications","type":"string"},"type":{"description":"Notification type, one object per )"   \
    R"(notifying signal on the bus.","type":"string","enum":["PrimaryNotifications","SecondaryNotifications"]},)" \
    R"("value":{"description":"Requested notification number, its meaning depends on the type. )"                 \
    R"(PrimaryNotifications: 0 noNotification, 1 drivingModeComfort, 2 drivingModeNormal, 3 drivingModeSport, )"  \
    R"(4 drivingModeOffroad, 5 drivingModeEco, 6 drivingModeIndividual, 7 drivingModeRace, 8 )"                   \
    R"(drivingModeEcoEcoTaster, 9 drivingModeEcoBEV, 10 eMode, 11 hybrid, 12 batteryHold, 13 batteryCharge, 14 )" \
    R"(eModeNotAvailable, 15 drivingModeEcoPlus; SecondaryNotifications: 0 noNotifcation, 1 drivingModeSnow, 2 )" \
    R"(drivingModeNormalEcoTaster, 3 drivingModeOffroadIndividualSettings, 4 drivingModeAuto, 5 )"                \
    R"(drivingModeChangeNotPossible, 6 hybridNotAvailable, 7 drivingModeEcoNotPossible, 8 )"                      \
    R"(drivingModeNormalNotPossible, 9 modusHybridNotPossible, 10 modusBatteryHoldNotPossible, 11 )"              \
    R"(modusBatteryChargeNotPossible, 12 yoxOff, 13 yox, 14 drivingModeTraction","type":"integer","minimum":0,)"  \
    R"("maximum":255}}},"systemTriggeredEvents":["element","resource"]})"

// The compiler joins adjacent literals, so the macros expand into one constant string without any
// work at run time. The closing braces end the "resources" object and then the outer one. The
// macros are undefined below, so a text that embeds them has to stand before that point.
constexpr const char kServiceJson[] =
    R"({"name":"DrivingProfileSelection","description":"This specification describes the DrivingProfileSelection )"
    R"(service","resources":{"drivingModes":)" TSRO_DPS_DRIVING_MODES R"(,"notifications":)" TSRO_DPS_NOTIFICATIONS
    "}}";
// The resource's own text is an object with a single key, the resource name, around the same
// macro; the last literal closes it.
constexpr const char kDrivingModesJson[] = R"({"drivingModes":)" TSRO_DPS_DRIVING_MODES "}";
constexpr const char kNotificationsJson[] = R"({"notifications":)" TSRO_DPS_NOTIFICATIONS "}";

#undef TSRO_DPS_DRIVING_MODES
#undef TSRO_DPS_NOTIFICATIONS

// These names appear again in the "enum" of the notifications JSON and in the mapping::Type
// arguments of the service. A renamed or added type has to be changed in all three places.
constexpr const char* kTypes[] = {"PrimaryNotifications", "SecondaryNotifications"};

}  // namespace

// The index is the raw value: raw 0 gives "reserved", raw 5 gives "efficiency" and raw 19, the
// last one, gives "traction". New modes therefore go at the end together with a larger kModeCount;
// inserting one in the middle would shift the meaning of the later raw values. Too many entries
// fail to compile, but too few leave null pointers at the end. The "enum" of the drivingModes JSON
// lists the same words in the same order and has to follow a change.
const char* const kModes[kModeCount] = {"reserved",
                                        "comfort",
                                        "auto_normal",
                                        "dynamic_sport",
                                        "offroad_vintrax",
                                        "efficiency",
                                        "race",
                                        "individual",
                                        "range",
                                        "lift",
                                        "offroad_level_2",
                                        "offroad_level_3",
                                        "offroad_level_4",
                                        "offroad_level_5",
                                        "offroad_level_6",
                                        "hybrid_sport",
                                        "torque_vectoring",
                                        "racetrack",
                                        "adaptive",
                                        "traction"};

// The inner braces hold path, name, description and JSON, as in the two resource nodes below; the
// service node adds the message for a failed allocation. The extern declaration in the header
// gives this const object external linkage, which const objects at namespace scope otherwise lack.
const tree::ServiceText kDrivingProfileSelectionNode{
    {"/DrivingProfileSelection", "DrivingProfileSelection",
     "This specification describes the DrivingProfileSelection service", kServiceJson},
    "No memory for a DrivingProfileSelection node"};
// The description repeats the one inside the JSON macro word for word. Nothing ties the two
// together, so an edit has to be made in both. The path starts with the path of the service node.
const tree::NodeText kDrivingModesNode{"/DrivingProfileSelection/drivingModes", "drivingModes",
                                       "The resource drivingModes contains information regarding the currently set "
                                       "driving modes in the driving profile selection master.",
                                       kDrivingModesJson};
// fixed text
const tree::NodeText kNotificationsNode{
    "/DrivingProfileSelection/notifications", "notifications",
    "This resource is modeled according to a pattern agreed between communication server and driver notification "
    "handler. Its purpose is to relay notification requests of functions, which can on communicate signal based to "
    "the driver notification hander. This resource should only be subscribed by the driver notification handler "
    "and contains one object per signal, which can be a trigger condition for driver notifications.",
    kNotificationsJson};
// kTypes is a compile-time constant, so it is ready whenever this object is initialized.
const tree::Texts kNotificationTypes{kTypes};

// The three functions return pointers to constants with static storage: the texts stay valid as
// long as the program runs, and the caller must not free them.
const char* DrivingProfileSelectionServiceSpec() { return kServiceJson; }
const char* DrivingModesSpec() { return kDrivingModesJson; }
const char* NotificationsSpec() { return kNotificationsJson; }

// The allowed values come straight from kModes, so a mode added to that table is also accepted
// here. The two type names are literals that have to match the JSON "enum" and the types the
// service registers. The constructor sets neither type nor value; both come later through the
// setters.
DrivingModeObject::DrivingModeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedType(detail::MakeList({"CurrentDrivingProfile", "TargetProfileLiveTip"})),
      m_AllowedValue(detail::MakeList(kModes)) {}
DrivingModeObject::~DrivingModeObject() = default;
// The property name, the new text and the list of permitted words go to the helper, and its result
// is returned unchanged.
bool DrivingModeObject::SetType(const std::string& value) {
    return detail::SetText(*this, "type", value, m_AllowedType);
}
// Expects the mode's text, not its raw number. The service's mapping rows translate first: raw 3
// is looked up in kModes and arrives here as "dynamic_sport".
bool DrivingModeObject::SetValue(const std::string& value) {
    return detail::SetText(*this, "value", value, m_AllowedValue);
}
// Takes away the value alone; the type stays, so the element can still be told apart from the
// other driving mode while it has no value.
void DrivingModeObject::RemoveValue() { detail::Remove(*this, "value"); }

}  // namespace teka::server::driving_profile_selection
