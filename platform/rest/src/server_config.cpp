// The resource server's configuration file: address and port, with defaults and one warning.
#include <arpa/inet.h>

#include <fstream>
#include <string>

#include "ara/log/logging.h"
#include "ara/rest/serialize/json_serializer.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

using ara::rest::detail::Json;

constexpr std::size_t kMaxConfigSize = 64 * 1024;

bool IsNumericAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET6, text.c_str(), buffer) == 1 || inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

}  // namespace

Config ReadConfig(const std::string& path) {
    Config defaults;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log().LogWarn() << "REST configuration file not found:" << path << "using address" << defaults.address << "port"
                        << defaults.port;
        return defaults;
    }
    std::string text;
    text.resize(kMaxConfigSize + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const char* problem = nullptr;
    Config config;
    if (text.size() > kMaxConfigSize) {
        problem = "too large";
    } else {
        const Json json = Json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            problem = "not a JSON object";
        } else {
            if (auto it = json.find("address"); it != json.end()) {
                if (!it->is_string() || !IsNumericAddress(it->get<std::string>())) {
                    problem = "address is not a numeric IP address";
                } else {
                    config.address = it->get<std::string>();
                }
            }
            if (auto it = json.find("port"); problem == nullptr && it != json.end()) {
                if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 65535) {
                    problem = "port is not a number from 0 to 65535";
                } else {
                    config.port = static_cast<std::uint16_t>(it->get<long long>());
                }
            }
        }
    }
    if (problem != nullptr) {
        Log().LogWarn() << "REST configuration file unusable:" << path << problem << "using address" << defaults.address
                        << "port" << defaults.port;
        return defaults;
    }
    return config;
}

}  // namespace detail
}  // namespace teka
