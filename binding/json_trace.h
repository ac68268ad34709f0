// JSON trace records: one compact JSON line per incident, {"1_incident": ..., "2_data": ...},
// written through a trace target at the incident kind's level. Nothing is built while that
// level is disabled, and a record that cannot be built is not written.
#ifndef TSRO_BINDING_JSON_TRACE_H
#define TSRO_BINDING_JSON_TRACE_H

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/logging.h"
#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "ox/com/runtime/service_handle.h"
#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/log/logger.h"

namespace ox::com::runtime {
inline void to_json(nlohmann::json& j, const Service_id& id) {
    j = nlohmann::json::object();
    j["1_id"] = "Service_id";
    j["string"] = id.to_string();
}
inline void to_json(nlohmann::json& j, const Instance_id& id) {
    j = nlohmann::json::object();
    j["1_id"] = "Instance_id";
    j["2_string"] = id.to_string();
}
// A found offer in a find result.
inline void to_json(nlohmann::json& j, const Service_handle& handle) {
    j = nlohmann::json::object();
    j["1_id"] = "Service_handle";
    j["2_service_id"] = handle.service_id();
    j["3_instance_id"] = handle.instance_id();
}
}  // namespace ox::com::runtime

namespace rk::com::json::serialization {

namespace detail {

template <typename T>
nlohmann::json member_value(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<std::make_unsigned_t<std::underlying_type_t<T>>>(value);
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else if constexpr (someip::serialization::detail::is_vector<T>::value) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : value) {
            array.push_back(member_value(element));
        }
        return array;
    } else {
        static_assert(std::is_integral_v<T>, "unsupported member kind");
        return value;
    }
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
        const std::string n = std::to_string(m_Counter);
        m_Json[n + "_1WireType"] = static_cast<int>(tag.wire_type());
        m_Json[n + "_2DataID"] = static_cast<unsigned>(tag.data_id());
        nlohmann::json value(nullptr);
        if (member.has_value()) {
            value = (m_Secret != nullptr && m_Secret(tag.data_id()))
                        ? nlohmann::json(
                              cpp_binding::generated::secret_text(someip::serialization::detail::value_size(*member)))
                        : detail::member_value(*member);
        }
        m_Json[n + "_3" + "optional"] = std::move(value);
        ++m_Counter;
    }
    nlohmann::json& json() noexcept { return m_Json; }

private:
    nlohmann::json m_Json;
    std::uint64_t m_Counter{1};
    Secret_test m_Secret;
};

// A request's field value as a trace argument: type word "undefined_type" (a reply's is "vector").
template <typename Record>
struct Request_value {
    const std::vector<Record>& value;
};

namespace detail {

// Converts the arguments of a record into the data object: key "<n>_<type name>".
class Serialization_helper {
public:
    template <typename Record>
    void serialize_args_impl(nlohmann::json& data, const std::vector<Record>& value) {
        add_records(data, "_vector", value);
    }
    template <typename Record>
    void serialize_args_impl(nlohmann::json& data, const Request_value<Record>& request) {
        add_records(data, "_undefined_type", request.value);
    }
    void serialize_args_impl(nlohmann::json& data, const std::string& text) {
        data[std::to_string(m_Counter) + "_string"] = text;
        ++m_Counter;
    }
    void serialize_args_impl(nlohmann::json& data, const std::vector<ox::com::runtime::Service_handle>& handles) {
        data[std::to_string(m_Counter) + "_vector"] = handles;
        ++m_Counter;
    }

private:
    template <typename Record>
    void add_records(nlohmann::json& data, const char* typeWord, const std::vector<Record>& value) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& record : value) {
            Json_serializer serializer(&cpp_binding::generated::is_secret_data_id<Record>);
            record.visit(serializer);
            array.push_back(std::move(serializer.json()));
        }
        data[std::to_string(m_Counter) + typeWord] = std::move(array);
        ++m_Counter;
    }

    std::uint32_t m_Counter{1};
};

// Compact text; a dump failure (text that is not UTF-8) gives the failure's message instead.
std::string get_json_dump(const nlohmann::json& value);

}  // namespace detail
}  // namespace rk::com::json::serialization

namespace rk::com::cpp_binding::log {

// Writes one trace record: the incident (converted by its to_json) and its arguments.
template <typename Incident, typename... Args>
void trace(rk::com::log::target::Dlt& target, ara::log::LogLevel level, const Incident& incident,
           const Args&... args) noexcept {
    try {
        if (!target.is_log_enabled(level)) {
            return;
        }
        std::string text;
        try {
            nlohmann::json record = nlohmann::json::object();
            record["1_incident"] = incident;
            if constexpr (sizeof...(Args) > 0) {
                nlohmann::json data = nlohmann::json::object();
                json::serialization::detail::Serialization_helper helper;
                (helper.serialize_args_impl(data, args), ...);
                record["2_data"] = std::move(data);
            }
            text = json::serialization::detail::get_json_dump(record);
        } catch (...) {
            text.clear();
        }
        target.trace_impl(text, level);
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
// A received sample; a payload that could not be read (count: bad payloads of the event so far).
struct Event_update_rx {
    const Service_info& info;
    std::uint16_t event_id;
};
struct Event_deserialize_exception {
    const Service_info& info;
    std::uint16_t event_id;
    std::uint64_t count;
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
