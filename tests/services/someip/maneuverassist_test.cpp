// ManeuverAssist: signal 712 of PDU 84 as the value of one notification record; the other
// receivers of PDU 84 run around it in construction order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/service_roster.h"
#include "core/signal_to_service_map.h"
#include "gateway/com_signal_table.h"
#include "interfaces/maneuverassist/maneuverassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

static_assert(gateway::RxSignal(712).ipdu == 84 && gateway::RxSignal(712).bits == 8);

// PDU 84 (10 bytes): 712 and, to show they are not read, 713.
Bytes_t PaCo(std::uint32_t raw712, std::uint32_t raw713 = 0) {
    Bytes_t pdu(10, 0);
    com_matrix::PutRxSignal(pdu, 712, raw712);
    com_matrix::PutRxSignal(pdu, 713, raw713);
    return pdu;
}

TEST_F(ServiceTest, ManeuverAssistPublishesSignal712WhilePdu84IsReceived) {
    auto sut = someip_services::MakeManeuverAssist();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{84, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::maneuverassist::ManeuverAssist::service_id,
                                                 nkt::services::maneuverassist::ManeuverAssist::instance_id);
    const Bytes_t empty{0, 0, 0, 0};
    auto reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, empty);
    auto events = client.subscribe(0);
    EXPECT_EQ(events->next(2s), empty);
    sut->OnPduReceived(84, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a timeout before the first reception sends nothing";

    Receive(sut, 84, PaCo(0));
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 0}))
        << "raw 0 is published: the member has just become valid";
    Receive(sut, 84, PaCo(7));
    const Bytes_t seven{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 7};
    EXPECT_EQ(events->next(2s), seven);
    Receive(sut, 84, PaCo(7, 0xFF));
    EXPECT_FALSE(events->next(200ms).has_value()) << "only 713 changed";
    Receive(sut, 84, PaCo(255));
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 0xFF}));
    Receive(sut, 84, PaCo(7));
    EXPECT_EQ(events->next(2s), seven);

    sut->OnPduReceived(84, true);
    EXPECT_EQ(events->next(2s), empty);
    sut->OnPduReceived(84, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a second timeout sends nothing";
    Receive(sut, 84, PaCo(7));
    EXPECT_EQ(events->next(2s), seven) << "the reception after a timeout publishes an unchanged value";
    reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, seven);
}

// Through the real map and the process's roster: the four lane and front services take their
// places in the construction order, and a reception of PDU 84 reaches its receivers in that order.
TEST_F(ServiceTest, TheRosterBuildsInOrderAndPdu84ReachesManeuverAssistBeforeBasicNotification) {
    ara::log::testing::LogCapture capture;
    auto map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);
    std::vector<std::string> offered;
    const std::string suffix = "_ProvidedSomeipServiceInstance successfully offered!";
    for (const auto& text : capture.Texts("S2S")) {
        const auto at = text.find(suffix);
        if (at != std::string::npos && text.rfind("SomeIpService ", 0) == 0)
            offered.push_back(text.substr(14, at - 14));
    }
    const auto position = [&offered](const char* name) {
        return std::find(offered.begin(), offered.end(), name) - offered.begin();
    };
    for (const char* name : {"TirednessDetection", "ChassisDynamometerMode", "LaneMarkings", "TrafficSignAssist",
                             "AllWheelDrive", "ManeuverAssist", "BasicNotification"}) {
        ASSERT_LT(position(name), static_cast<std::ptrdiff_t>(offered.size())) << name << " not offered";
    }
    EXPECT_EQ(offered.front(), "TirednessDetection");
    EXPECT_EQ(position("LaneMarkings"), position("ChassisDynamometerMode") + 1);
    EXPECT_EQ(position("TrafficSignAssist") + 1, position("AllWheelDrive"));
    EXPECT_EQ(position("ManeuverAssist"), position("AllWheelDrive") + 1);

    capture.Clear();
    auto bytes = PaCo(3, 1);
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    {
        asr::StackLock const stack;
        Com_RxIndication(84, &info);
    }
    const std::string received = "::OnPduReceived(PduIdType, bool) [with TServ = nkt::services::";
    std::vector<std::string> order;
    for (const auto& text : capture.Texts("S2S")) {
        const auto at = text.find(received);
        if (at != std::string::npos) {
            const auto from = at + received.size();
            order.push_back(text.substr(from, text.find(':', from) - from));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"parkingcoordinator", "maneuverassist", "basicnotification"}));
}

}  // namespace
