// The HTTP client of the tests: cpp-httplib for servers in the test process, curl for the
// gateway process (an HTTP client of its own, with the options of its command line). A test that
// calls HttpClient includes <httplib.h> itself; the others do not parse it.
#ifndef TSRO_TESTS_COMMON_HTTP_CLIENT_H
#define TSRO_TESTS_COMMON_HTTP_CLIENT_H

#include <cstdint>
#include <string>

namespace httplib {
class Client;
}

namespace test_common {

// A client of the server on [::1]:port, with the tests' time limits (5 s to connect, 10 s to read).
httplib::Client HttpClient(std::uint16_t port);
// The body of a GET, empty unless the answer is 200.
std::string HttpGet(std::uint16_t port, const std::string& path);
// What `curl -s -g -m 5 <args>` writes to its standard output (args as the shell reads them).
std::string Curl(const std::string& args);

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_HTTP_CLIENT_H
