/*
 * Prepares the kernel's network settings for a test, or checks its settings folder, only where an
 * environment variable marks the namespace as the test's own. Without that variable the functions
 * return false and touch nothing. Past that check a false return also records a test failure, so a
 * caller that then skips still fails.
 */
#include "network_namespace.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace system_test {

namespace {

bool InTestsOwnNamespace() { return std::getenv("TSRO_PRIVATE_NETWORK") != nullptr; }

}  // namespace

bool AddLoopbackAddress(const std::string& address) { return AddLoopbackAddresses({address}); }

bool AddLoopbackAddresses(const std::vector<std::string>& addresses) {
    if (!InTestsOwnNamespace()) return false;
    // The addresses are the test's own literals; nothing from outside reaches this command.
    // "replace" succeeds whether or not an address is there.
    char batch[] = "/tmp/tsro-addresses-XXXXXX";
    // Fills in the X's of batch, so the later uses of that name reach the file made here.
    const int fd = ::mkstemp(batch);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a file for the addresses' batch";
        return false;
    }
    {
        // The inner scope closes this stream, which writes its buffered lines out before ip reads
        // the file.
        std::ofstream lines(batch);
        for (const auto& address : addresses) lines << "addr replace " << address << "/128 dev lo nodad\n";
    }
    ::close(fd);
    const std::string command = std::string("ip -6 -batch ") + batch + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // A failed popen gives -1 and so takes the same failure path as a nonzero exit of ip.
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    ::unlink(batch);
    if (status != 0) {
        ADD_FAILURE() << "in the test's own network namespace, " << command << " failed: " << output;
        return false;
    }
    return true;
}

bool SmallTcpBuffers() {
    if (!InTestsOwnNamespace()) return false;
    for (const char* name : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        std::ofstream sysctl(name);
        sysctl << "4096 4096 4096\n";
        // Forces the write now, so a refusal by the kernel shows in the stream state tested next.
        sysctl.flush();
        if (!sysctl) {
            ADD_FAILURE() << "in the test's own network namespace, cannot write " << name;
            return false;
        }
    }
    return true;
}

bool OwnSettingsFolder() {
    if (std::getenv("TSRO_PRIVATE_SETTINGS") == nullptr) return false;
    std::error_code error;
    const std::filesystem::directory_iterator entries(kSettingsFolder, error);
    // A default-constructed iterator is the end, so inequality means at least one entry; a missing
    // folder sets error.
    if (error || entries != std::filesystem::directory_iterator()) {
        ADD_FAILURE() << "in the test's own mount namespace, " << kSettingsFolder << " is not an empty folder";
        return false;
    }
    return true;
}

}  // namespace system_test
