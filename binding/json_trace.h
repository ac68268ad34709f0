// JSON trace records: one compact JSON line per incident, {"1_incident": ..., "2_data": ...},
// written through a trace target at the incident kind's level. Nothing is built while that
// level is disabled, and a record that cannot be built is not written.
#ifndef TSRO_BINDING_JSON_TRACE_H
#define TSRO_BINDING_JSON_TRACE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The complete JSON library is parsed by the trace source only: it costs every including file
// seconds of compile time.
#include <nlohmann/json_fwd.hpp>

#include "ara/log/logging.h"
#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "ox/com/runtime/service_handle.h"
#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/log/logger.h"

namespace rk::com::json::serialization {

// A member value of a trace record, held without the JSON library. The trace source turns it
// into JSON, keeping the number kinds apart as they print differently.
struct Trace_value {
    enum class Kind : std::uint8_t { null, boolean, signed_integer, unsigned_integer, floating, text, array };

    Kind kind{Kind::null};
    bool boolean{false};
    std::int64_t signed_integer{0};
    std::uint64_t unsigned_integer{0};
    double floating{0.0};
    std::string text;
    std::vector<Trace_value> elements;
};

// One member of a record, null while absent.
struct Trace_member {
    int wire_type;
    unsigned data_id;
    Trace_value value;
};

namespace detail {

inline Trace_value text_value(std::string text) {
    Trace_value converted;
    converted.kind = Trace_value::Kind::text;
    converted.text = std::move(text);
    return converted;
}

// An enumeration as its unsigned underlying type, a floating value as double.
template <typename T>
Trace_value member_value(const T& value) {
    using Kind = Trace_value::Kind;
    Trace_value converted;
    if constexpr (std::is_enum_v<T>) {
        converted.kind = Kind::unsigned_integer;
        converted.unsigned_integer = static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        converted.kind = Kind::boolean;
        converted.boolean = value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        converted = text_value(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        converted.kind = Kind::floating;
        converted.floating = static_cast<double>(value);
    } else if constexpr (someip::serialization::detail::is_vector<T>::value) {
        converted.kind = Kind::array;
        converted.elements.reserve(value.size());
        for (const auto& element : value) {
            converted.elements.push_back(member_value(element));
        }
    } else {
        static_assert(std::is_integral_v<T>, "unsupported member kind");
        if constexpr (std::is_signed_v<T>) {
            converted.kind = Kind::signed_integer;
            converted.signed_integer = value;
        } else {
            converted.kind = Kind::unsigned_integer;
            converted.unsigned_integer = value;
        }
    }
    return converted;
}

}  // namespace detail

// Converts one record: member n gives "n_1WireType", "n_2DataID" and "n_3optional". A secret
// member (by data id) shows its byte count instead of its value.
class Json_serializer {
public:
    using Secret_test = bool (*)(std::uint16_t dataId) noexcept;

    explicit Json_serializer(Secret_test secret = nullptr) noexcept : m_Secret(secret) {}

    template <typename T>
    void operator()(const ox::com::optional<T>& member, const someip::serialization::Structure_tag& tag) {
        Trace_member& added = m_Members.emplace_back(
            Trace_member{static_cast<int>(tag.wire_type()), static_cast<unsigned>(tag.data_id()), {}});
        if (member.has_value()) {
            added.value = (m_Secret != nullptr && m_Secret(tag.data_id()))
                              ? detail::text_value(cpp_binding::generated::secret_text(
                                    someip::serialization::detail::value_size(*member)))
                              : detail::member_value(*member);
        }
    }
    // The record's JSON object (null without members); the caller includes <nlohmann/json.hpp>.
    nlohmann::json json() const;
    std::vector<Trace_member>& members() noexcept { return m_Members; }

private:
    std::vector<Trace_member> m_Members;
    Secret_test m_Secret;
};

// A request's field value as a trace argument: type word "undefined_type" (a reply's is "vector").
template <typename Record>
struct Request_value {
    const std::vector<Record>& value;
};

namespace detail {

// One trace argument, converted: a field value's records, a request's records, a text or found
// offers. The data object gets it under "<n>_vector", "<n>_undefined_type" or "<n>_string".
struct Trace_argument {
    enum class Kind : std::uint8_t { records, request_records, text, service_handles };

