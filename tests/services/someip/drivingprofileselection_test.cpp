// DrivingProfileSelection: two fields from PDU 70, each published on its own change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/drivingprofileselection/drivingprofileselection_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;

// Sends PDU 70, which feeds two fields, and uses one subscription per field to check that each is
// compared and published separately. The second reception changes a single signal, so only the
// field that contains it may send an event.
TEST_F(ServiceTest, DrivingProfileSelectionPublishesOnlyTheChangedField) {
    auto sut = someip_services::MakeDrivingProfileSelection();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{70, kNoRxPduId}));
    rk::com::transport::In_process_client client(
        nkt::services::drivingprofileselection::DrivingProfileSelection::service_id,
        nkt::services::drivingprofileselection::DrivingProfileSelection::instance_id);
    auto modesEvents = client.subscribe(0);
    auto noteEvents = client.subscribe(1);
    // Takes the initial value of each subscription, so the next event is the one caused by the
    // reception.
    ASSERT_TRUE(modesEvents->next(2s).has_value());
    ASSERT_TRUE(noteEvents->next(2s).has_value());

    // drivingModes takes the outer bytes (200 and 9), notifications the inner ones (255 and 3).
    std::vector<std::uint8_t> pdu{200, 255, 0x03, 9};  // 660, 661, 662 (4 bits), 663
    Receive(sut, 70, pdu);
    const auto modes = ValueOf(sut->Skeleton().drivingModes);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[0].value), 200u);
    EXPECT_EQ(static_cast<std::uint32_t>(*modes[1].value), 9u);
    const auto notes = ValueOf(sut->Skeleton().notifications);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(*notes[0].value, 255u);
    EXPECT_EQ(*notes[1].value, 3u);
    EXPECT_EQ(modesEvents->next(2s), Bytes(modes));
    EXPECT_EQ(noteEvents->next(2s), Bytes(notes));

    // Only 662 changes, from 3 to 4, which touches the second notifications record.
    pdu[2] = 0x04;
    Receive(sut, 70, pdu);
    EXPECT_TRUE(noteEvents->next(2s).has_value());
    EXPECT_FALSE(modesEvents->next(200ms).has_value()) << "drivingModes unchanged";
}

}  // namespace
