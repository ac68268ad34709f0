/*
 * Adds one call and its written count to the monitor's totals, then reports the time elapsed since
 * start.
 */
#include "gateway/record_writers.h"

namespace gateway {

void ReportRecordCall(SomeipMonitoring_services::SomeipMonitor& monitor,
                      monitoring_framework::MonitoringFramework& monitoring, std::uint64_t written,
                      std::chrono::steady_clock::time_point start) {
    ++monitor.m_ProcCounter;
    // A call with written 0 still counts above but leaves this total unchanged.
    monitor.m_UpdateCounter += written;
    monitoring.updateEventProcessingTime(monitoring_framework::WholeMsSince(start));
}

}  // namespace gateway
