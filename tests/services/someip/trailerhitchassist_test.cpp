// TrailerHitchAssist reads Com receive signal 0 (byte 2 of PDU 51): an ordinary signal, read at
// construction and registered like any other. Its field behaviour is tested with TrailerAssist's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/signal_to_service_map.h"
#include "interfaces/trailerhitchassist/trailerhitchassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

void OnlyTrailerHitchAssist(SignalToServiceMap& map) { map.ConstructSomeIPServTrailerHitchAssist(); }

TEST_F(ServiceTest, TrailerHitchAssistSignalZeroIsReadAtConstructionAndDispatchedByTheMap) {
    Bytes_t pdu(8, 0);
    pdu[2] = 9;
    PduInfoType info{pdu.data(), static_cast<PduLengthType>(pdu.size())};
    Com_RxIndication(51, &info);  // before the map exists: only Com keeps it
    const SomeIpRoster roster{&OnlyTrailerHitchAssist, &NoClients};
    auto map = std::make_unique<SignalToServiceMap>(roster);
    rk::com::transport::In_process_client client(nkt::services::trailerhitchassist::TrailerHitchAssist::service_id,
                                                 nkt::services::trailerhitchassist::TrailerHitchAssist::instance_id);
    auto events = client.subscribe(0);
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0}));
    {
        asr::StackLock const stack;
        Com_RxIndication(51, &info);
    }
    // No raw change against the value read at construction, but the member turns valid.
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 9}));
    events.reset();
    map.reset();
}

}  // namespace
