// Extra loopback addresses for tests that need clients at several remote addresses.
#ifndef TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H
#define TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H

#include <string>

namespace system_test {

// Adds `address` (an IPv6 address, e.g. "fd00::2") as a /128 to lo, ready at once (no duplicate
// address detection). Only inside the network namespace of the test's own (private_network.sh):
// elsewhere it changes nothing and returns false, so the caller skips.
bool AddLoopbackAddress(const std::string& address);

// Gives the TCP sockets made from now on in the test's own network namespace the smallest send and
// receive buffers (4 KB), so that a client that stops reading fills its connection after a few
// kilobytes, not megabytes. False (and nothing changed) elsewhere.
bool SmallTcpBuffers();

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_NETWORK_NAMESPACE_H
