#include "tx_listener.h"

#include <signal.h>

#include <cstdlib>

namespace system_test {

TxListener::TxListener(const std::string& path, std::chrono::seconds runtime)
    : m_Out(popen(("echo $$; exec " + path + " --timeout " + std::to_string(runtime.count())).c_str(), "r")) {
    const auto pid = Line();
    m_Pid = pid ? std::stoi(*pid) : -1;
}

TxListener::~TxListener() {
    if (m_Pid > 0) kill(m_Pid, SIGTERM);
    if (m_Out != nullptr) pclose(m_Out);
}

std::optional<std::string> TxListener::Next(unsigned pdu, const std::string& bytes, std::chrono::seconds limit) {
    const std::string key = " tx " + std::to_string(pdu) + " len ";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = Line();
        if (!line) return std::nullopt;
        const auto at = line->find(key);
        if (at == std::string::npos) continue;
        const auto data = line->substr(line->find(' ', at + key.size()) + 1);
        if (data.rfind(bytes, 0) == 0) return data;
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

void TxListener::Skip(std::chrono::seconds span) { Next(0xFFFF, "", span); }

std::set<unsigned> TxListener::Sent(std::chrono::seconds span) {
    std::set<unsigned> out;
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = Line();
        if (!line) break;
        const auto at = line->find(" tx ");
        if (at != std::string::npos) out.insert(std::strtoul(line->c_str() + at + 4, nullptr, 10));
    }
    return out;
}

std::optional<std::string> TxListener::Line() {
    char buffer[8192];
    if (m_Out == nullptr || std::fgets(buffer, sizeof buffer, m_Out) == nullptr) return std::nullopt;
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace system_test
