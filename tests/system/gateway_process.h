// Starts the real gateway (or a tool beside it) as a child process and follows its output
// (stderr and stdout) line by line.
#ifndef TSRO_TESTS_SYSTEM_GATEWAY_PROCESS_H
#define TSRO_TESTS_SYSTEM_GATEWAY_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace system_test {

class GatewayProcess {
public:
    explicit GatewayProcess(std::string path, std::vector<std::string> args = {}, bool pipeStdin = false);
    ~GatewayProcess();  // kills the process if it still runs
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // Waits until a line containing `fragment` has been written; false on time-out or exit.
    bool WaitForLine(const std::string& fragment, std::chrono::milliseconds limit);
    void Signal(int sig) const;
    // Writes to the process's stdin (started with pipeStdin); false when it cannot be written.
    bool Write(const std::string& text);
    // The wait status once the process has ended within `limit`.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    std::vector<std::string> Lines();
    // Bytes of output read so far (stderr and stdout).
    std::uint64_t OutputBytes();
    // A "kB" field of /proc/<pid>/status (e.g. "VmRSS", "VmHWM"); nothing once it has ended.
    std::optional<long> StatusKb(const std::string& field) const;
    // The processor time it has used, user and system, in seconds; nothing once it has ended.
    std::optional<double> CpuSeconds() const;
    // Lines written by a sanitizer runtime (AddressSanitizer, LeakSanitizer, UBSan, TSan).
    std::vector<std::string> SanitizerReports();
    // Index of the first line at or after `from` containing `fragment`, or -1.
    long Find(const std::string& fragment, long from = 0);

private:
    void ReadLoop(int fd);

    pid_t m_Pid{-1};
    int m_Stdin{-1};
    std::thread m_Reader;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Lines;  // guarded by m_Mutex
    bool m_Eof{false};                 // guarded by m_Mutex
    std::uint64_t m_Bytes{0};          // guarded by m_Mutex
    std::optional<int> m_Status;
};

// For a test that reads the gateway's peak memory: the processes it starts next (built with
// AddressSanitizer too) keep a small quarantine of freed memory (16 MB, not 256; less for a flood
// of thousands of connections a second), so that what a flood allocates and frees does not read
// as growth. Nothing in other builds.
void SmallAsanQuarantine(int megabytes = 16);

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_GATEWAY_PROCESS_H
