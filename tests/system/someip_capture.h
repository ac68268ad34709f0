// Interoperability with an independent SOME/IP implementation: the loopback traffic of a run is
// captured with tshark and decoded afterwards by Wireshark's own SOME/IP and SOME/IP-SD
// dissectors, which must find every message well-formed.
#ifndef TSRO_TESTS_SYSTEM_SOMEIP_CAPTURE_H
#define TSRO_TESTS_SYSTEM_SOMEIP_CAPTURE_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/temp_folder.h"

namespace system_test {

// A child process with its stdout and stderr in files; killed when still running at the end.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& stdoutPath, const std::string& stderrPath);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running();
    void signal(int sig) const;
    bool wait(std::chrono::milliseconds limit);

private:
    pid_t m_Pid{-1};
    std::optional<int> m_Status;
};

// (service, method, message type, return code) of one SOME/IP message.
using Message_key = std::tuple<unsigned long, unsigned long, unsigned long, unsigned long>;

// What the dissectors saw in a whole capture; each frame is checked with gtest as it is read.
struct Dissected {
    std::size_t frames{0};
    std::set<Message_key> messages;
    std::set<unsigned long> entry_types;  // SD entry types
    std::set<unsigned long> offered;      // services with an OfferService of TTL > 0
    bool stop_offer{false};               // an OfferService with TTL 0
    std::string log;                      // tshark's stderr
};

class Someip_capture {
public:
    // Captures UDP on lo for the SD port and the service ports, in a temporary folder kept when
    // the test fails. Capturing has started when the constructor returns, unless skip_reason()
    // says why it cannot (no tshark, no permission to capture).
    Someip_capture(std::uint16_t sdPort, std::vector<std::uint16_t> servicePorts);
    ~Someip_capture();
    Someip_capture(const Someip_capture&) = delete;
    Someip_capture& operator=(const Someip_capture&) = delete;

    const std::string& skip_reason() const noexcept { return m_Skip; }
    // Ends the capture and decodes every frame with the ports declared as SOME/IP.
    Dissected stop_and_dissect();

private:
    std::unique_ptr<test_common::TempFolder> m_Folder;
    std::string m_Dir;  // m_Folder's path
    std::string m_Skip;
    std::uint16_t m_SdPort;
    std::vector<std::uint16_t> m_Ports;
    std::optional<Child> m_Capture;
};

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_SOMEIP_CAPTURE_H
