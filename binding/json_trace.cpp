/*
 * Turns incidents and converted trace arguments into one line of JSON text and hands it to the
 * trace target. `write_trace` is the path through it: the incident's own `to_json` fills
 * "1_incident", `data_json` fills "2_data", and `get_json_dump` makes the text that goes to
 * `trace_impl`. No state is kept between calls. The library's default object sorts its keys as
 * text, so the number at the start of a key, not the order of the assignments, decides where it is
 * printed.
 */
#include "binding/json_trace.h"

#include <nlohmann/json.hpp>

namespace ox::com::runtime {

// Stands in the namespace of the id type because the library finds `to_json` by argument-dependent
// lookup; an assignment such as `j["2_service_id"] = info.service_id` ends here. "string" carries
// no number but still prints after "1_id", as digits sort before letters.
void to_json(nlohmann::json& j, const Service_id& id) {
    j = nlohmann::json::object();
    j["1_id"] = "Service_id";
    j["string"] = id.to_string();
}
void to_json(nlohmann::json& j, const Instance_id& id) {
    j = nlohmann::json::object();
    j["1_id"] = "Instance_id";
    j["2_string"] = id.to_string();
}
// A found offer in a find result.
void to_json(nlohmann::json& j, const Service_handle& handle) {
    j = nlohmann::json::object();
    j["1_id"] = "Service_handle";
    j["2_service_id"] = handle.service_id();
    j["3_instance_id"] = handle.instance_id();
}

}  // namespace ox::com::runtime

namespace rk::com::json::serialization {

namespace {

// The C++ types of the values decide how the library prints them: int64 and uint64 apart.
nlohmann::json json_value(const Trace_value& value) {
    // `kind` alone says which field holds the value; the others keep their defaults and are not
    // read. Each return picks a different constructor of the JSON type, which is what keeps the
    // number kinds apart. Kind null leaves the switch and reaches the `nullptr` at the end.
    switch (value.kind) {
        case Trace_value::Kind::null:
            break;
        case Trace_value::Kind::boolean:
            return value.boolean;
        case Trace_value::Kind::signed_integer:
            return value.signed_integer;
        case Trace_value::Kind::unsigned_integer:
            return value.unsigned_integer;
        case Trace_value::Kind::floating:
            return value.floating;
        case Trace_value::Kind::text:
            return value.text;
        case Trace_value::Kind::array: {
            // Made an array explicitly: a default JSON value is null, so an empty vector would
            // print as null instead of [].
            nlohmann::json array = nlohmann::json::array();
            for (const auto& element : value.elements) {
                // Recursion handles vectors of vectors to their full depth.
                array.push_back(json_value(element));
            }
            return array;
        }
    }
    return nullptr;
}

// Null for a record without members, an object otherwise.
nlohmann::json record_json(const std::vector<Trace_member>& members) {
    // Starts as null and becomes an object at the first string key written in the loop, so an
    // empty member list leaves it null.
    nlohmann::json record;
    std::uint64_t counter = 1;
    for (const auto& member : members) {
        // The number is the member's place in the list, not its data id, and an absent member
        // still takes one. Two members with data ids 5 and 9 give "1_2DataID": 5 and "2_2DataID":
        // 9. From ten members on, the text order differs from the count: "10_1WireType" prints
        // before "1_1WireType", because '0' sorts before '_'.
        const std::string n = std::to_string(counter);
        record[n + "_1WireType"] = member.wire_type;
        record[n + "_2DataID"] = member.data_id;
        record[n + "_3optional"] = json_value(member.value);
        ++counter;
    }
    return record;
}

// No records give [], while one record without members gives [null].
nlohmann::json records_json(const std::vector<std::vector<Trace_member>>& records) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& record : records) {
        array.push_back(record_json(record));
    }
    return array;
}

