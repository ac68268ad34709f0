// TirednessDetection: offered with one field that no signal feeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/signal_to_service_map.h"
#include "interfaces/tirednessdetection/tirednessdetection_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

// Builds the service in two ways, through a map whose roster holds nothing else and directly from
// its factory, and watches it as an in-process client would. Reads go through method 0 and events
// through subscription 0, and the expected value is the empty array. The tests first take the
// subscriber's initial event, then provoke the service with receptions or timeouts, and last wait
// a short while to show that no second event follows.
void OnlyTirednessDetection(SignalToServiceMap& map) { map.ConstructSomeIPServTirednessDetection(); }

// Through the real map: the service is kept without PDUs, answers Get and gives a subscriber the
// empty value once, and no reception or timeout ever reaches it.
TEST_F(ServiceTest, TirednessDetectionIsOfferedEmptyAndNeverDispatched) {
    ara::log::testing::LogCapture capture;
    const SomeIpRoster roster{&OnlyTirednessDetection, &NoClients};
    auto map = std::make_unique<SignalToServiceMap>(roster);
    // The capture has to exist before the map, because the counted line is logged while the map is
    // being built.
    EXPECT_EQ(capture.Count("AddServiceToMap add first service"), 1u);

    rk::com::transport::In_process_client client(nkt::services::tirednessdetection::TirednessDetection::service_id,
                                                 nkt::services::tirednessdetection::TirednessDetection::instance_id);
    ASSERT_TRUE(client.available()) << "the map keeps the service alive";
    // An empty array on the wire is just its four-byte length, here 0, with no record after it.
    const Bytes_t empty{0, 0, 0, 0};
    for (const Bytes_t& request : {Bytes_t{}, Bytes_t{1, 2, 3}}) {
        auto reply = client.call(0, request);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        const auto r = reply.get();
        EXPECT_EQ(r.return_code, 0u);
        EXPECT_EQ(r.payload, empty) << "the request payload is not read";
    }
    auto events = client.subscribe(0);
    EXPECT_EQ(events->next(2s), empty);

    // A second capture, started only now, keeps the lines of the construction out of the search
    // below.
    ara::log::testing::LogCapture later;
    Bytes_t bytes(64, 0xFF);
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    {
        // The inner block ends the lock's life before the log and the events are checked.
        asr::StackLock const stack;
        Com_RxIndication(45, &info);
    }
    for (const auto& text : later.Texts("S2S")) {
        EXPECT_EQ(text.find("tirednessdetection"), std::string::npos) << text;
    }
    EXPECT_FALSE(events->next(200ms).has_value()) << "the subscriber gets the value once";
}

TEST_F(ServiceTest, TirednessDetectionIgnoresADirectDispatch) {
    auto sut = someip_services::MakeTirednessDetection();
    EXPECT_TRUE(sut->GetRxPdus().empty());
    rk::com::transport::In_process_client client(nkt::services::tirednessdetection::TirednessDetection::service_id,
                                                 nkt::services::tirednessdetection::TirednessDetection::instance_id);
    auto events = client.subscribe(0);
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0}));
    ara::log::testing::LogCapture capture;
    // Three ids, each once as a reception (false) and once as a timeout (true). That makes two log
    // lines per id, hence the counts of 2 below; kNoRxPduId is the one printed as 105.
    for (PduIdType pdu : {PduIdType{0}, PduIdType{45}, kNoRxPduId}) {
        sut->OnPduReceived(pdu, false);
        sut->OnPduReceived(pdu, true);
    }
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  45", "S2S"), 2u);
    EXPECT_EQ(capture.Count("Service has no map entry for PDU:  105", "S2S"), 2u);
    EXPECT_FALSE(events->next(200ms).has_value());
    EXPECT_TRUE(ValueOf(sut->Skeleton().notifications).empty());
}

}  // namespace
