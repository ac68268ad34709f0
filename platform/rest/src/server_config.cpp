// The resource server's configuration file: address and port. A missing file gives the defaults;
// one that is there is used as it stands or not at all.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ara/log/logging.h"
#include "ara/rest/serialize/json_serializer.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

using ara::rest::detail::Json;

constexpr std::size_t kMaxConfigSize = 64 * 1024;
constexpr std::uint32_t kLoopbackBroadcast = 0x7fffffffU;  // 127.255.255.255

bool IsNumericAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET6, text.c_str(), buffer) == 1 || inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

// Why no client can reach the address, though a listener binds it: a multicast address, the
// broadcast address, or that of the loopback network (which every host's lo has). Empty for any
// other; the broadcast address of another interface's network is not known here.
std::string Unreachable(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_MULTICAST(&v6)) return "a multicast address";
        if (!IN6_IS_ADDR_V4MAPPED(&v6)) return {};
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
        return {};
    }
    const std::uint32_t host = ntohl(v4.s_addr);
    if (IN_MULTICAST(host)) return "a multicast address";
    if (host == INADDR_BROADCAST || host == kLoopbackBroadcast) return "a broadcast address";
    return {};
}

// A value of the file as the log shows it: JSON, so that no character of it can end the line.
std::string Shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The parser's description without its exception prefix: where (line and column) and what.
std::string ParseProblem(const Json::parse_error& error) {
    const std::string what = error.what();
    const auto prefix = what.find("] ");
    return prefix == std::string::npos ? what : what.substr(prefix + 2);
}

// What is wrong with the file's text; empty when it is usable, `config` then holds what it says.
std::string Problem(const std::string& path, const std::string& text, Config& config) {
    if (text.size() > kMaxConfigSize) return "is larger than " + std::to_string(kMaxConfigSize) + " bytes";
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::parse_error& error) {
        return "is not JSON: " + ParseProblem(error);
    }
    if (!json.is_object()) return "is not a JSON object";
    std::vector<std::string> unknown;
    for (const auto& [key, value] : json.items()) {
        if (key != "address" && key != "port") unknown.push_back(Shown(Json(key)));
    }
    if (!unknown.empty()) {
        auto warning = Log().LogWarn();
        warning << "REST configuration file" << path << "has unknown members, ignored:";
        for (const auto& name : unknown) warning << name;
    }
    if (auto it = json.find("address"); it != json.end()) {
        if (!it->is_string() || !IsNumericAddress(it->get<std::string>())) {
            return "address " + Shown(*it) + " is not a numeric IP address";
        }
        if (const std::string why = Unreachable(it->get<std::string>()); !why.empty()) {
            return "address " + Shown(*it) + " is " + why + ", which no client can connect to";
        }
        config.address = it->get<std::string>();
    }
    if (auto it = json.find("port"); it != json.end()) {
        const bool inRange =
            it->is_number_unsigned()
                ? it->get<std::uint64_t>() >= 1 && it->get<std::uint64_t>() <= 65535
                : it->is_number_integer() && it->get<std::int64_t>() >= 1 && it->get<std::int64_t>() <= 65535;
        if (!inRange) return "port " + Shown(*it) + " is not a whole number from 1 to 65535";
        config.port = static_cast<std::uint16_t>(it->get<std::int64_t>());
    }
    return {};
}

}  // namespace

std::optional<Config> ReadConfig(const std::string& path) {
    Config config;
    config.file = path;
    std::error_code statusError;
    const auto status = std::filesystem::status(path, statusError);
    std::error_code linkError;
    const bool named = status.type() != std::filesystem::file_type::not_found ||
                       std::filesystem::symlink_status(path, linkError).type() != std::filesystem::file_type::not_found;
    if (!named) {
        Log().LogInfo() << "REST configuration file not found:" << path << "using address" << config.address << "port"
                        << config.port;
        return config;
    }
    std::string problem;
    if (status.type() == std::filesystem::file_type::not_found) {
        // A symbolic link that leads to no file: the name is there, what it names cannot be read.
        std::error_code targetError;
        const auto target = std::filesystem::read_symlink(path, targetError);
        problem = "cannot be read: " + statusError.message() + ", a symbolic link" +
                  (targetError ? std::string() : " to " + Shown(Json(target.string())));
    } else if (statusError) {
        problem = "cannot be read: " + statusError.message();
    } else if (status.type() != std::filesystem::file_type::regular) {
        problem = "is not a regular file";
    } else {
        errno = 0;
        std::ifstream file(path, std::ios::binary);
        const int openError = errno;
        std::string text(kMaxConfigSize + 1, '\0');
        if (file) file.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file && !file.eof()) {
            problem = "cannot be read" + (openError != 0 ? ": " + std::generic_category().message(openError) : "");
        } else {
            text.resize(static_cast<std::size_t>(file.gcount()));
            problem = Problem(path, text, config);
        }
    }
    if (!problem.empty()) {
        Log().LogError() << "REST configuration file unusable:" << path << problem;
        return std::nullopt;
    }
    return config;
}

}  // namespace detail
}  // namespace teka
