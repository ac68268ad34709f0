/*
 * Turns the running receive and process counters of each PDU into log lines showing only the
 * growth between two prints. A monitor enters itself in a shared map on construction and leaves it
 * on destruction; the print functions walk that map under its mutex. Long and short texts keep
 * separate baselines, so reading one does not use up the growth shown by the other.
 */
#include "monitoring/pdu_monitor.h"

#include <cstdio>

#include "monitoring/pdu_to_id_mapping.h"

namespace monitoring_services {
namespace {

constexpr std::size_t kFlushLength = 1000;

std::string NameOf(unsigned short pduId) {
    // An id without a table entry gets an empty name, which PrintPduNames later skips.
    const auto found = PduToIdMapping::pduIdToString.find(pduId);
    return found != PduToIdMapping::pduIdToString.end() ? found->second : std::string{};
}

}  // namespace

std::map<unsigned short, std::reference_wrapper<PduMonitor>> PduMonitor::s_instMap;
constinit std::mutex PduMonitor::s_instMapMutex{};
std::unique_ptr<perfect_timing::PeriodicCall> PduMonitor::s_pPeriodicCall;
std::unique_ptr<perfect_timing::PeriodicCall> PduMonitor::m_PrintNames;
constinit std::once_flag PduMonitor::s_startOnce{};

ara::log::Logger& PduMonitor::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("PMon", "PDU monitoring");
    return logger;
}

PduMonitor::PduMonitor(unsigned short pduId) : m_PduId(pduId), m_PduName(NameOf(pduId)) {
    {
        std::lock_guard<std::mutex> lock(s_instMapMutex);
        // emplace keeps an existing entry, so a second monitor of the same id still counts but
        // does not appear in the periodic lines. Listing comes before the start below, so even an
        // immediate first print finds this monitor.
        s_instMap.emplace(m_PduId, std::ref(*this));
    }
    // Started outside the registry lock: scheduling takes the timer worker's list mutex.
    std::call_once(s_startOnce, [] {
        s_pPeriodicCall =
            std::make_unique<perfect_timing::PeriodicCall>([] { PrintAllLogs(); }, kPrintAllPeriodMs, "PduMonitorAll");
        m_PrintNames = std::make_unique<perfect_timing::PeriodicCall>([] { PrintPduNames(); }, kPrintNamesPeriodMs,
                                                                      "PrintPduNames");
        s_pPeriodicCall->Start();
        m_PrintNames->Start();
    });
    if (m_PduId > 9999) {
        GetLogger().LogInfo() << "This PDU_id: " << m_PduId << " cannot be displayed in statistic";
    }
}

PduMonitor::~PduMonitor() {
    {
        // Waits for a print that is walking the map; once the entry is gone, no later print can
        // reach this object.
        std::lock_guard<std::mutex> lock(s_instMapMutex);
        // A second monitor of the same id was never listed: leave the first one's entry alone.
        if (const auto found = s_instMap.find(m_PduId); found != s_instMap.end() && &found->second.get() == this) {
            s_instMap.erase(found);
        }
    }
    // Not under the registry lock: Stop waits for a print in flight, which holds it.
    if (s_pPeriodicCall) {
        s_pPeriodicCall->Stop();
    }
    if (m_PrintNames) {
        m_PrintNames->Stop();
    }
}

std::string PduMonitor::FourDigitsToString(std::uint64_t value) const {
    // Keeps the column four wide: 42 gives "0042", 10000 gives "----".
    if (value > 9999) {
        return "----";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(value));
    return text;
}

std::string PduMonitor::ThreeDigitsToString(std::uint64_t value) const {
    if (value >= 1000) {
        return "---";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(value));
    return text;
}

std::string PduMonitor::GetLogs() {
    // Processed first: it never runs ahead of received, so the pair read stays consistent.
    const std::uint64_t processed = m_ProcessedCounter.load();
    const std::uint64_t received = m_ReceivedCounter.load();
    const std::uint64_t r = received - m_LastLogsReceived;
    const std::uint64_t p = processed - m_LastLogsProcessed;
    // Growth of either counter is enough here, whereas GetShortLog needs new receptions.
    if (r == 0 && p == 0) {
        return {};
    }
    m_LastLogsReceived = received;
    m_LastLogsProcessed = processed;
    return " PDU_id: " + FourDigitsToString(m_PduId) + " PDU name = " + m_PduName +
           " Received: " + FourDigitsToString(r) + " and Processed: " + FourDigitsToString(p) + " PDUs since last call";
}

std::string PduMonitor::GetShortLog() {
    const std::uint64_t processed = m_ProcessedCounter.load();
    const std::uint64_t received = m_ReceivedCounter.load();
    // Also keeps r from being zero in the division below. The baselines stay put, so processing
    // done meanwhile shows up in the next line that has receptions.
    if (received == m_LastShortReceived) {
        return {};
    }
    const std::uint64_t r = received - m_LastShortReceived;
    const std::uint64_t p = processed - m_LastShortProcessed;
    m_LastShortReceived = received;
    m_LastShortProcessed = processed;
    // Percentage rounded half up in integers: r = 8 and p = 1 give 208 / 16 = 13 for 12.5 %. PDUs
    // received before the last line but processed after it can push it above 100.
    const std::uint64_t percent = (r + 200 * p) / (2 * r);
    return "ID: " + FourDigitsToString(m_PduId) + " REC:" + FourDigitsToString(r) + " PROC:" + FourDigitsToString(p) +
           " (" + ThreeDigitsToString(percent) + "%);  ";
}

void PduMonitor::PrintLogs() {
    const std::string text = GetLogs();
    if (!text.empty()) {
        GetLogger().LogDebug() << text;
    }
}

void PduMonitor::PrintAllLogs() {
    // Also guards the short-log baselines, which GetShortLog changes, against a direct call
    // running beside the periodic one.
    std::lock_guard<std::mutex> lock(s_instMapMutex);
    std::string text;
    bool logged = false;
    for (auto& [id, monitor] : s_instMap) {
        text += monitor.get().GetShortLog();
        // Checked after appending, so a line can exceed the limit by part of one entry.
        if (text.size() > kFlushLength) {
            GetLogger().LogInfo() << text;
            text.clear();
            logged = true;
        }
    }
    if (!text.empty()) {
        GetLogger().LogInfo() << text;
    } else if (!logged) {
        GetLogger().LogInfo() << " no Pdu's have been received";
    }
}

void PduMonitor::PrintPduNames() {
    std::lock_guard<std::mutex> lock(s_instMapMutex);
    for (const auto& [id, monitor] : s_instMap) {
        const PduMonitor& m = monitor.get();
        if (!m.m_PduName.empty()) {
            GetLogger().LogInfo() << " PDU_id: " << m.FourDigitsToString(id) << " is PDU name = " << m.m_PduName;
        }
    }
}

}  // namespace monitoring_services
