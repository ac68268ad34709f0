#include "network_namespace.h"

#include <cstdlib>
#include <fstream>

namespace system_test {

bool AddLoopbackAddress(const std::string& address) {
    if (std::getenv("TSRO_PRIVATE_NETWORK") == nullptr) {
        return false;
    }
    // The address is the test's own literal; nothing from outside reaches this command.
    const std::string command = "ip -6 addr add " + address + "/128 dev lo nodad 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

bool SmallTcpBuffers() {
    if (std::getenv("TSRO_PRIVATE_NETWORK") == nullptr) {
        return false;
    }
    for (const char* name : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        std::ofstream sysctl(name);
        sysctl << "4096 4096 4096\n";
        sysctl.flush();
        if (!sysctl) return false;
    }
    return true;
}

}  // namespace system_test
