// ManeuverAssist: signal 712 of PDU 84 as the value of one notification record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Checks that one 8-bit signal of PDU 84 becomes the value of a single notification record. PaCo
// builds the payload, Receive passes it to the service, and an in-process client sees the result
// as field events and getter replies. The expected bytes are written out in full. The steps depend
// on their order, because an event is expected only when the value or its validity changes
// compared with the step before.
static_assert(gateway::RxSignal(712).ipdu == 84 && gateway::RxSignal(712).bits == 8);

// PDU 84 (10 bytes): 712 and, to show they are not read, 713.
Bytes_t PaCo(std::uint32_t raw712, std::uint32_t raw713 = 0) {
    // The zeroed payload leaves everything but 712 and 713 constant between calls, so a test step
    // changes one of these two and nothing else.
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
    // The getter answers before any reception too, with the empty array.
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
    // Array length 16 is the 4-byte record length plus 12 bytes of members: id 0 with the constant
    // 1, then id 1 with the raw value.
    const Bytes_t seven{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 7};
    EXPECT_EQ(events->next(2s), seven);
    Receive(sut, 84, PaCo(7, 0xFF));
    EXPECT_FALSE(events->next(200ms).has_value()) << "only 713 changed";
    // 255 is the all-ones code of 8 bits; it gets no special treatment and goes out as the number
    // 0xFF.
    Receive(sut, 84, PaCo(255));
    EXPECT_EQ(events->next(2s), (Bytes_t{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, 0xFF}));
    // Going back to 7 sets the value that the reception after the timeout repeats.
    Receive(sut, 84, PaCo(7));
    EXPECT_EQ(events->next(2s), seven);

    sut->OnPduReceived(84, true);
    EXPECT_EQ(events->next(2s), empty);
    sut->OnPduReceived(84, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a second timeout sends nothing";
    Receive(sut, 84, PaCo(7));
    EXPECT_EQ(events->next(2s), seven) << "the reception after a timeout publishes an unchanged value";
    // The getter has to agree with the last event, so a late caller sees the same record as a
    // subscriber.
    reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().payload, seven);
}

}  // namespace
