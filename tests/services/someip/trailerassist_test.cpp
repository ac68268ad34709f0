// TrailerAssist and TrailerHitchAssist: one record {type 1, value = one raw byte}, present while
// its PDU is alive. The two services differ only in their data, so one typed test runs both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/trailerhitchassist/trailerhitchassist_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "services/someip/trailerassist/trailerassist_service.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;

// Runs one test body against two services that each turn a single raw byte into a one-record
// array. Trailer and Hitch supply the factory, the interface ids, the PDU and the signal, and the
// body reaches them through TypeParam. It sends payloads and timeouts to the service and reads the
// results as events from an in-process client. The steps build on each other: each expected event
// depends on the value and the timeout state that the step before left.
struct Trailer {
    static auto Make() { return someip_services::MakeTrailerAssist(); }
    using Interface = nkt::services::trailerassist::TrailerAssist;
    static constexpr const char* kInstance = Interface::instance_id;
    static constexpr PduIdType kPdu = 52;
    static constexpr Com_SignalIdType kSig = 432;
};
// The 0 in kSig is a real signal id and does not mean that there is no signal.
struct Hitch {
    static auto Make() { return someip_services::MakeTrailerHitchAssist(); }
    using Interface = nkt::services::trailerhitchassist::TrailerHitchAssist;
    static constexpr const char* kInstance = Interface::instance_id;
    static constexpr PduIdType kPdu = 51;
    static constexpr Com_SignalIdType kSig = 0;
};

template <typename S>
class TrailerServiceTest : public ServiceTest {};
using Services = ::testing::Types<Trailer, Hitch>;
// Has to come before the TYPED_TEST that uses the suite, which takes its list of types from here.
TYPED_TEST_SUITE(TrailerServiceTest, Services);

// Array length 16 is the record length field (4) plus 12 bytes of members, two of 6 bytes each.
// Tag 2000 carries type 1 and tag 2001 the raw byte, widened to four bytes.
Bytes_t OneRecord(std::uint8_t value) {
    return {0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 1, 0x20, 1, 0, 0, 0, value};
}

TYPED_TEST(TrailerServiceTest, TheRecordFollowsItsSignalAndItsPdu) {
    using S = TypeParam;
    auto sut = S::Make();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{S::kPdu, kNoRxPduId}));
    rk::com::transport::In_process_client client(S::Interface::service_id, S::kInstance);
    auto events = client.subscribe(0);
    const Bytes_t empty{0, 0, 0, 0};
    EXPECT_EQ(events->next(2s), empty) << "empty before any reception";

    Bytes_t pdu(8, 0);
    // Receive needs this-> because the fixture is a template here, and the compiler does not look
    // into a dependent base class for a plain name.
    this->Receive(sut, S::kPdu, pdu);
    EXPECT_EQ(events->next(2s), OneRecord(0)) << "raw 0 is a value, not an absent one";
    com_matrix::PutRxSignal(pdu, S::kSig, 0x2A);
    this->Receive(sut, S::kPdu, pdu);
    EXPECT_EQ(events->next(2s), OneRecord(0x2A));
    // Another byte of the PDU changes: dispatched, but nothing here changes.
    pdu[S::kSig == 0 ? 0 : 5] ^= 0xFF;
    // The flipped byte is 0 for Hitch and 5 for Trailer, which leaves the signal's own byte at
    // 0x2A. It stays flipped in the later payloads, which still give the same record.
    this->Receive(sut, S::kPdu, pdu);
    EXPECT_FALSE(events->next(200ms).has_value());

    sut->OnPduReceived(S::kPdu, true);
    EXPECT_EQ(events->next(2s), empty);
    sut->OnPduReceived(S::kPdu, true);
    EXPECT_FALSE(events->next(200ms).has_value()) << "a second timeout publishes nothing";
    this->Receive(sut, S::kPdu, pdu);
    EXPECT_EQ(events->next(2s), OneRecord(0x2A)) << "the same byte after a timeout comes back";
    // The top of the byte has to arrive as 00 00 00 FF; a sign-extended value would fill all four
    // bytes with FF.
    com_matrix::PutRxSignal(pdu, S::kSig, 0xFF);
    this->Receive(sut, S::kPdu, pdu);
    EXPECT_EQ(events->next(2s), OneRecord(0xFF));
    EXPECT_EQ(Bytes(ValueOf(sut->Skeleton().notifications)), OneRecord(0xFF));
}

}  // namespace
