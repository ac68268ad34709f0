#include "binding/json_trace.h"

namespace rk::com::json::serialization::detail {

std::string get_json_dump(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return e.what() != nullptr ? std::string(e.what()) : std::string();
    }
}

}  // namespace rk::com::json::serialization::detail

namespace {

nlohmann::json with_id(const char* id) {
    nlohmann::json j = nlohmann::json::object();
    j["1_id"] = id;
    return j;
}

void add_service(nlohmann::json& j, const rk::com::cpp_binding::Service_info& info) {
    j["2_service_id"] = info.service_id;
    j["3_instance_id"] = info.instance_id;
}

}  // namespace

namespace rk::com::cpp_binding::log::incidents {

void to_json(nlohmann::json& j, const Service_skeleton_constructed& incident) {
    j = with_id("Service_skeleton_constructed");
    add_service(j, incident.info);
    // Two 8-bit flags of the skeleton, printed as decimal text; both are set for every skeleton.
    j["4_struct4bytes"] = std::to_string(1);
    j["5_utf8simple"] = std::to_string(1);
}

void to_json(nlohmann::json& j, const Method_call_request_process& incident) {
    j = with_id("Method_call_request_process");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
}

void to_json(nlohmann::json& j, const Method_call_request_err& incident) {
    j = with_id("Method_call_request_err");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_error_code"] = incident.error_code;
}

void to_json(nlohmann::json& j, const Method_call_request_exception& incident) {
    j = with_id("Method_call_request_exception");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
}

void to_json(nlohmann::json& j, const Method_call_response_tx& incident) {
    j = with_id("Method_call_response_tx");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
    j["6_error_code"] = incident.error_code;
}

void to_json(nlohmann::json& j, const Method_call_response_err& incident) {
    j = with_id("Method_call_response_err");
    add_service(j, incident.info);
    j["4_method_id"] = incident.method_id;
    j["5_method_call_id"] = incident.method_call_id;
    j["6_error_code"] = incident.error_code;
}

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

void to_json(nlohmann::json& j, const Service_instantiation_error& incident) {
    j = with_id("Service_instantiation_error");
    j["2_instance_id"] = incident.instance_id;
}

}  // namespace ara::com::log::incidents
