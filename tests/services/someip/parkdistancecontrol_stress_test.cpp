// ParkDistanceControl through the real map: notifications is fed by PDUs 56 and 57, so a reception
// of 56 on the receive thread meets a timeout of 57 on the timer worker. Every published value
// holds 57's two records together or neither, always in type order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "binding/deserialization.h"
#include "classic_stack/Com.h"
#include "core/signal_to_service_map.h"
#include "interfaces/parkdistancecontrol/parkdistancecontrol_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using someip_service_test::ReceiveUnderStackMutex;
using someip_service_test::StartCom;
using Note = nkt::services::parkdistancecontrol::datatypes::DT_notifications_struct;

void OnlyParkDistanceControl(SignalToServiceMap& map) { map.ConstructSomeIPServParkDistanceControl(); }

TEST(ParkDistanceControlStress, Pdu56ArrivesWhilePdu57TimesOut) {
    ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kWarn, ara::log::LogMode::kRemote, "");
    StartCom();
    const SomeIpRoster roster{&OnlyParkDistanceControl, &someip_service_test::NoClients};
    auto map = std::make_unique<SignalToServiceMap>(roster);
    rk::com::transport::In_process_client client(nkt::services::parkdistancecontrol::ParkDistanceControl::service_id,
                                                 nkt::services::parkdistancecontrol::ParkDistanceControl::instance_id);
    auto events = client.subscribe(1);  // notifications

    std::vector<std::uint8_t> p57(8, 0);
    com_matrix::PutRxSignal(p57, 524, 5);
    com_matrix::PutRxSignal(p57, 537, 6);
    // PDU 57 (2500 ms) twice, left to time out; PDU 56 all the time with a new value.
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t value = 0;
    auto last57 = start - 1h;
    while (std::chrono::steady_clock::now() - start < 6s) {
        if (std::chrono::steady_clock::now() - last57 > 2800ms) {
            ReceiveUnderStackMutex(57, p57);
            last57 = std::chrono::steady_clock::now();
        }
        std::vector<std::uint8_t> p56(8, 0);
        com_matrix::PutRxSignal(p56, 519, value++ % 16u);
        ReceiveUnderStackMutex(56, p56);
        std::this_thread::sleep_for(1ms);
    }

    std::size_t with57 = 0;
    std::size_t without57 = 0;
    while (auto bytes = events->next(0ms)) {
        const auto records = rk::com::someip::serialization::deserialize_field_value<Note>(*bytes);
        std::vector<std::uint32_t> types;
        for (const auto& r : records) types.push_back(static_cast<std::uint32_t>(*r.type));
        const bool whole = types == std::vector<std::uint32_t>{1, 2, 3} || types == std::vector<std::uint32_t>{2, 3};
        const bool none = types.empty() || types == std::vector<std::uint32_t>{1};
        ASSERT_TRUE(whole || none) << types.size() << " records";
        (whole ? with57 : without57) += 1;
    }
    events.reset();
    map.reset();
    EXPECT_GT(with57, 0u);
    EXPECT_GT(without57, 1u) << "PDU 57 timed out while PDU 56 arrived";
}

}  // namespace
