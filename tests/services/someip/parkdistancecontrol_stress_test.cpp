// ParkDistanceControl through the real map: notifications is fed by PDUs 56 and 57, so a reception
// of 56 on the receive thread meets a timeout of 57 on the timer worker. Every published value
// holds 57's two records together or neither, always in type order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/parkdistancecontrol/parkdistancecontrol_skeleton.h"
#include "services/someip/someip_services.h"
#include "someip_stress_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
namespace pdc = nkt::services::parkdistancecontrol;
using Note = pdc::datatypes::DT_notifications_struct;

TEST(ParkDistanceControlStress, Pdu56ArrivesWhilePdu57TimesOut) {
    StressMap<pdc::ParkDistanceControl, &SignalToServiceMap::ConstructSomeIPServParkDistanceControl> run;
    auto events = run.Client().subscribe(1);  // notifications

    const auto p57 = PduOf(8, {{524, 5}, {537, 6}});
    std::size_t with57 = 0;
    std::size_t without57 = 0;
    // PDU 57 (2500 ms) twice, left to time out; PDU 56 all the time with a new value.
    OncePer p57Due(2800ms);
    DriveReceptions(
        6s, 1ms,
        [&](unsigned pass, std::chrono::milliseconds elapsed) {
            if (p57Due(elapsed)) ReceiveUnderStackMutex(57, p57);
            ReceiveUnderStackMutex(56, PduOf(8, {{519, pass % 16u}}));
        },
        [&] {
            ForEachValue<Note>(events, [&](const std::vector<Note>& records) {
                std::vector<std::uint32_t> types;
                for (const auto& r : records) types.push_back(static_cast<std::uint32_t>(*r.type));
                const bool whole =
                    types == std::vector<std::uint32_t>{1, 2, 3} || types == std::vector<std::uint32_t>{2, 3};
                const bool none = types.empty() || types == std::vector<std::uint32_t>{1};
                ASSERT_TRUE(whole || none) << types.size() << " records";
                (whole ? with57 : without57) += 1;
            });
        });
    events.reset();
    EXPECT_GT(with57, 0u);
    EXPECT_GT(without57, 1u) << "PDU 57 timed out while PDU 56 arrived";
}

}  // namespace
