/*
 * Runs the listener tool as a child process and turns its text output into timed send records. A
 * reader thread parses each line and appends the result to one growing vector, which is not
 * trimmed. Sequential readers all go through Take, which moves a cursor along that vector, while
 * the time-based lookups scan the whole vector and leave the cursor alone. One mutex guards the
 * vector, the cursor and the end flag, and the condition variable wakes a waiting Take when a send
 * arrives or the output ends.
 */
#include "tx_listener.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "tests/common/polling.h"

namespace system_test {

namespace {

std::optional<std::string> LineOf(FILE* out) {
    char buffer[8192];
    if (out == nullptr || std::fgets(buffer, sizeof buffer, out) == nullptr) return std::nullopt;
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// "<time s.us> <sender> header 0x<id> tx <Tx I-PDU or -> len <n> <hex bytes>"; nothing for the
// tool's other lines.
std::optional<TxListener::Send> Parse(const std::string& line) {
    // For "12.5 gw header 0x10 tx 7 len 2 07 00" this gives header 16, pdu 7, hex "07 00" and data
    // {7, 0}. A line with fewer byte values than its length announces is dropped whole.
    std::istringstream in(line);
    double seconds = 0;
    std::string sender, headerWord, header, txWord, tx, lenWord;
    std::size_t length = 0;
    in >> seconds >> sender >> headerWord >> header >> txWord >> tx >> lenWord >> length;
    if (!in || headerWord != "header" || txWord != "tx" || lenWord != "len") return std::nullopt;
    TxListener::Send s;
    // The printed seconds are used directly as a steady_clock time, so comparing them with
    // Clock::now() in a test needs the tool to stamp from that same clock.
    s.at = TxListener::Clock::time_point(
        std::chrono::duration_cast<TxListener::Clock::duration>(std::chrono::duration<double>(seconds)));
    s.header = static_cast<std::uint32_t>(std::strtoul(header.c_str(), nullptr, 16));
    s.pdu = tx == "-" ? -1 : std::atoi(tx.c_str());
    const auto key = " len " + std::to_string(length);
    const auto at = line.find(key);
    s.hex = at + key.size() < line.size() ? line.substr(at + key.size() + 1) : "";
    for (std::size_t i = 0; i < length; ++i) {
        unsigned byte = 0;
        if (!(in >> std::hex >> byte)) return std::nullopt;
        s.data.push_back(static_cast<std::uint8_t>(byte));
    }
    return s;
}

}  // namespace

// The shell prints its own process id and then exec replaces it with the tool under the same id,
// so the first output line names the process to signal later. That line is taken before the reader
// starts, which keeps it out of Read.
TxListener::TxListener(const std::string& path, std::chrono::seconds runtime)
    : m_Out(popen(("echo $$; exec " + path + " --timeout " + std::to_string(runtime.count())).c_str(), "r")) {
    const auto pid = LineOf(m_Out);
    m_Pid = pid ? std::stoi(*pid) : -1;
    m_Reader = std::thread([this] { Read(); });
}

TxListener::~TxListener() {
    // The order matters: ending the tool closes its end of the pipe, which ends the loop in Read
    // and lets the join return. The stream is closed last because the reader uses it until then.
    if (m_Pid > 0) kill(m_Pid, SIGTERM);
    m_Reader.join();
    if (m_Out != nullptr) pclose(m_Out);
}

void TxListener::Read() {
    while (const auto line = LineOf(m_Out)) {
        auto send = Parse(*line);
        if (!send) continue;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Sends.push_back(std::move(*send));
        m_Came.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Ended = true;
    m_Came.notify_all();
}

std::optional<TxListener::Send> TxListener::Take(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Sends already stored are still handed out after the tool has ended; an empty result means
    // the deadline passed or nothing more can come.
    m_Came.wait_until(lock, deadline, [&] { return m_Taken < m_Sends.size() || m_Ended; });
    if (m_Taken == m_Sends.size()) return std::nullopt;
    return m_Sends[m_Taken++];
}

std::optional<std::string> TxListener::Next(unsigned pdu, const std::string& bytes, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const auto send = Take(deadline);
        if (!send) return std::nullopt;
        // Sends that do not match are consumed too, so a later call cannot find them. An empty
        // `bytes` matches any content.
        if (send->pdu == static_cast<int>(pdu) && send->hex.rfind(bytes, 0) == 0) return send->hex;
    }
    return std::nullopt;
}

std::vector<std::string> TxListener::Sends(unsigned pdu, int count) {
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < count) {
        const auto data = Next(pdu, "");
        if (!data) break;
        out.push_back(*data);
    }
    return out;
}

// Works by asking for PDU 65535, which must not be in use, so that Take drains everything until
// the span is over.
void TxListener::Skip(std::chrono::seconds span) { Next(0xFFFF, "", span); }

std::set<unsigned> TxListener::Sent(std::chrono::seconds span) {
    std::set<unsigned> out;
    const auto deadline = Clock::now() + span;
    while (Clock::now() < deadline) {
        const auto send = Take(deadline);
        if (!send) break;
        if (send->pdu >= 0) out.insert(static_cast<unsigned>(send->pdu));
    }
    return out;
}

std::vector<TxListener::Send> TxListener::Between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<Send> out;
    for (const auto& s : m_Sends) {
        if (s.at >= from && s.at < to) out.push_back(s);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> TxListener::SecondAfter(std::uint32_t header, Clock::time_point after) {
    std::optional<std::vector<std::uint8_t>> found;
    // Each poll counts again from `after`, so `seen` starts at zero every time. If the second send
    // does not come before polling gives up, `found` stays empty.
    test_common::Eventually([&] {
        int seen = 0;
        for (const auto& s : Between(after, Clock::time_point::max())) {
            if (s.header == header && ++seen == 2) {
                found = s.data;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace system_test
