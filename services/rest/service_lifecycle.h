// The life cycle that every REST resource service shares: offering its server at construction,
// withdrawing it at destruction, the periodic sampling of each received PDU (started by the first
// reception, stopped by the PDU's timeout) and the processing-time report of OnPduReceived.
// A service stops all its passes through WithdrawTekaService, so that no pass is in flight once
// the members it uses go away.
#ifndef TSRO_SERVICES_REST_SERVICE_LIFECYCLE_H
#define TSRO_SERVICES_REST_SERVICE_LIFECYCLE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ara/log/logging.h"
#include "ara/rest/allocator.h"
#include "monitoring/monitoring_framework.h"
#include "teka/server.h"
#include "timing/periodic_call.h"

// The name the REST service constructors give their text parameters, so that their signature
// traces read "(const StringView&, const StringView&)".
using StringView = std::string;

namespace teka::server::lifecycle {

// The periodic sampling of one PDU. Touched only by the calls for that PDU (serialised by the
// dispatcher), by its pass through Settle (under the stack mutex) and by the owner's destructor;
// the pass itself runs on the timer worker.
class SampledPdu final {
public:
    // `name` is the periodic call's name; the call is created with the first Start().
    SampledPdu(std::function<void()> pass, std::uint32_t periodMs, std::string name);
    ~SampledPdu();
    SampledPdu(const SampledPdu&) = delete;
    SampledPdu& operator=(const SampledPdu&) = delete;

    bool IsRunning() const noexcept { return m_Running; }
    // Starts the sampling (first pass at once); false and no change when it already runs.
    bool Start();
    // Stops the sampling and waits for a pass in flight (unless called from that pass); false
    // when it was not running.
    bool Stop();
    // The same from the PDU's timeout, which holds the stack mutex: waits only for a pass that
    // has settled, since a pass that has not may be waiting for that mutex.
    bool StopUnderStackMutex();
    // For the pass, under the stack mutex before it converts anything: false when the sampling
    // it belongs to was stopped since it came due (and maybe started again), so that it changes
    // nothing; true otherwise, and then a stop waits for the rest of the pass.
    bool Settle() const;

private:
    std::function<void()> m_Pass;
    std::uint32_t m_PeriodMs;
    std::string m_Name;
    bool m_Running = false;
    std::unique_ptr<perfect_timing::PeriodicCall> m_Call;
};

// The service's server made with the library's allocator; throws when it gives no memory.
template <typename Server>
std::shared_ptr<Server> MakeServer(const std::string& service, const std::string& name,
                                   const std::string& configurationPath) {
    auto server = ara::rest::MakeSharedPointer<Server>(name, configurationPath);
    if (!server) throw std::runtime_error("No memory for the " + service + " server");
    return server;
}

// Adds the version to the service node, registers and starts the server and reports it offered,
// between the "Entry point:"/"End point:" traces of `signature` (the constructor's). The server's
// tree is built (InitServices) before.
void OfferTekaService(ara::log::Logger& logger, const char* signature, teka::Server& server,
                      teka::ServerService& serviceNode, const std::string& version,
                      monitoring_framework::MonitoringFramework& monitoring, const std::string& name);

// Stops every pass of the service (`stopPasses`, which waits for one in flight), then the server
// (waiting for requests in flight), and reports the service destroyed, between the traces of
// `signature` (the destructor's). Afterwards no pass or request handler of the service runs any
// more.
void WithdrawTekaService(ara::log::Logger& logger, const char* signature, teka::Server* server,
                         monitoring_framework::MonitoringFramework& monitoring, const std::string& name,
                         const std::function<void()>& stopPasses);

// Logged at debug when a reception or a timeout is not for a PDU that the service samples.
inline constexpr const char* kOtherPdu = "Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall";

// Reports the time since `start` in whole milliseconds (truncated) as one PDU processing time.
void ReportPduProcessingTime(monitoring_framework::MonitoringFramework& monitoring,
                             std::chrono::steady_clock::time_point start);

}  // namespace teka::server::lifecycle

#endif  // TSRO_SERVICES_REST_SERVICE_LIFECYCLE_H
