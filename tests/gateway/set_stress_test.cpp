// Set requests on two Set-only fields from several threads while the stack cycles and a PDU of
// the same service keeps arriving: every transmit I-PDU that a cycle sends holds whole requests
// only. On the SetTest service and on TimemasterSynch (PDU 67).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "classic_stack/Rte_Adaption.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/timemastersynch/timemastersynch_service.h"
#include "tests/gateway/scripted_com.h"
#include "tests/gateway/settest_service.h"
#include "tests/interfaces/settest/settest_bytes.h"
#include "tests/interfaces/settest/settest_skeleton.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace st = tsro_test::settest;
namespace tms = nkt::services::timemastersynch;

// Both services write their time offset into bytes 0..7 of Tx I-PDU 4 and their daylight-saving
// change into bytes 8..15.
struct SetTestRig {
    using Offset = st::datatypes::DT_offset_struct;
    using Dst = st::datatypes::DT_dst_struct;
    static constexpr const char* kInstance = settest_service::kInstance;
    // The PDU that the receiver thread keeps indicating. The service's status field is read from
    // it, so receptions and Set requests meet in the same service object.
    static constexpr PduIdType kRxPdu = 36;  // carries receive signal 241
    static constexpr std::size_t kRxLength = 8;
    static constexpr std::uint16_t kOffsetMethod = 1;
    static constexpr std::uint16_t kDstMethod = 2;
    static std::string Service() { return st::SetTest::service_id; }
    static auto Make() { return settest_service::Make(); }
};
// Carries the same member names as SetTestRig, so the typed test compiles against either. Only the
// values differ: here the offset and dst methods are 2 and 3 instead of 1 and 2, and the received
// PDU is 155 bytes long.
struct TimemasterSynchRig {
    using Offset = tms::datatypes::DT_customerTimeOffset_struct;
    using Dst = tms::datatypes::DT_nextDstChange_struct;
    static constexpr const char* kInstance = tms::TimemasterSynch::instance_id;
    static constexpr PduIdType kRxPdu = 67;
    static constexpr std::size_t kRxLength = 155;
    static constexpr std::uint16_t kOffsetMethod = 2;
    static constexpr std::uint16_t kDstMethod = 3;
    static std::string Service() { return tms::TimemasterSynch::service_id; }
    static auto Make() { return someip_services::MakeTimemasterSynch(); }
};

using settest_bytes::Wire;

// A request whose members all carry v.
template <typename Offset>
Bytes OffsetRequest(std::uint8_t v) {
    Offset r;
    // The key that selects the writers. In the SetTest service, key 1 sends sequenceNr to bytes
    // 0..3 and bySeconds to bytes 4..7, while key 0 would write signal 32, outside the checked
    // I-PDU.
    r.elementId = 1u;
    r.sequenceNr = v;
    r.bySeconds = v;
    return Wire(std::vector<Offset>{r});
}
template <typename Dst>
Bytes DstRequest(std::uint8_t v) {
    Dst r;
    r.elementId = 1u;
    r.year = v;
    r.month = v;
    r.day = v;
    r.hour = v;
    r.minute = v;
    r.second = v;
    // The writer subtracts its offset of -60 and divides by 1, so v = 5 is sent as -55 and arrives
    // as raw 5. With v from 0 to 59 the member stays within the writer's range of -60 to 60.
    r.byMinutes = v - 60;  // raw v
    return Wire(std::vector<Dst>{r});
}

// Whole requests only: each field's members agree with each other.
bool Consistent(const Bytes& pdu) {
    // Both offset signals are four bytes, low byte first. Since v is below 60, equal low bytes and
    // zero second bytes mean that both came from one request.
    const bool offset = pdu[0] == pdu[4] && pdu[1] == 0 && pdu[5] == 0;
    // Bytes 8 and 9 are the year. A request leaves byte 9 at zero; the initial year 4095 is FF 0F,
    // and for that content the loop below is skipped.
    bool dst = pdu[9] == 0 || (pdu[8] == 0xFF && pdu[9] == 0x0F);  // written, or the initial content
    for (std::size_t i = 10; i < 16 && pdu[9] == 0; ++i) dst = dst && pdu[i] == pdu[8];
    return offset && dst;
}