// The data object: key "<n>_<type name>", n counting the arguments from 1.
nlohmann::json data_json(const detail::Trace_argument* arguments, std::size_t count) {
    using Kind = detail::Trace_argument::Kind;
    nlohmann::json data = nlohmann::json::object();
    for (std::size_t i = 0; i < count; ++i) {
        const detail::Trace_argument& argument = arguments[i];
        const std::string n = std::to_string(i + 1);
        // Records of a request and of other values are converted alike; only the type word in the
        // key differs. A text as the second argument gets the key "2_string".
        switch (argument.kind) {
            case Kind::records:
                data[n + "_vector"] = records_json(argument.records);
                break;
            case Kind::request_records:
                data[n + "_undefined_type"] = records_json(argument.records);
                break;
            case Kind::text:
                // Dereferenced without a test: the `trace_argument` overload that sets kind text
                // also sets this pointer. It refers to the caller's string, which has to outlive
                // the trace call.
                data[n + "_string"] = *argument.text;
                break;
            case Kind::service_handles:
                // The library turns the vector into an array, calling the `to_json` of
                // `Service_handle` for each element.
                data[n + "_vector"] = *argument.handles;
                break;
        }
    }
    return data;
}

}  // namespace

// Secret members were already replaced by their size text when the serializer visited them, so
// this conversion needs no test of its own.
nlohmann::json Json_serializer::json() const { return record_json(m_Members); }

namespace detail {

// The two try blocks have separate tasks. The inner one covers building the record, and after a
// failure there the target is still called, with an empty text. The outer one catches what the
// target itself throws, which would otherwise end the process because the function is noexcept.
void write_trace(rk::com::log::target::Dlt& target, ara::log::LogLevel level, const void* incident,
                 Incident_writer writer, const Trace_argument* arguments, std::size_t count) noexcept {
    try {
        std::string text;
        try {
            nlohmann::json record = nlohmann::json::object();
            // The index creates the entry as null and passes a reference to it, so the writer can
            // assign a whole object. "2_data" is added only after the writer has returned.
            writer(record["1_incident"], incident);
            if (count > 0) {
                record["2_data"] = data_json(arguments, count);
            }
            text = get_json_dump(record);
        } catch (...) {
            text.clear();
        }
        target.trace_impl(text, level);
    } catch (...) {
        // A trace never disturbs the operation that writes it.
    }
}

// Reached from `trace` when converting the arguments throws, before `write_trace` could run. It
// makes the same call to the target as a record that failed to build.
void write_unbuilt(rk::com::log::target::Dlt& target, ara::log::LogLevel level) noexcept {
    try {
        target.trace_impl(std::string(), level);
    } catch (...) {
        // As above.
    }
}

// Without an indent argument `dump` writes a single line, and by default it throws on invalid
// UTF-8. The message returned then becomes the whole trace line, so such a line is not JSON.
std::string get_json_dump(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return e.what() != nullptr ? std::string(e.what()) : std::string();
    }
}

}  // namespace detail
}  // namespace rk::com::json::serialization

namespace {

// Returns a new object that callers assign to the whole of `j`. It must therefore come first: keys
// set on `j` earlier would be lost.
nlohmann::json with_id(const char* id) {
    nlohmann::json j = nlohmann::json::object();
    j["1_id"] = id;
    return j;
}

// Takes the numbers 2 and 3, so an incident that calls this numbers its own keys from 4. Both
// assignments go through the `to_json` of the id types and give nested objects.
void add_service(nlohmann::json& j, const rk::com::cpp_binding::Service_info& info) {
    j["2_service_id"] = info.service_id;
    j["3_instance_id"] = info.instance_id;
}

}  // namespace

