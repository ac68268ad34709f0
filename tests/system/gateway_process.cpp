/*
 * Spawns a child process whose stdout and stderr share one pipe, which a reader thread splits into
 * lines. The lines, the byte count and the end-of-output flag are shared under one mutex, and the
 * searching and copying methods read them while holding it. Waiting for a line sleeps on a
 * condition variable that the reader signals, whereas waiting for the exit polls the child and
 * then joins the reader. Memory and processor figures come from /proc instead, so they need no
 * lock.
 */
#include "gateway_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace system_test {

GatewayProcess::GatewayProcess(std::string path, std::vector<std::string> args, bool pipeStdin) {
    int pipeFds[2];
    int stdinFds[2] = {-1, -1};
    // With O_CLOEXEC the child keeps just the copies made by dup2, which clears the flag. A stray
    // write end inherited by another child would hold back end-of-file on this pipe.
    if (pipe2(pipeFds, O_CLOEXEC) != 0 || (pipeStdin && pipe2(stdinFds, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (pipeStdin) posix_spawn_file_actions_adddup2(&actions, stdinFds[0], STDIN_FILENO);
    // The pointers refer to the storage of path and args, which must stay unchanged until the
    // spawn returns.
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_Pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end, or read() in ReadLoop would never report
    // end-of-file.
    close(pipeFds[1]);
    if (pipeStdin) {
        close(stdinFds[0]);
        m_Stdin = stdinFds[1];
    }
    // posix_spawn returns its error number directly. The destructor does not run when a
    // constructor throws, so the descriptors are closed by hand here.
    if (rc != 0) {
        close(pipeFds[0]);
        if (m_Stdin >= 0) close(m_Stdin);
        throw std::runtime_error("cannot start " + path);
    }
    // The thread takes over the read end; ReadLoop closes it.
    m_Reader = std::thread([this, fd = pipeFds[0]] { ReadLoop(fd); });
}

GatewayProcess::~GatewayProcess() {
    if (m_Stdin >= 0) close(m_Stdin);
    // A stored status means the child has been reaped and its pid may be reused, so no signal is
    // sent then.
    if (!m_Status && m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
    if (m_Reader.joinable()) {
        m_Reader.join();
    }
}

void GatewayProcess::ReadLoop(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // A read may end in mid-line: "ab\ncd" followed by "ef\n" yields "ab" and "cdef". Text
        // after the last newline counts as bytes but never becomes a line.
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // Locked only after read() returns, so a silent child does not block the other methods.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Bytes += static_cast<std::uint64_t>(n);
        while ((end = pending.find('\n')) != std::string::npos) {
            m_Lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_Changed.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Eof = true;
    m_Changed.notify_all();
}

bool GatewayProcess::WaitForLine(const std::string& fragment, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Lines are only ever appended, so each wake-up resumes here instead of rescanning. Output
    // from before the call matches too.
    std::size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; checked < m_Lines.size(); ++checked) {
            if (m_Lines[checked].find(fragment) != std::string::npos) {
                return true;
            }
        }
        // The flag is tested under the lock that the wait releases, so the reader's last
        // notification cannot slip by unnoticed.
        if (m_Eof || m_Changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // Lines may have arrived just as the wait timed out, so the rest is checked once more.
            for (; checked < m_Lines.size(); ++checked) {
                if (m_Lines[checked].find(fragment) != std::string::npos) {
                    return true;
                }
            }
            return false;
        }
    }
}

void GatewayProcess::Signal(int sig) const { kill(m_Pid, sig); }

bool GatewayProcess::Write(const std::string& text) {
    std::size_t done = 0;
    while (m_Stdin >= 0 && done < text.size()) {
        // A pipe may accept only part of the text; the loop continues from the first unwritten
        // byte.
        const ssize_t n = write(m_Stdin, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return m_Stdin >= 0;
}

std::optional<int> GatewayProcess::WaitForExit(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so later calls return the stored raw wait status, to be
    // decoded with WIFEXITED and the like.
    if (m_Status) {
        return m_Status;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_Pid, &status, WNOHANG);
        if (done == m_Pid) {
            m_Status = status;
            // Joining lets the reader drain the pipe, so Lines() is complete once a status is
            // returned.
            if (m_Reader.joinable()) {
                m_Reader.join();
            }
            return m_Status;
        }
        // Checked after waitpid, so even a zero limit polls once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<std::string> GatewayProcess::Lines() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

std::uint64_t GatewayProcess::OutputBytes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Bytes;
}

std::optional<long> GatewayProcess::StatusKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon and the match at position 0 demand the whole field name: "VmRSS" reads 1234
        // from "VmRSS: 1234 kB".
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream value(line.substr(field.size() + 1));
            long kb = 0;
            if (value >> kb) {
                return kb;
            }
        }
    }
    return std::nullopt;
}

std::optional<double> GatewayProcess::CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(m_Pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return std::nullopt;
    // After the command's closing parenthesis: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 11 && fields >> field; ++i) {
    }
    unsigned long user = 0;
    unsigned long system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    // Both counts are in clock ticks: 150 user and 50 system at 100 ticks per second give 2.0.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<std::string> GatewayProcess::SanitizerReports() {
    static const char* const kMarkers[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                           "runtime error:", "WARNING: ThreadSanitizer"};
    std::vector<std::string> reports;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& line : m_Lines) {
        for (const char* marker : kMarkers) {
            if (line.find(marker) != std::string::npos) {
                reports.push_back(line);
                // A line holding several markers is reported once.
                break;
            }
        }
    }
    return reports;
}

long GatewayProcess::Find(const std::string& fragment, long from) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A negative start counts as 0, and a start past the end finds nothing. Passing the last
    // result plus one continues the search.
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(m_Lines.size()); ++i) {
        if (m_Lines[static_cast<std::size_t>(i)].find(fragment) != std::string::npos) {
            return i;
        }
    }
    return -1;
}

void SmallAsanQuarantine(int megabytes) {
#if defined(__SANITIZE_ADDRESS__)
    // The options the test was started with, before any call here added to them.
    static const std::string options = [] {
        const char* given = std::getenv("ASAN_OPTIONS");
        return given != nullptr && *given != '\0' ? std::string(given) + ":" : std::string();
    }();
    // Built from the saved options, so a second call replaces the first size instead of adding
    // another. Only children spawned afterwards see it, through environ.
    setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=" + std::to_string(megabytes)).c_str(), 1);
#else
    (void)megabytes;
#endif
}

}  // namespace system_test
