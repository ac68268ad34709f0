// A TCP port for a server of the test to listen on, held for the test. A REST configuration file
// names a port from 1 to 65535, so a test that runs beside others cannot ask for "any free one".
#ifndef TSRO_TESTS_COMMON_RESERVED_PORT_H
#define TSRO_TESTS_COMMON_RESERVED_PORT_H

#include <cstdint>
#include <string>

namespace test_common {

// The port is held by a socket that is bound (with SO_REUSEADDR) but does not listen: a listener
// with SO_REUSEADDR, as the REST library's, may bind it too, and the kernel passes over it when
// it picks a port for anyone else.
class ReservedPort {
public:
    // A free port of `address` (numeric, IPv6 or IPv4); throws std::runtime_error when there is none.
    explicit ReservedPort(const std::string& address = "::1");
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    std::uint16_t Port() const { return m_Port; }
    // The REST configuration of this address and port: {"address": "...", "port": ...}.
    std::string ConfigText() const;

private:
    std::string m_Address;
    int m_Fd = -1;
    std::uint16_t m_Port = 0;
};

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_RESERVED_PORT_H