namespace rk::com::cpp_binding::log::incidents {

// `write_incident` calls `to_json` unqualified, so each overload has to be in the namespace of its
// incident type. A new incident needs its struct, a declaration and a definition here.
void to_json(nlohmann::json& j, const Service_skeleton_constructed& incident) {
    j = with_id("Service_skeleton_constructed");
    add_service(j, incident.info);
    // Two 8-bit flags of the skeleton, printed as decimal text; both are set for every skeleton.
    j["4_struct4bytes"] = std::to_string(1);
    j["5_utf8simple"] = std::to_string(1);
}

void to_json(nlohmann::json& j, const Service_proxy_constructed& incident) {
    j = with_id("Service_proxy_constructed");
    add_service(j, incident.info);
    // `std::to_string` makes these strings, so they print as "1" in quotes, not as numbers.
    j["4_struct4bytes"] = std::to_string(1);
    j["5_utf8simple"] = std::to_string(1);
}

namespace {
// Common shape of the event incidents that carry a `Service_info`; only the name in "1_id" tells
// them apart unless the caller adds a key.
nlohmann::json event_incident(const char* id, const Service_info& info, std::uint16_t eventId) {
    nlohmann::json j = with_id(id);
    add_service(j, info);
    j["4_event_id"] = eventId;
    return j;
}
nlohmann::json method_incident(const char* id, const Service_info& info, std::uint16_t methodId) {
    nlohmann::json j = with_id(id);
    add_service(j, info);
    j["4_method_id"] = methodId;
    return j;
}
// Extends the overload above by one key. The 8-bit code is an integer to the library, so a value
// of 5 prints as 5 and not as a character.
nlohmann::json method_incident(const char* id, const Service_info& info, std::uint16_t methodId,
                               std::uint8_t errorCode) {
    nlohmann::json j = method_incident(id, info, methodId);
    j["5_error_code"] = errorCode;
    return j;
}
}  // namespace

void to_json(nlohmann::json& j, const Event_update_rx& incident) {
    j = event_incident("Event_update_rx", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_deserialize_exception& incident) {
    j = event_incident("Event_deserialize_exception", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_receive_handler& incident) {
    j = event_incident("Event_receive_handler", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_receive_handler_performance& incident) {
    j = event_incident("Event_receive_handler_performance", incident.info, incident.event_id);
    // Added after the assignment from `event_incident`, which replaces all of `j`.
    j["5_time"] = incident.time;
}
void to_json(nlohmann::json& j, const Event_receive_handler_exception& incident) {
    j = event_incident("Event_receive_handler_exception", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_cache_update& incident) {
    j = event_incident("Event_cache_update", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_update_when_not_subscribed& incident) {
    j = event_incident("Event_update_when_not_subscribed", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Event_state_handler_exception& incident) {
    // The incident has no `Service_info`, so one is built here to keep keys 2 and 3 present as in
    // the other event incidents.
    const Service_info unknown{ox::com::runtime::Service_id("-"), ox::com::runtime::Instance_id("-")};
    j = event_incident("Event_state_handler_exception", unknown, incident.event_id);
}
void to_json(nlohmann::json& j, const Field_subscribe& incident) {
    j = event_incident("Field_subscribe", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Field_unsubscribe& incident) {
    j = event_incident("Field_unsubscribe", incident.info, incident.event_id);
}
void to_json(nlohmann::json& j, const Method_call_request_tx& incident) {
    j = method_incident("Method_call_request_tx", incident.info, incident.method_id);
}
void to_json(nlohmann::json& j, const Method_call_response_rx& incident) {
    j = method_incident("Method_call_response_rx", incident.info, incident.method_id, incident.error_code);
}
void to_json(nlohmann::json& j, const Method_call_response_invalid_code& incident) {
    j = method_incident("Method_call_response_invalid_code", incident.info, incident.method_id, incident.error_code);
}
void to_json(nlohmann::json& j, const Method_call_deserializer_exception& incident) {
    j = method_incident("Method_call_deserializer_exception", incident.info, incident.method_id, incident.error_code);
}
void to_json(nlohmann::json& j, const Method_call_request_cancelled& incident) {
    j = method_incident("Method_call_request_cancelled", incident.info, incident.method_id);
}

// The call id takes number 5, where `method_incident` puts the error code. Whoever reads the
// records has to match the full key, not its number.
void to_json(nlohmann::json& j, const Method_call_request_process& incident) {
    j = with_id("Method_call_request_process");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
}

void to_json(nlohmann::json& j, const Method_call_request_err& incident) {
    j = method_incident("Method_call_request_err", incident.info, incident.method_id, incident.error_code);
}

void to_json(nlohmann::json& j, const Method_call_request_exception& incident) {
    j = with_id("Method_call_request_exception");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
}

// With both a call id and an error code, the code moves to "6_error_code"; in the incidents built
// by `method_incident` it is "5_error_code".
void to_json(nlohmann::json& j, const Method_call_response_tx& incident) {
    j = with_id("Method_call_response_tx");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
    j["6_error_code"] = incident.error_code;
}

// Same keys as `Method_call_response_tx`, so "1_id" is the only mark of a failed answer besides
// the code.
void to_json(nlohmann::json& j, const Method_call_response_err& incident) {
    j = with_id("Method_call_response_err");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
    j["6_error_code"] = incident.error_code;
}

// No service or instance id is known here, so the event id follows directly as number 2, with a
// capital E. Event 7 gives {"1_id":"Event_update_tx","2_Event_id":7}.
void to_json(nlohmann::json& j, const Event_update_tx& incident) {
    j = with_id("Event_update_tx");
    j["2_Event_id"] = incident.event_id;
}

void to_json(nlohmann::json& j, const Event_update_tx_unicast& incident) {
    j = with_id("Event_update_tx_unicast");
    j["2_Event_id"] = incident.event_id;
}

void to_json(nlohmann::json& j, const Event_request_update_err& incident) {
    j = with_id("Event_request_update_err");
    add_service(j, incident.info);
    j["4_event_id"] = incident.event_id;
}

// `internal_set` passes 0 as the event id, so for its records the service and instance ids show
// where the failure happened.
void to_json(nlohmann::json& j, const Field_set_handler_exception& incident) {
    j = with_id("Field_set_handler_exception");
    add_service(j, incident.info);
    j["4_event_id"] = incident.event_id;
}

}  // namespace rk::com::cpp_binding::log::incidents

namespace ara::com::log::incidents {

void to_json(nlohmann::json& j, const Offer_service& incident) {
    j = with_id("Offer_service");
    add_service(j, incident.info);
}

void to_json(nlohmann::json& j, const Stop_offer_service& incident) {
    j = with_id("Stop_offer_service");
    add_service(j, incident.info);
}

// Holds an instance id only, which therefore takes number 2 instead of the 3 that `add_service`
// gives it.
void to_json(nlohmann::json& j, const Service_instantiation_error& incident) {
    j = with_id("Service_instantiation_error");
    j["2_instance_id"] = incident.instance_id;
}

namespace {
// The search incidents refer to two separate ids instead of a `Service_info`, so `add_service`
// does not fit; the keys are the same as the ones it writes.
nlohmann::json find_incident(const char* id, const ox::com::runtime::Service_id& service,
                             const ox::com::runtime::Instance_id& instance) {
    nlohmann::json j = with_id(id);
    j["2_service_id"] = service;
    j["3_instance_id"] = instance;
    return j;
}
}  // namespace

void to_json(nlohmann::json& j, const Find_service_start& incident) {
    j = find_incident("Find_service_start", incident.service_id, incident.instance_id);
}
// Carries the ids of the search only. Found handles belong in the trace arguments and then appear
// under "2_data".
void to_json(nlohmann::json& j, const Find_service_result& incident) {
    j = find_incident("Find_service_result", incident.service_id, incident.instance_id);
}
void to_json(nlohmann::json& j, const Find_service_handler_performance& incident) {
    j = find_incident("Find_service_handler_performance", incident.service_id, incident.instance_id);
    // Number 4 here but 5 in `Event_receive_handler_performance`, as a search has no event id
    // before it.
    j["4_time"] = incident.time;
}
void to_json(nlohmann::json& j, const Find_service_handler_exception& incident) {
    j = find_incident("Find_service_handler_exception", incident.service_id, incident.instance_id);
}
// Has no instance id, so it is built without `find_incident` and ends at key 2.
void to_json(nlohmann::json& j, const Find_service_stop& incident) {
    j = with_id("Find_service_stop");
    j["2_service_id"] = incident.service_id;
}

}  // namespace ara::com::log::incidents
