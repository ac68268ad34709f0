/*
 * Holds the compiled-in texts of the CarBody tree and the code of its two element classes. Each
 * resource description is a macro of string literals, so the same text can be pasted into the
 * service's JSON and into the resource's own. The node constants carry path, name, description and
 * JSON to the tree templates, which take them as template arguments. The setters pass a property
 * name and a value, with limits or permitted texts where the property has them, to helpers in
 * detail and return their result. Limits and texts stand in both the JSON and the setters, so a
 * change has to be made in both.
 */
#include "services/rest/car_body/car_body_resources.h"

namespace teka::server::car_body {

namespace {

// One resource description each; the service text and the resource's own text embed the same one.
// fixed text
#define TSRO_CB_DOORS                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in CarBody.doors","parameters":{}}},)"   \
    R"("element":{"get":{"description":"read a single element from CarBody.doors","parameters":{}}}},)"           \
    R"("description":"This ressource shows the status of the vehicle doors.",)"                                   \
    R"("model":{"resource":"CarBody.doors","name":"doorObject",)"                                                 \
    R"("properties":{"isWindowInReceptionRange":{"description":"True: distance between upper window edge and )"   \
    R"(window seal is smaller or equals 4mm.  False: distance is larger 4 mm","type":"boolean"},)"                \
    R"("windowOpeningWidth":{"description":"This property indicates the opening width in percent of the )"        \
    R"(corresponding window.","maximum":100,"type":"number","minimum":0},"isWindowNormed":{"description":"True,)" \
    R"( if the corresponding window is normened, false otherwise.","type":"boolean"},)"                           \
    R"("name":{"description":"Name of the specific element from the resource doors","type":"string"},)"           \
    R"("isDoorOpened":{"description":"True if door is open, false otherwise","type":"boolean"},)"                 \
    R"("id":{"format":"uuid","description":"uuid of the specific element from the resource doors",)"              \
    R"("type":"string"},"type":{"description":"Describes the door type","type":"string","enum":["DriverDoor",)"   \
    R"("CoDriverDoor","RearDriverDoor","RearCoDriverDoor"]},"uri":{"format":"uri","description":"uri of the )"    \
    R"(specific element from the resource doors","type":"string"}}},"systemTriggeredEvents":["element",)"         \
    R"("resource"]})"

// fixed text
#define TSRO_CB_HATCHES_AND_TRAPS                                                                                 \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in CarBody.hatchesAndTraps",)"           \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from CarBody.hatchesAndTraps",)"  \
    R"("parameters":{}}}},"description":"This ressource shows the status of the vehicle hatches and traps.",)"    \
    R"("model":{"resource":"CarBody.hatchesAndTraps","name":"hatchesAndTrapObject",)"                             \
    R"("properties":{"elementId":{"description":"Identifies the hatches and traps object","maximum":1,)"          \
    R"("type":"integer","minimum":1},"thirdSlidingRoofPosition":{"description":"This property indicates the )"    \
    R"(third sliding roof.","type":"string","enum":["tiltingPosition","slidingPosition"]},)"                      \
    R"("isFrontLidContactOpened":{"description":"True, if the front lid contact is open, false otherwise.",)"     \
    R"("type":"boolean"},"slidingRoofPosition":{"description":"This property indicates the position of the )"     \
    R"(sliding roof.","type":"string","enum":["tiltingPosition","slidingPosition"]},)"                            \
    R"("slidingRoofOpeningWidth":{"description":"This property indicates the opening width in percent of the )"   \
    R"(sliding roof.   Only contains a valid physical value (i.e. an opening width), if the property  )"          \
    R"(slidingRoofOpeningValueType has the value = 4 (SOME/IP) or PhysicalValue (TeKa).  ","maximum":100,)"       \
    R"("type":"integer","minimum":0},"slidingRoofOpeningValueType":{"description":"Indicates whether the )"       \
    R"(property slidingRoofOpeningWidth  contains a valid physical value (i.e. an opening width) or the )"        \
    R"(property slidingRoofOpeningNormingState contains a valid logical value.","type":"string","enum":["Init",)" \
    R"("Error","LogicalValue","PhysicalValue"]},"name":{"description":"Name of the specific element from the )"   \
    R"(resource hatchesAndTraps","type":"string"},"id":{"format":"uuid","description":"uuid of the specific )"    \
    R"(element from the resource hatchesAndTraps","type":"string"},"isRearLidOpened":{"description":"True, if )"  \
    R"(the rear lid is open, false otherwise.","type":"boolean"},"uri":{"format":"uri","description":"uri of )"   \
    R"(the specific element from the resource hatchesAndTraps","type":"string"},)"                                \
    R"("slidingRoofOpeningNormingState":{"description":"Only contains a valid  logical value, if the property  )" \
    R"(slidingRoofOpeningValueType has the value = 3 (SOME/IP) or LogicalValue (TeKa). 126  Init 127  )"          \
    R"(nicht_normiert","maximum":255,"type":"integer","minimum":0}}},"systemTriggeredEvents":["element",)"        \
    R"("resource"]})"

// Adjacent literals are joined at compile time, which is why the descriptions are macros: a char
// array could not be pasted in like this. The two closing braces end "resources" and then the
// service object.
constexpr const char kServiceJson[] =
    R"({"name":"CarBody","description":"This specification describes the CarBody service","resources":{)"
    R"("doors":)" TSRO_CB_DOORS R"(,"hatchesAndTraps":)" TSRO_CB_HATCHES_AND_TRAPS "}}";
// Wraps the description under the resource's name, as in {"doors":{...}}. The macros are expanded
// here, so their #undef lines have to stay below the last use.
constexpr const char kDoorsJson[] = R"({"doors":)" TSRO_CB_DOORS "}";
constexpr const char kHatchesAndTrapsJson[] = R"({"hatchesAndTraps":)" TSRO_CB_HATCHES_AND_TRAPS "}";

#undef TSRO_CB_DOORS
#undef TSRO_CB_HATCHES_AND_TRAPS

// Shared by both roof properties of the hatches element. The position in this array is not the
// signal's raw number: the service maps raw 0 to "tiltingPosition", which stands second here.
constexpr const char* kRoofPositions[] = {"slidingPosition", "tiltingPosition"};

}  // namespace

// The inner braces hold the same four fields as a NodeText: path, name, description and JSON. The
// message after them exists for the service node only; the resource nodes below have none.
const tree::ServiceText kCarBodyNode{
    {"/CarBody", "CarBody", "This specification describes the CarBody service", kServiceJson},
    "No memory for a CarBody node"};
// fixed text
const tree::NodeText kDoorsNode{"/CarBody/doors", "doors", "This ressource shows the status of the vehicle doors.",
                                kDoorsJson};
// fixed text
const tree::NodeText kHatchesAndTrapsNode{"/CarBody/hatchesAndTraps", "hatchesAndTraps",
                                          "This ressource shows the status of the vehicle hatches and traps.",
                                          kHatchesAndTrapsJson};

// The three functions return pointers to static arrays, which stay valid for the whole run and
// must not be freed.
const char* CarBodyServiceSpec() { return kServiceJson; }
const char* DoorsSpec() { return kDoorsJson; }
const char* HatchesAndTrapsSpec() { return kHatchesAndTrapsJson; }

// The base takes the name by move and is initialized before the list, so the parameter must not be
// read after the first initializer. The list holds the same four door types as the "enum" in the
// JSON, in another order.
DoorObject::DoorObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedType(detail::MakeList({"DriverDoor", "RearDriverDoor", "CoDriverDoor", "RearCoDriverDoor"})) {}
DoorObject::~DoorObject() = default;
// The list built in the constructor goes along as the accepted texts, so a new door type has to be
// added there as well as in the JSON.
bool DoorObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
bool DoorObject::SetIsDoorOpened(bool value) { return detail::SetBool(*this, "isDoorOpened", value); }
bool DoorObject::SetIsWindowInReceptionRange(bool value) {
    return detail::SetBool(*this, "isWindowInReceptionRange", value);
}
bool DoorObject::SetIsWindowNormed(bool value) { return detail::SetBool(*this, "isWindowNormed", value); }
// Only the upper limit is passed, since the helper takes no lower one here. With the service's
// scale a raw 200 becomes 100 and just fits, while a raw 201 arrives unscaled as 201 and is
// refused.
bool DoorObject::SetWindowOpeningWidth(long double value) {
    return detail::SetReal(*this, "windowOpeningWidth", value, 100.0L);
}
// Removing is not the same as setting false: the element then has no statement about the door,
// instead of saying it is closed. The type has no such method, because it identifies the door and
// does not come from a signal.
void DoorObject::RemoveIsDoorOpened() { detail::Remove(*this, "isDoorOpened"); }
void DoorObject::RemoveIsWindowInReceptionRange() { detail::Remove(*this, "isWindowInReceptionRange"); }
void DoorObject::RemoveIsWindowNormed() { detail::Remove(*this, "isWindowNormed"); }
void DoorObject::RemoveWindowOpeningWidth() { detail::Remove(*this, "windowOpeningWidth"); }
std::string DoorObject::GetType() const { return detail::TextOf(*this, "type"); }

// Both roof lists are built from the one array, so the two properties accept the same texts, yet
// each setter has its own list and could be given different ones later.
HatchesAndTrapObject::HatchesAndTrapObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedThirdSlidingRoofPosition(detail::MakeList(kRoofPositions)),
      m_AllowedSlidingRoofPosition(detail::MakeList(kRoofPositions)),
      m_AllowedSlidingRoofOpeningValueType(detail::MakeList({"PhysicalValue", "Init", "LogicalValue", "Error"})) {}
HatchesAndTrapObject::~HatchesAndTrapObject() = default;
bool HatchesAndTrapObject::SetIsFrontLidContactOpened(bool value) {
    return detail::SetBool(*this, "isFrontLidContactOpened", value);
}
bool HatchesAndTrapObject::SetIsRearLidOpened(bool value) { return detail::SetBool(*this, "isRearLidOpened", value); }
// Expects the text, not the raw number; the service's map has already turned a raw 1 into
// "slidingPosition".
bool HatchesAndTrapObject::SetSlidingRoofPosition(const std::string& value) {
    return detail::SetText(*this, "slidingRoofPosition", value, m_AllowedSlidingRoofPosition);
}
bool HatchesAndTrapObject::SetThirdSlidingRoofPosition(const std::string& value) {
    return detail::SetText(*this, "thirdSlidingRoofPosition", value, m_AllowedThirdSlidingRoofPosition);
}
// Tells a reader which of the other two opening properties counts: "PhysicalValue" points to the
// width, "LogicalValue" to the norming state.
bool HatchesAndTrapObject::SetSlidingRoofOpeningValueType(const std::string& value) {
    return detail::SetText(*this, "slidingRoofOpeningValueType", value, m_AllowedSlidingRoofOpeningValueType);
}
// Both limits are inclusive percent values, as in the JSON. A raw 126 or 127 from the same signal
// lies above 100 and does not fit here.
bool HatchesAndTrapObject::SetSlidingRoofOpeningWidth(long value) {
    return detail::SetInt(*this, "slidingRoofOpeningWidth", value, 0, 100);
}
// The range covers a whole unsigned byte, so a raw value of the sliding roof signal is never out
// of range here, unlike in SetSlidingRoofOpeningWidth.
bool HatchesAndTrapObject::SetSlidingRoofOpeningNormingState(long value) {
    return detail::SetInt(*this, "slidingRoofOpeningNormingState", value, 0, 255);
}
// Reads the number back from the element itself; there is no setter for it in this class. The
// service registers its one element with number 1, the only value the JSON permits.
long HatchesAndTrapObject::GetElementId() const { return detail::ElementIdOf(*this); }

}  // namespace teka::server::car_body
