// What a test may change in the namespaces of its own: extra loopback addresses for clients at
// several remote addresses, small TCP buffers, the gateway's settings folder.
#ifndef TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H
#define TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H

#include <string>
#include <vector>

namespace system_test {

// Each of these changes only the network namespace of the test's own (private_network.sh, which
// sets TSRO_PRIVATE_NETWORK). There, it gives the test what it asks for or fails the test: a case
// that skips in CI is a case CI does not have. Elsewhere it changes nothing and returns false, so
// that the caller skips.

// Adds `address` (an IPv6 address, e.g. "fd00::2") as a /128 to lo, ready at once (no duplicate
// address detection). An address that is there already is kept: several tests of one process
// may ask for the same one.
bool AddLoopbackAddress(const std::string& address);
// The same for each of `addresses`, in one command however many (thousands take a second).
bool AddLoopbackAddresses(const std::vector<std::string>& addresses);

// Gives the TCP sockets made from now on in the test's own network namespace the smallest send and
// receive buffers (4 KB), so that a client that stops reading fills its connection after a few
// kilobytes, not megabytes.
bool SmallTcpBuffers();

// Where the gateway looks for its settings files.
inline constexpr const char* kSettingsFolder = "/opt/Tessaroline__KOBU4_Gateway/etc";

// Whether the settings folder is an empty one of the test's own mount namespace (private_network.sh,
// asked for with TSRO_NAMESPACE_SETTINGS in the test's environment), so that the test may write
// settings files there. Elsewhere false: a test never writes the host's folder.
bool OwnSettingsFolder();

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H