template <typename Rig>
class SetStress : public ::testing::Test {};
using Rigs = ::testing::Types<SetTestRig, TimemasterSynchRig>;
TYPED_TEST_SUITE(SetStress, Rigs);

// Three kinds of thread compete for the stack lock: one cycles and checks I-PDU 4, one delivers
// the received PDU, and four clients send Sets. A request written in two separate lock periods
// could show up as a mixed PDU and be counted in torn.
TYPED_TEST(SetStress, RequestsNeverStraddleAStackCycle) {
    using Rig = TypeParam;
    ara::log::testing::LogCapture quiet(ara::log::LogLevel::kWarn);
    scripted_com::StartComLikeTheDriver();
    auto sut = Rig::Make();
    ASSERT_TRUE(rk::com::transport::In_process_client(Rig::Service(), Rig::kInstance).available());
    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::atomic<int> torn{0};
    std::atomic<int> receptions{0};

    std::thread stack([&] {
        while (!stop) {
            Bytes pdu(16);
            {
                // The lock ends with this block, so the check and the sleep below leave the
                // clients time to write between cycles.
                asr::StackLock const lock;
                Com_MainFunctionTx();
                // What this cycle sent: no write can come between the two calls.
                PduInfoType info{pdu.data(), static_cast<PduLengthType>(pdu.size())};
                (void)Com_TriggerTransmit(4, &info);
            }
            if (!Consistent(pdu)) ++torn;
            ++cycles;
            std::this_thread::sleep_for(200us);
        }
    });
    std::thread receiver([&] {
        std::uint8_t counter = 0;
        while (!stop) {
            // Parentheses matter here: this is kRxLength bytes of the same counter value, which
            // changes with each reception and wraps after 255.
            Bytes bytes(Rig::kRxLength, ++counter);
            PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
            {
                // Held over both calls, so no other holder of the stack lock comes between Com
                // storing the PDU and the service being told of it.
                asr::StackLock const lock;
                Com_RxIndication(Rig::kRxPdu, &info);
                sut->OnPduReceived(Rig::kRxPdu, false);
            }
            ++receptions;
            std::this_thread::sleep_for(300us);
        }
    });

    constexpr int kClients = 4;
    constexpr int kSets = 200;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            rk::com::transport::In_process_client client(Rig::Service(), Rig::kInstance);
            for (int n = 0; n < kSets; ++n) {
                // Spreads the values over 0..59, for example client 1 starts at 200 % 60 = 20. The
                // bound keeps every member in one byte, which Consistent relies on, and byMinutes
                // in range.
                const auto v = static_cast<std::uint8_t>((c * kSets + n) % 60);
                const bool offset = (n % 2) == 0;
                auto reply = offset ? client.call(Rig::kOffsetMethod, OffsetRequest<typename Rig::Offset>(v))
                                    : client.call(Rig::kDstMethod, DstRequest<typename Rig::Dst>(v));
                // The bounded wait turns a lost reply into a missing count instead of a hanging
                // test; get() is called only once the future is ready.
                if (reply.wait_for(10s) == std::future_status::ready && reply.get().return_code == 0) ++answered;
            }
        });
    }
    // The clients are joined before stop is set, so cycles and receptions go on for as long as
    // Sets are being sent. The counters are read only after all threads have ended.
    for (auto& t : clients) t.join();
    stop = true;
    stack.join();
    receiver.join();

    EXPECT_EQ(answered.load(), kClients * kSets);
    EXPECT_EQ(torn.load(), 0) << "a cycle sent part of a request";
    // With too few cycles or receptions, zero torn PDUs would prove nothing, so both threads must
    // have run repeatedly.
    EXPECT_GT(cycles.load(), 10);
    EXPECT_GT(receptions.load(), 10);
    // The receiver thread uses sut without owning it, so the service may go only after that thread
    // has been joined.
    sut.reset();
}

}  // namespace
