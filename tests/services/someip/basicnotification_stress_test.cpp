// BasicNotification through the real map: powertrainNotifications is fed by PDUs 34, 39 and 43,
// so a reception of 39 on the receive thread meets a timeout of 43 on the timer worker. Every
// published value holds 43's three records together or none of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "binding/deserialization.h"
#include "classic_stack/Com.h"
#include "core/signal_to_service_map.h"
#include "interfaces/basicnotification/basicnotification_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using someip_service_test::ReceiveUnderStackMutex;
using someip_service_test::StartCom;
using Power = nkt::services::basicnotification::datatypes::DT_powertrainNotifications_struct;

void OnlyBasicNotification(SignalToServiceMap& map) { map.ConstructSomeIPServBasicNotification(); }

TEST(BasicNotificationStress, ARecordSetOfOnePduIsPublishedWholeWhileAnotherPduArrives) {
    ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kWarn, ara::log::LogMode::kRemote, "");
    StartCom();
    const SomeIpRoster roster{&OnlyBasicNotification, &someip_service_test::NoClients};
    auto map = std::make_unique<SignalToServiceMap>(roster);
    rk::com::transport::In_process_client client(nkt::services::basicnotification::BasicNotification::service_id,
                                                 nkt::services::basicnotification::BasicNotification::instance_id);
    auto events = client.subscribe(13);  // powertrainNotifications

    std::vector<std::uint8_t> wba(8, 0);
    com_matrix::PutRxSignal(wba, 324, 1);
    com_matrix::PutRxSignal(wba, 325, 5);
    com_matrix::PutRxSignal(wba, 323, 6);
    // PDU 43 (800 ms) now and then, left to time out; PDU 39 all the time with a new value.
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t value = 0;
    auto lastWba = start - 1h;
    while (std::chrono::steady_clock::now() - start < 3s) {
        if (std::chrono::steady_clock::now() - lastWba > 1100ms) {
            ReceiveUnderStackMutex(43, wba);
            lastWba = std::chrono::steady_clock::now();
        }
        std::vector<std::uint8_t> motor(32, 0);
        com_matrix::PutRxSignal(motor, 287, value++ % 16u);
        ReceiveUnderStackMutex(39, motor);
        std::this_thread::sleep_for(1ms);
    }

    std::size_t withWba = 0;
    std::size_t withoutWba = 0;
    while (auto bytes = events->next(0ms)) {
        const auto records = rk::com::someip::serialization::deserialize_field_value<Power>(*bytes);
        std::size_t fromWba = 0;
        for (const auto& r : records) {
            const auto type = static_cast<std::uint32_t>(*r.type);
            fromWba += (type >= 3 && type <= 5) ? 1u : 0u;
        }
        ASSERT_TRUE(fromWba == 0 || fromWba == 3) << fromWba << " of PDU 43's records";
        (fromWba == 3 ? withWba : withoutWba) += 1;
    }
    events.reset();
    map.reset();
    EXPECT_GT(withWba, 0u);
    EXPECT_GT(withoutWba, 1u) << "PDU 43 timed out while PDU 39 arrived";
}

}  // namespace
