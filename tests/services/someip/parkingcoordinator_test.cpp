// ParkingCoordinator: the nine signals 713-721 of PDU 84 into nine notification records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/parkingcoordinator/parkingcoordinator_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Hex = std::vector<std::uint8_t>;

// Signal 712 + k carries values[k - 1]; 712 itself (another service's) carries raw712.
Hex PaCo1(const std::vector<std::uint32_t>& values, std::uint32_t raw712 = 0) {
    // The values vector must hold at least nine entries, because the loop reads values[0] to
    // values[8] without a check.
    Hex pdu(10, 0);
    com_matrix::PutRxSignal(pdu, 712, raw712);
    for (unsigned k = 1; k <= 9; ++k)
        com_matrix::PutRxSignal(pdu, static_cast<Com_SignalIdType>(712 + k), values[k - 1]);
    return pdu;
}

// Shows that the nine records act as one unit: one reception brings them, one changed signal
// republishes them and one timeout removes them.
TEST_F(ServiceTest, ParkingCoordinatorPublishesItsNineRecordsTogether) {
    auto sut = someip_services::MakeParkingCoordinator();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{84, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::parkingcoordinator::ParkingCoordinator::service_id,
                                                 nkt::services::parkingcoordinator::ParkingCoordinator::instance_id);
    ASSERT_TRUE(client.available());
    auto events = client.subscribe(0);
    const Hex empty{0, 0, 0, 0};
    EXPECT_EQ(events->next(2s), empty);

    // The two nonzero entries reach signals 715 and 721, so records 3 and 9 show whether a record
    // reads the wrong signal.
    std::vector<std::uint32_t> values{0, 0, 42, 0, 0, 0, 0, 0, 255};
    Receive(sut, 84, PaCo1(values));
    auto v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 9u) << "all nine, although every raw value is the one read at construction or 0";
    // Record k has type k and reads signal 712 + k. For k = 3 that is signal 715 with the value
    // 42.
    for (unsigned k = 1; k <= 9; ++k) {
        EXPECT_EQ(static_cast<std::uint32_t>(*v[k - 1].type), k);
        ASSERT_TRUE(v[k - 1].value.has_value());
        EXPECT_EQ(*v[k - 1].value, values[k - 1]) << "element " << k;
    }
    const auto bytes = events->next(2s);
    ASSERT_TRUE(bytes.has_value());
    // Nine records of 16 bytes are 144, and the array length field adds 4.
    ASSERT_EQ(bytes->size(), 148u);
    EXPECT_EQ((Hex(bytes->begin(), bytes->begin() + 4)), (Hex{0, 0, 0, 144}));
    // The third record starts after the array length and two records, at 4 + 2 * 16 = 36, and ends
    // at 52.
    EXPECT_EQ((Hex(bytes->begin() + 36, bytes->begin() + 52)),
              (Hex{0, 0, 0, 0x0C, 0x20, 0x00, 0, 0, 0, 3, 0x20, 0x01, 0, 0, 0, 0x2A}))
        << "the third record is {3, 42}";

    // Raw 7 goes into signal 712, which shares the PDU but feeds no record here, so the payload
    // changes without a publication.
    Receive(sut, 84, PaCo1(values, 7));
    EXPECT_FALSE(events->next(200ms).has_value()) << "only signal 712 changed";
    // Index 5 is signal 718, the source of record 6. Signal 712 goes back to 0 in the same
    // payload, which plays no part in the result.
    values[5] = 1;
    Receive(sut, 84, PaCo1(values));
    v = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(v.size(), 9u) << "one change republishes all nine";
    EXPECT_EQ(*v[5].value, 1u);
    EXPECT_EQ(events->next(2s), Bytes(v));

    sut->OnPduReceived(84, true);
    EXPECT_EQ(events->next(2s), empty);
    // The field is already empty after the first timeout, so a second one has nothing to publish.
    sut->OnPduReceived(84, true);
    EXPECT_FALSE(events->next(200ms).has_value());
    // Only the reception is reported, with no new payload. The values from before the timeout must
    // come back byte for byte.
    sut->OnPduReceived(84, false);
    EXPECT_EQ(events->next(2s), Bytes(v)) << "the reception after a timeout publishes unchanged values";
}

}  // namespace
