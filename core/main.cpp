// The process entry: its command line, start-up, the 10 ms main loop and the orderly shut-down.
#include <time.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ara/exec/application_client.h"
#include "ara/log/logging.h"
#include "ara/phm/phm.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/TunnelSettings.h"
#include "core/main_helper.h"
#include "core/service_roster.h"
#include "core/signal_to_service_map.h"
#include "monitoring/monitoring_framework.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/someip/deployment.h"
#include "teka/server.h"
#include "timing/periodic_call.h"

// The application's default log level; a trace build of the system tests raises it.
#ifndef TSRO_MAIN_LOG_LEVEL
#define TSRO_MAIN_LOG_LEVEL kInfo
#endif

#ifndef TSRO_VERSION_TEXT
#error "TSRO_VERSION_TEXT comes from the project version (tsro_version in the root CMakeLists.txt)"
#endif

namespace {

// Goes only to the health client. The usage text spells the same name out in its settings path, so
// a change here does not reach that text.
const std::string kInstallationName = "Tessaroline__KOBU4_Gateway";
constexpr const char* kVersion = TSRO_VERSION_TEXT;

// Writes the warnings of a recorded signal once, from the main thread.
void LogReceivedSignal(int& logged) {
    // Read once into a local, so the comparison, the number logged and the text chosen below all
    // refer to the same signal even if another arrives meanwhile.
    const int sig = main_helper::g_receivedSignal.load();
    // The caller's variable remembers the last number written. SIGTERM stays silent on later
    // passes, while a SIGINT after it differs and is logged too. Of two signals within one pass
    // only the later is seen, as the handler overwrites the number.
    if (sig == 0 || sig == logged) {
        return;
    }
    logged = sig;
    ara::log::LogWarn() << "Received signal no:" << static_cast<std::int32_t>(sig);
    if (sig == SIGTERM) {
        ara::log::LogWarn() << "Received SIGTERM"
                            << "Tessaroline will shut down.";
    } else if (sig == SIGINT) {
        ara::log::LogWarn() << "Received SIGINT"
                            << "Tessaroline will shut down.";
    }
}

// What --help prints, with the ports and addresses this build uses.
void PrintUsage(std::FILE* to) {
    const auto& someip = rk::com::someip::network();
    // Owned copies keep the pointers from c_str() valid and terminated until fprintf has returned.
    const std::string emulatorLocal(asr::tunnel::kEmulatorLocalText);
    const std::string emulatorPeer(asr::tunnel::kEmulatorPeerText);
    const std::string targetLocal(asr::tunnel::kTargetLocalText);
    const std::string targetPeer(asr::tunnel::kTargetPeerText);
    // The arguments follow the placeholders strictly in order: version, tunnel, SOME/IP, REST,
    // then the settings example, which repeats the REST defaults. The braces in unsigned{...}
    // match %u and make the compiler reject a narrowing conversion.
    std::fprintf(to,
                 "Usage: tsro-gateway [-h | --help | --version]\n"
                 "\n"
                 "Tessaroline %s, the signal-to-service gateway: it receives bus PDUs tunnelled over\n"
                 "UDP/IPv6 and offers their signals as SOME/IP and REST services until SIGTERM or SIGINT.\n"
                 "\n"
                 "Ports:\n"
                 "  tunnel   UDP [%s]:%u, peer [%s]:%u (emulator mode, where %s is an address of this\n"
                 "           host; else [%s]:%u, peer [%s]:%u)\n"
                 "  SOME/IP  UDP [%s]:%u (service discovery) and [%s]:%u (the services)\n"
                 "  REST     HTTP [%s]:%u, or what a settings file names\n"
                 "\n"
                 "Settings files (optional; a missing one leaves the defaults):\n"
                 "  /opt/Tessaroline__KOBU4_Gateway/etc/<service>_conf.json, one per REST service, named\n"
                 "  after it in lower-case words joined by underscores (cruise_control_conf.json, ...):\n"
                 "  {\"address\": \"%s\", \"port\": %u}\n"
                 "\n"
                 "Log: stderr, one line a message.\n"
                 "\n"
                 "Exit codes: 0 stopped in order; 1 the start failed (a port that cannot be bound, a settings\n"
                 "file that cannot be used); 2 an unknown argument.\n",
                 kVersion, emulatorLocal.c_str(), unsigned{asr::tunnel::kLocalPort}, emulatorPeer.c_str(),
                 unsigned{asr::tunnel::kPeerPort}, emulatorLocal.c_str(), targetLocal.c_str(),
                 unsigned{asr::tunnel::kLocalPort}, targetPeer.c_str(), unsigned{asr::tunnel::kPeerPort},
                 someip.unicast_address, unsigned{someip.sd_port}, someip.unicast_address,
                 unsigned{someip.service_port}, teka::Server::kDefaultAddress, unsigned{teka::Server::kDefaultPort},
                 teka::Server::kDefaultAddress, unsigned{teka::Server::kDefaultPort});
}

// Answers -h or --help and --version, refuses any other argument; nothing is started for either.
// The exit code, or nothing when the gateway is to run.
std::optional<int> CommandLine(int argc, char** argv) {
    bool help = false;
    // All arguments are checked before anything is answered, so "--help --bad" prints the error
    // and usage on stderr and returns 2, with nothing on stdout.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument != "--version") {
            std::fprintf(stderr, "tsro-gateway: unknown argument: %s\n\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (argc < 2) return std::nullopt;
    // Help wins when both options are given, in either order.
    if (help) {
        PrintUsage(stdout);
    } else {
        std::printf("Tessaroline %s\n", kVersion);
    }
    return 0;
}

// 10 ms, resumed after a signal so that every pass sleeps the full time.
void SleepOnePass() {
    timespec request{0, 10000000};
    timespec remaining{};
    // nanosleep leaves the unslept time in remaining. If a signal interrupts after 4 ms, the next
    // round sleeps the other 6 ms. Any other error ends the loop instead of repeating it.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Taken before anything else, so the start-up time reported to the monitoring further down
    // covers the whole construction of the services.
    const auto start = std::chrono::steady_clock::now();
    // The condition tests whether there is an exit code, not its value, so the 0 of --help also
    // returns here, before logging or signal handlers are set up.
    if (const auto exitCode = CommandLine(argc, argv)) {
        return *exitCode;
    }
    ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::TSRO_MAIN_LOG_LEVEL, ara::log::LogMode::kRemote,
                          "");
    ara::log::Logger& logger = ara::log::CreateLogger("MAIN", "main");
    // Installed before anything is built, so a stop request during start-up only sets the flag.
    std::signal(SIGTERM, main_helper::sig_handler);
    std::signal(SIGINT, main_helper::sig_handler);

    logger.LogInfo() << "Tessaroline " << kVersion << " is starting up";

    // The two objects created next receive a reference to this client, so it must outlive both.
    // The end of main releases them in that order.
    auto phmClient = main_helper::genVerboseUniquePtr<ara::phm::Phm_client>(logger, "Phm_client", kInstallationName);
    auto supervision = main_helper::genVerboseUniquePtr<ara::phm::SupervisionEntity>(
        logger, "SupervisionEntity", static_cast<ara::phm::Phm_client_interface&>(*phmClient));
    auto healthChannel = main_helper::genVerboseUniquePtr<ara::phm::HealthChannel>(
        logger, "HealthChannel", static_cast<ara::phm::Phm_client_interface&>(*phmClient));

    // These owners are declared outside the try block so that the catch handlers can still release
    // them. They start null with a deleter because the deleter has no default constructor; the
    // later move assignment replaces both. A null owner never calls its deleter, so whatever was
    // not created logs no deletion.
    main_helper::VerboseUniquePtr<ara::exec::ApplicationClient> execClient(nullptr, {logger, "ApplicationClient"});
    main_helper::VerboseUniquePtr<rk::com::runtime::Component_singleton> runtime(nullptr, {logger, "Runtime"});
    main_helper::VerboseUniquePtr<asr::Rte_Adaption> stack(nullptr, {logger, "Rte_Adaption"});
    std::unique_ptr<SignalToServiceMap> map;
    std::unique_ptr<perfect_timing::PeriodicCall> healthCall;
    int loggedSignal = 0;
    int exitCode = 0;
    bool started = false;

    // Releases what the guarded region created, newest first; the stack stops before the map
    // goes, so the receive thread never reaches a released map.
    auto releaseGuarded = [&] {
        if (!started) {
            // Undoing a start that never ran finds things missing, as expected: said at info, so
            // that the cause is the last warning before the error line.
            monitoring_framework::MonitoringFramework::noteStartFailed();
            asr::Rte_Adaption::Rte_Adaption_NoteStartFailed();
        }
        // Each step tests or resets a pointer that may be null, because the exception can come
        // from any point: half-way through the start, from the loop, or from the ordinary
        // shut-down after some owners were already released.
        if (healthCall) {
            healthCall->Stop();
        }
        healthCall.reset();
        // Without a map there is nothing the receive thread could reach through it, so a start
        // that failed before the map was built skips the stop and just deletes the stack.
        if (map && stack) {
            stack->Rte_Adaption_Stop();
        }
        map.reset();
        stack.reset();
        runtime.reset();
        execClient.reset();
    };

    try {
        execClient = main_helper::genVerboseUniquePtr<ara::exec::ApplicationClient>(logger, "ApplicationClient");
        execClient->ReportApplicationState(ara::exec::ApplicationState::kRunning);

        // Created before the stack and the map, and released after both, so the services never
        // outlive the runtime.
        runtime = main_helper::genVerboseUniquePtr<rk::com::runtime::Component_singleton>(logger, "Runtime", false,
                                                                                          std::string());
        logger.LogInfo() << "Tessaroline has started";

        stack = main_helper::genVerboseUniquePtr<asr::Rte_Adaption>(logger, "Rte_Adaption");

        // The map gets the SOME/IP lists as function pointers, which keeps it free of a link
        // dependency on the roster. The REST services follow separately below.
        map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);

        logger.LogInfo() << "Starting to provide TeKa services";
        service_roster::ConstructTekaServices(*map);
        logger.LogInfo() << "All TeKa services are provided";

        monitoring_framework::MonitoringFramework::getInstance().updateStartupTime(start,
                                                                                   std::chrono::steady_clock::now());

        // The callback holds a plain pointer, so the periodic call must be stopped before
        // supervision is released. Both ways out of the try block do this.
        ara::phm::SupervisionEntity* const entity = supervision.get();
        healthCall = std::make_unique<perfect_timing::PeriodicCall>([entity] { entity->CheckpointReached(15, 99); },
                                                                    500, "EventQueueHealthCallback");
        healthCall->Start();
        // From here on an exception counts as a failure of a running gateway, so the release no
        // longer notes a failed start.
        started = true;

        // A stop requested during start-up skips the loop and goes straight to the orderly
        // shut-down.
        if (!main_helper::g_shutdownRequested.load()) {
            // Starting at 50 makes the first round report its checkpoint at once. The counter then
            // returns to 0 and reaches 50 again after 50 sleeps of 10 ms, so the next report comes
            // after at least 500 ms, plus the time the passes themselves take.
            std::uint8_t pass = 50;
            std::uint32_t tick = 0;
            for (;;) {
                if (pass == 50) {
                    supervision->CheckpointReached(15, 98);
                    ++tick;
                    logger.LogVerbose() << "Sent tick" << tick << ". " << std::uint8_t{50} << "*10ms passed.";
                    pass = 0;
                }
                SleepOnePass();
                monitoring_framework::MonitoringFramework::getInstance().updateTimestampsMain(
                    std::chrono::steady_clock::now());
                stack->Rte_Adaption_Main();
                ++pass;
                // Runs before the stop check, so the warning normally appears before the shut-down
                // begins.
                LogReceivedSignal(loggedSignal);
                if (main_helper::g_shutdownRequested.load()) {
                    break;
                }
            }
        }
        // Catches a signal that arrived during start-up or between the last logging and the stop
        // check. One already logged is not repeated.
        LogReceivedSignal(loggedSignal);

        // Stop waits for a running callback, so none touches supervision afterwards. The stack is
        // stopped next, while the map its receive thread calls into still exists.
        healthCall->Stop();
        stack->Rte_Adaption_Stop();
        healthCall.reset();
        map.reset();
        logger.LogInfo() << "Tessaroline " << kVersion << "stopped";
        // Reported once the services are gone, but while the client that carries the report still
        // exists.
        execClient->ReportApplicationState(ara::exec::ApplicationState::kTerminating);
        stack.reset();
        runtime.reset();
        execClient.reset();
    } catch (const std::system_error& e) {
        // This handler must precede the one for std::exception, its base class, which would
        // otherwise catch it. Releasing first puts the error line after all release messages; the
        // exception object stays valid until the handler ends.
        releaseGuarded();
        logger.LogError() << "System Error in Tessaroline:" << e.what();
        exitCode = 1;
    } catch (const std::exception& e) {
        releaseGuarded();
        logger.LogError() << "Exception in Tessaroline:" << e.what();
        exitCode = 1;
    } catch (...) {
        releaseGuarded();
        logger.LogError() << "Failed to start Tessaroline";
        exitCode = 1;
    }

    logger.LogInfo() << "Tessaroline " << kVersion << "leaving main() function now";
    healthChannel.reset();
    supervision.reset();
    phmClient.reset();
    return exitCode;
}
