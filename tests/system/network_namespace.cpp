#include "network_namespace.h"

#include <cstdlib>

namespace system_test {

bool AddLoopbackAddress(const std::string& address) {
    if (std::getenv("TSRO_PRIVATE_NETWORK") == nullptr) {
        return false;
    }
    // The address is the test's own literal; nothing from outside reaches this command.
    const std::string command = "ip -6 addr add " + address + "/128 dev lo nodad 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace system_test