    Kind kind;
    std::vector<std::vector<Trace_member>> records;
    const std::string* text{nullptr};
    const std::vector<ox::com::runtime::Service_handle>* handles{nullptr};
};

template <typename Record>
std::vector<std::vector<Trace_member>> trace_records(const std::vector<Record>& value) {
    std::vector<std::vector<Trace_member>> records;
    records.reserve(value.size());
    for (const auto& record : value) {
        Json_serializer serializer(&cpp_binding::generated::is_secret_data_id<Record>);
        record.visit(serializer);
        records.push_back(std::move(serializer.members()));
    }
    return records;
}

template <typename Record>
Trace_argument trace_argument(const std::vector<Record>& value) {
    return Trace_argument{Trace_argument::Kind::records, trace_records(value)};
}
template <typename Record>
Trace_argument trace_argument(const Request_value<Record>& request) {
    return Trace_argument{Trace_argument::Kind::request_records, trace_records(request.value)};
}
inline Trace_argument trace_argument(const std::string& text) {
    return Trace_argument{Trace_argument::Kind::text, {}, &text};
}
inline Trace_argument trace_argument(const std::vector<ox::com::runtime::Service_handle>& handles) {
    return Trace_argument{Trace_argument::Kind::service_handles, {}, nullptr, &handles};
}

// The incident's own to_json, behind one signature for every incident kind.
using Incident_writer = void (*)(nlohmann::json& j, const void* incident);

template <typename Incident>
void write_incident(nlohmann::json& j, const void* incident) {
    to_json(j, *static_cast<const Incident*>(incident));
}

// Builds the record {"1_incident": ..., "2_data": ...} (no data without arguments) and writes it;
// a record that cannot be built is written as the empty text, which writes nothing.
void write_trace(rk::com::log::target::Dlt& target, ara::log::LogLevel level, const void* incident,
                 Incident_writer writer, const Trace_argument* arguments, std::size_t count) noexcept;
// The same for arguments that could not be converted.
void write_unbuilt(rk::com::log::target::Dlt& target, ara::log::LogLevel level) noexcept;

// Compact text; a dump failure (text that is not UTF-8) gives the failure's message instead.
std::string get_json_dump(const nlohmann::json& value);

}  // namespace detail
}  // namespace rk::com::json::serialization

namespace rk::com::cpp_binding::log {

// Writes one trace record: the incident (converted by its to_json) and its arguments.
template <typename Incident, typename... Args>
void trace(rk::com::log::target::Dlt& target, ara::log::LogLevel level, const Incident& incident,
           const Args&... args) noexcept {
    namespace detail = json::serialization::detail;
    try {
        if (!target.is_log_enabled(level)) {
            return;
        }
        if constexpr (sizeof...(Args) == 0) {
            detail::write_trace(target, level, &incident, &detail::write_incident<Incident>, nullptr, 0);
        } else {
            try {
                const detail::Trace_argument arguments[] = {detail::trace_argument(args)...};
                detail::write_trace(target, level, &incident, &detail::write_incident<Incident>, arguments,
                                    sizeof...(Args));
            } catch (...) {
                detail::write_unbuilt(target, level);
            }
        }
    } catch (...) {
        // A trace never disturbs the operation that writes it.
    }
}

namespace incidents {

struct Service_skeleton_constructed {
    const Service_info& info;
};
struct Method_call_request_process {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint16_t method_call_id;
};
struct Method_call_request_err {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint8_t error_code;
};
struct Method_call_request_exception {
    const Service_info& info;
    std::uint16_t method_id;
};
struct Method_call_response_tx {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint16_t method_call_id;
    std::uint8_t error_code;
};
// A Get whose value could not be produced or serialised, answered with an error code.
struct Method_call_response_err {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint16_t method_call_id;
    std::uint8_t error_code;
};
struct Event_update_tx {
    std::uint16_t event_id;
};
struct Event_update_tx_unicast {
    std::uint16_t event_id;
};
struct Event_request_update_err {
    const Service_info& info;
    std::uint16_t event_id;
};
// A Set request that found no Set handler, or whose Set handler threw.
struct Field_set_handler_exception {
    const Service_info& info;
    std::uint16_t event_id;
};

// ---- proxy side ----
struct Service_proxy_constructed {
    const Service_info& info;
};
// A received sample; a payload that could not be read.
struct Event_update_rx {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_deserialize_exception {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_receive_handler {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_receive_handler_performance {
    const Service_info& info;
    std::uint16_t event_id;
    unsigned long time;
};
struct Event_receive_handler_exception {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_cache_update {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_update_when_not_subscribed {
    const Service_info& info;
    std::uint16_t event_id;
};
// Written with "-" for the service and instance id.
struct Event_state_handler_exception {
    std::uint16_t event_id;
};
// A proxy field's subscription starts or ends.
struct Field_subscribe {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Field_unsubscribe {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Method_call_request_tx {
    const Service_info& info;
    std::uint16_t method_id;
};
struct Method_call_response_rx {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint8_t error_code;
};
struct Method_call_response_invalid_code {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint8_t error_code;
};
struct Method_call_deserializer_exception {
    const Service_info& info;
    std::uint16_t method_id;
    std::uint8_t error_code;
};
// Kept by a call's cleanup, which may run after the port is gone: holds its own copy.
struct Method_call_request_cancelled {
    Service_info info;
    std::uint16_t method_id;
};

void to_json(nlohmann::json& j, const Service_skeleton_constructed& incident);
void to_json(nlohmann::json& j, const Service_proxy_constructed& incident);
void to_json(nlohmann::json& j, const Event_update_rx& incident);
void to_json(nlohmann::json& j, const Event_deserialize_exception& incident);
void to_json(nlohmann::json& j, const Event_receive_handler& incident);
void to_json(nlohmann::json& j, const Event_receive_handler_performance& incident);
void to_json(nlohmann::json& j, const Event_receive_handler_exception& incident);
void to_json(nlohmann::json& j, const Event_cache_update& incident);
void to_json(nlohmann::json& j, const Event_update_when_not_subscribed& incident);
void to_json(nlohmann::json& j, const Event_state_handler_exception& incident);
void to_json(nlohmann::json& j, const Field_subscribe& incident);
void to_json(nlohmann::json& j, const Field_unsubscribe& incident);
void to_json(nlohmann::json& j, const Method_call_request_tx& incident);
void to_json(nlohmann::json& j, const Method_call_response_rx& incident);
void to_json(nlohmann::json& j, const Method_call_response_invalid_code& incident);
void to_json(nlohmann::json& j, const Method_call_deserializer_exception& incident);
void to_json(nlohmann::json& j, const Method_call_request_cancelled& incident);
void to_json(nlohmann::json& j, const Method_call_request_process& incident);
void to_json(nlohmann::json& j, const Method_call_request_err& incident);
void to_json(nlohmann::json& j, const Method_call_request_exception& incident);
void to_json(nlohmann::json& j, const Method_call_response_tx& incident);
void to_json(nlohmann::json& j, const Method_call_response_err& incident);
void to_json(nlohmann::json& j, const Event_update_tx& incident);
void to_json(nlohmann::json& j, const Event_update_tx_unicast& incident);
void to_json(nlohmann::json& j, const Event_request_update_err& incident);
void to_json(nlohmann::json& j, const Field_set_handler_exception& incident);

}  // namespace incidents
}  // namespace rk::com::cpp_binding::log

namespace ara::com::log::incidents {

struct Offer_service {
    const rk::com::cpp_binding::Service_info& info;
};
struct Stop_offer_service {
    const rk::com::cpp_binding::Service_info& info;
};
struct Service_instantiation_error {
    const ox::com::runtime::Instance_id& instance_id;
};
// A search: the service id and the requested instance id ("*" for any).
struct Find_service_start {
    const ox::com::runtime::Service_id& service_id;
    const ox::com::runtime::Instance_id& instance_id;
};
struct Find_service_result {
    const ox::com::runtime::Service_id& service_id;
    const ox::com::runtime::Instance_id& instance_id;
};
struct Find_service_handler_performance {
    const ox::com::runtime::Service_id& service_id;
    const ox::com::runtime::Instance_id& instance_id;
    unsigned long time;
};
struct Find_service_handler_exception {
    const ox::com::runtime::Service_id& service_id;
    const ox::com::runtime::Instance_id& instance_id;
};
struct Find_service_stop {
    const ox::com::runtime::Service_id& service_id;
};

void to_json(nlohmann::json& j, const Offer_service& incident);
void to_json(nlohmann::json& j, const Stop_offer_service& incident);
void to_json(nlohmann::json& j, const Service_instantiation_error& incident);
void to_json(nlohmann::json& j, const Find_service_start& incident);
void to_json(nlohmann::json& j, const Find_service_result& incident);
void to_json(nlohmann::json& j, const Find_service_handler_performance& incident);
void to_json(nlohmann::json& j, const Find_service_handler_exception& incident);
void to_json(nlohmann::json& j, const Find_service_stop& incident);

}  // namespace ara::com::log::incidents

#endif  // TSRO_BINDING_JSON_TRACE_H
