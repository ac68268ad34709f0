/*
 * Sends test requests either through cpp-httplib within the process or through a curl command
 * started in a shell.
 */
#include "tests/common/http_client.h"

#include <stdio.h>

#include <array>
#include <memory>

#include <httplib.h>

namespace test_common {

httplib::Client HttpClient(std::uint16_t port) {
    httplib::Client client("::1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    return client;
}

std::string HttpGet(std::uint16_t port, const std::string& path) {
    auto client = HttpClient(port);
    auto result = client.Get(path);
    // The result is tested before its status because a failed request carries no response; a 200
    // with an empty body looks the same to the caller as a failure.
    return result && result->status == 200 ? result->body : std::string();
}

std::string Curl(const std::string& args) {
    std::string out;
    // The deleter runs pclose, which waits for curl to finish; its exit status is dropped.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("curl -s -g -m 5 " + args).c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    return out;
}

}  // namespace test_common
