// BasicNotification through the real map: powertrainNotifications is fed by PDUs 34, 39 and 43,
// so a reception of 39 on the receive thread meets a timeout of 43 on the timer worker. Every
// published value holds 43's three records together or none of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/basicnotification/basicnotification_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_stress_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace bn = nkt::services::basicnotification;
using Power = bn::datatypes::DT_powertrainNotifications_struct;

TEST(BasicNotificationStress, ARecordSetOfOnePduIsPublishedWholeWhileAnotherPduArrives) {
    StressMap<bn::BasicNotification, &SignalToServiceMap::ConstructSomeIPServBasicNotification> run;
    auto events = run.Client().subscribe(13);  // powertrainNotifications

    const auto wba = PduOf(8, {{324, 1}, {325, 5}, {323, 6}});
    std::size_t withWba = 0;
    std::size_t withoutWba = 0;
    // PDU 43 (800 ms) now and then, left to time out; PDU 39 all the time with a new value.
    OncePer wbaDue(1100ms);
    DriveReceptions(
        3s, 1ms,
        [&](unsigned pass, std::chrono::milliseconds elapsed) {
            if (wbaDue(elapsed)) ReceiveUnderStackMutex(43, wba);
            ReceiveUnderStackMutex(39, PduOf(32, {{287, pass % 16u}}));
        },
        [&] {
            ForEachValue<Power>(events, [&](const std::vector<Power>& records) {
                std::size_t fromWba = 0;
                for (const auto& r : records) {
                    const auto type = static_cast<std::uint32_t>(*r.type);
                    fromWba += (type >= 3 && type <= 5) ? 1u : 0u;
                }
                ASSERT_TRUE(fromWba == 0 || fromWba == 3) << fromWba << " of PDU 43's records";
                (fromWba == 3 ? withWba : withoutWba) += 1;
            });
        });
    events.reset();
    EXPECT_GT(withWba, 0u);
    EXPECT_GT(withoutWba, 1u) << "PDU 43 timed out while PDU 39 arrived";
}

}  // namespace
