/*
 * Supplies the interface texts, the tree nodes and the property setters and removers of the time
 * elements. One JSON description is spliced at compile time into both the service text and the
 * resource text, so the two cannot drift apart. The setters pass a property name with its limits,
 * or a list of allowed words, to shared helpers, and the removers use the same names. Names,
 * limits and words are written by hand in the JSON as well as in the code, so a change to one
 * needs the same change in the other.
 */
#include "services/rest/authentic_time/authentic_time_resources.h"

namespace teka::server::authentic_time {

namespace {

// The resource description; the service text and the resource's own text embed the same one.
#define TSRO_AT_TIMES                                                                                             \
    R"({"endpoints":{"resource":{"get":{"description":"read all elements in AuthenticTime.times",)"               \
    R"("parameters":{}}},"element":{"get":{"description":"read a single element from AuthenticTime.times",)"      \
    R"("parameters":{}}}},"description":"This text was generated, because empty descriptions are not allowed",)"  \
    R"("model":{"resource":"AuthenticTime.times","name":"timeObject","properties":{"id":{"description":"uuid )"   \
    R"(of the specific element from the resource times","type":"string","format":"uuid"},)"                       \
    R"("uri":{"description":"uri of the specific element from the resource times","type":"string",)"              \
    R"("format":"uri"},"name":{"description":"Name of the specific element from the resource times",)"            \
    R"("type":"string"},"year":{"description":"Year of the time record, in the Gregorian calendar",)"             \
    R"("type":"integer","minimum":1,"maximum":4094},"available":{"description":"Init while the time master has )" \
    R"(not sent a valid time yet, PhysicalValue once the record holds a valid time","type":"string",)"            \
    R"("enum":["Init","PhysicalValue"]},"unixDate":{"description":"Seconds elapsed since 1970-01-01 00:00:00 )"   \
    R"(UTC, as carried by the time record","type":"integer","minimum":0,"maximum":4294967291},)"                  \
    R"("type":{"description":"CurrentAuthenticTime: the current authentic time; AuthenticationTime: the time )"   \
    R"(of the last successful authentication","type":"string","enum":["CurrentAuthenticTime",)"                   \
    R"("AuthenticationTime"]},"minute":{"description":"Minute of the hour of the time record","type":"integer",)" \
    R"("minimum":0,"maximum":59},"quality":{"description":"Quality of the time record as sent by the time )"      \
    R"(master; not updated while available is Init","type":"integer","minimum":0,"maximum":254},)"                \
    R"("second":{"description":"Second of the time record, 60 for a leap second","type":"integer","minimum":0,)"  \
    R"("maximum":60},"hour":{"description":"Hour of the time record, in 24-hour format","type":"integer",)"       \
    R"("minimum":0,"maximum":23},"month":{"description":"Month of the year of the time record, 1 for January",)"  \
    R"("type":"integer","minimum":1,"maximum":12},"day":{"description":"Day of the month of the time record",)"   \
    R"("type":"integer","minimum":1,"maximum":31}}},"systemTriggeredEvents":["element","resource"]})"

// Adjacent literals are joined by the compiler. The spliced description closes its own braces, so
// the final two close "resources" and the outer object.
constexpr const char kServiceJson[] =
    R"({"name":"AuthenticTime","description":"This specification describes the AuthenticTime service",)"
    R"("resources":{"times":)" TSRO_AT_TIMES "}}";
// Only the wrapper around "times" is open here, hence a single closing brace, unlike the service
// text.
constexpr const char kTimesJson[] = R"({"times":)" TSRO_AT_TIMES "}";

#undef TSRO_AT_TIMES

}  // namespace

// The extern declaration in the header gives this const object external linkage. Without that
// include it would be local to this file, and code that uses the node through the header would not
// link.
const tree::ServiceText kAuthenticTimeNode{
    {"/AuthenticTime", "AuthenticTime", "This specification describes the AuthenticTime service", kServiceJson},
    "No memory for an AuthenticTime node"};
// The last part of the path, the name and the key in kTimesJson are all "times" and have to be
// renamed together.
const tree::NodeText kTimesNode{"/AuthenticTime/times", "times",
                                "This text was generated, because empty descriptions are not allowed", kTimesJson};

// The returned pointer refers to a static array: it stays valid for the whole run and must not be
// freed.
const char* AuthenticTimeServiceSpec() { return kServiceJson; }
const char* TimesSpec() { return kTimesJson; }

// The two word lists repeat the "enum" entries of the JSON for "available" and "type". A new word
// has to be added in both places, or the description and the setter disagree.
TimeObject::TimeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
    : ElementBase(uri, uuid, std::move(name)),
      m_AllowedAvailable(detail::MakeList({"PhysicalValue", "Init"})),
      m_AllowedType(detail::MakeList({"CurrentAuthenticTime", "AuthenticationTime"})) {}

TimeObject::~TimeObject() = default;

// The setters differ only in property name and limits, and return the helper's result. The limits
// are inclusive in the description, so year runs from 1 to 4094, and a raw 65535 lies outside.
bool TimeObject::SetYear(long value) { return detail::SetInt(*this, "year", value, 1, 4094); }
bool TimeObject::SetMonth(long value) { return detail::SetInt(*this, "month", value, 1, 12); }
bool TimeObject::SetDay(long value) { return detail::SetInt(*this, "day", value, 1, 31); }
bool TimeObject::SetHour(long value) { return detail::SetInt(*this, "hour", value, 0, 23); }
bool TimeObject::SetMinute(long value) { return detail::SetInt(*this, "minute", value, 0, 59); }
// The upper limit is 60, not 59, to admit a leap second such as 23:59:60.
bool TimeObject::SetSecond(long value) { return detail::SetInt(*this, "second", value, 0, 60); }
// The limit is 2^32 - 5, so the four highest 32-bit values are left out. It exceeds a signed
// 32-bit number, so long has to be 64 bits wide here.
bool TimeObject::SetUnixDate(long value) { return detail::SetInt(*this, "unixDate", value, 0, 4294967291L); }
// Stops at 254 because the service treats a raw 255 as Init and not as a quality.
bool TimeObject::SetQuality(long value) { return detail::SetInt(*this, "quality", value, 0, 254); }
bool TimeObject::SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
// Takes one of two words, not a number; the service derives it from the same signal as the
// quality.
bool TimeObject::SetAvailable(const std::string& value) {
    return detail::SetText(*this, "available", value, m_AllowedAvailable);
}

// Each remover has to name its property exactly as the setter does. "type" has no remover: it
// tells the two records apart, and no signal row of the service writes or removes it.
void TimeObject::RemoveYear() { detail::Remove(*this, "year"); }
void TimeObject::RemoveMonth() { detail::Remove(*this, "month"); }
void TimeObject::RemoveDay() { detail::Remove(*this, "day"); }
void TimeObject::RemoveHour() { detail::Remove(*this, "hour"); }
void TimeObject::RemoveMinute() { detail::Remove(*this, "minute"); }
void TimeObject::RemoveSecond() { detail::Remove(*this, "second"); }
void TimeObject::RemoveUnixDate() { detail::Remove(*this, "unixDate"); }
void TimeObject::RemoveQuality() { detail::Remove(*this, "quality"); }
void TimeObject::RemoveAvailable() { detail::Remove(*this, "available"); }

}  // namespace teka::server::authentic_time
