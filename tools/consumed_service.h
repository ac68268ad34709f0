// A consumed service as both SOME/IP tools name it, so that the probe knows what the provider
// offers: its id text, its short name or its number.
#ifndef TSRO_TOOLS_CONSUMED_SERVICE_H
#define TSRO_TOOLS_CONSUMED_SERVICE_H

#include <string_view>

#include "rk/com/someip/deployment.h"
#include "tools/command_line.h"

namespace tsro::tools {

// The id text after its last "::" (SmartChargingTariff).
inline std::string_view short_name(const rk::com::someip::Service_deployment& s) {
    const auto pos = s.service_id_text.rfind("::");
    return pos == std::string_view::npos ? s.service_id_text : s.service_id_text.substr(pos + 2);
}

// Names before numbers: null when no consumed service is called or numbered `text`.
inline const rk::com::someip::Service_deployment* consumed_service(std::string_view text) {
    for (const auto& s : rk::com::someip::consumed_services()) {
        if (s.service_id_text == text || short_name(s) == text) return &s;
    }
    const auto n = parse_number(text);
    for (const auto& s : rk::com::someip::consumed_services()) {
        if (n && *n == s.service_id) return &s;
    }
    return nullptr;
}

}  // namespace tsro::tools

#endif  // TSRO_TOOLS_CONSUMED_SERVICE_H
