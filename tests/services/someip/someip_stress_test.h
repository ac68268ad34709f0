// The driver of the SOME/IP stress tests: one service through the real map, receptions of some
// of its PDUs on a receive thread while others time out on the timer worker, and every published
// value checked as it arrives.
#ifndef TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_STRESS_TEST_H
#define TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_STRESS_TEST_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "binding/deserialization.h"
#include "core/signal_to_service_map.h"
#include "rk/com/transport/in_process_client.h"
#include "someip_service_test.h"

namespace someip_service_test {

// Com started and the real map with service `Construct` alone (the process's builder of it), and
// an in-process client of its interface TInterface.
template <typename TInterface, void (SignalToServiceMap::*Construct)()>
class StressMap {
public:
    StressMap() {
        ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kWarn, ara::log::LogMode::kRemote, "");
        StartCom();
        m_Map = std::make_unique<SignalToServiceMap>(SomeIpRoster{&Only, &NoClients});
        m_Client =
            std::make_unique<rk::com::transport::In_process_client>(TInterface::service_id, TInterface::instance_id);
    }

    rk::com::transport::In_process_client& Client() { return *m_Client; }

private:
    static void Only(SignalToServiceMap& map) { (map.*Construct)(); }

    std::unique_ptr<SignalToServiceMap> m_Map;
    std::unique_ptr<rk::com::transport::In_process_client> m_Client;
};

// Receptions against timeouts for `duration`: `receive(pass, elapsed)` runs on a receive thread of
// its own, pass 1, 2, ... with `pause` after each; meanwhile the test thread calls `drain()` every
// 10 ms and once more at the end, so that the notification queues stay short. A fatal failure in
// `drain` ends the run early.
inline void DriveReceptions(std::chrono::milliseconds duration, std::chrono::milliseconds pause,
                            const std::function<void(unsigned pass, std::chrono::milliseconds elapsed)>& receive,
                            const std::function<void()>& drain) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    };
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        for (unsigned pass = 1; !stop; ++pass) {
            receive(pass, elapsed());
            std::this_thread::sleep_for(pause);
        }
    });
    while (elapsed() < duration && !::testing::Test::HasFatalFailure()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    receiver.join();
    if (!::testing::Test::HasFatalFailure()) drain();
}

// Every value waiting on the subscription `events`, decoded as records of TStruct, to
// `check(records)`; a fatal failure ends it.
template <typename TStruct, typename TEvents, typename TCheck>
void ForEachValue(TEvents& events, TCheck&& check) {
    while (auto bytes = events->next(std::chrono::milliseconds(0))) {
        check(rk::com::someip::serialization::deserialize_field_value<TStruct>(*bytes));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// True at the first pass of each `period`: a PDU received only then times out in between.
class OncePer {
public:
    explicit OncePer(std::chrono::milliseconds period) : m_Period(period) {}
    bool operator()(std::chrono::milliseconds elapsed) {
        if (m_Due > elapsed) return false;
        m_Due = elapsed + m_Period;
        return true;
    }

private:
    std::chrono::milliseconds m_Period;
    std::chrono::milliseconds m_Due{0};
};

// Whether `elapsed` falls in the first `on` of each `period`: a PDU received only then times out
// in between.
inline bool InBurst(std::chrono::milliseconds elapsed, std::chrono::milliseconds period, std::chrono::milliseconds on) {
    return elapsed % period < on;
}

}  // namespace someip_service_test

#endif  // TSRO_TESTS_SERVICES_SOMEIP_SOMEIP_STRESS_TEST_H
