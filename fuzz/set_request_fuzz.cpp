// Feeds arbitrary bytes to the Set methods of the SetTest, TimemasterSynch and TopviewSetup
// services in-process, through the binding and the Set-only fields into the real Com. The first
// byte modulo 9 picks the method (0-3 SetTest's four; 4-6 TimemasterSynch's atResponse,
// customerTimeOffset, nextDstChange; 7-8 TopviewSetup's cameraConfigurations,
// streamConfigurations), the rest is the request payload. Every request must be answered: a
// payload the reader refuses with the binding's malformed code, an empty reply and no signal
// written; any other with E_OK and the canonical bytes of what was read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <span>
#include <vector>

#include "ara/log/logging.h"
#include "binding/deserialization.h"
#include "binding/serialization.h"
#include "gateway/com_signal_write.h"
#include "interfaces/topviewsetup/topviewsetup_skeleton.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "services/someip/timemastersynch/timemastersynch_service.h"
#include "tests/gateway/scripted_com.h"
#include "tests/gateway/settest_service.h"

namespace {

namespace ser = rk::com::someip::serialization;
namespace tms = nkt::services::timemastersynch;
using Bytes = std::vector<std::uint8_t>;

std::atomic<unsigned> g_writes{0};

std::uint8_t CountingWrite(Com_SignalIdType signalId, const void* data) {
    ++g_writes;
    return Com_SendSignal(signalId, data);
}

// What a correct reply to an accepted request carries: the value as read, serialised again.
template <typename Record>
bool Canonical(std::span<const std::uint8_t> payload, Bytes& out) {
    try {
        ser::serialize_field_value(out, ser::deserialize_field_value<Record>(payload));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct Harness {
    Harness() {
        ara::log::InitLogging("Fuzz", "Set request fuzzing", ara::log::LogLevel::kFatal, ara::log::LogMode::kConsole,
                              "");
        scripted_com::StartComLikeTheDriver();
        service = settest_service::Make();
        timemaster = someip_services::MakeTimemasterSynch();
        topview = someip_services::MakeTopviewSetup();
    }
    gateway::ScopedComWriter writer{&CountingWrite};
    std::shared_ptr<SomeIpService<settest_service::Skel>> service;
    std::shared_ptr<SomeIpService<tms::skeleton::TimemasterSynchSkeleton>> timemaster;
    rk::com::transport::In_process_client client{tsro_test::settest::SetTest::service_id, settest_service::kInstance};
    rk::com::transport::In_process_client timemasterClient{tms::TimemasterSynch::service_id,
                                                           tms::TimemasterSynch::instance_id};
    std::shared_ptr<SomeIpService<nkt::services::topviewsetup::skeleton::TopviewSetupSkeleton>> topview;
    rk::com::transport::In_process_client topviewClient{nkt::services::topviewsetup::TopviewSetup::service_id,
                                                        nkt::services::topviewsetup::TopviewSetup::instance_id};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size == 0) {
        return 0;
    }
    const unsigned selector = data[0] % 9U;
    const bool timemaster = selector >= 4U && selector <= 6U;
    const bool topview = selector >= 7U;
    const auto method = static_cast<std::uint16_t>(topview      ? 2U * (selector - 7U)
                                                   : timemaster ? 1U + (selector - 4U)
                                                                : 1U + selector);
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    Bytes canonical;
    bool readable = false;
    namespace tv = nkt::services::topviewsetup::datatypes;
    switch (topview ? 20U + method : timemaster ? 10U + method : method) {
        case 20:
            readable = Canonical<tv::DT_cameraConfigurations_struct>(payload, canonical);
            break;
        case 22:
            readable = Canonical<tv::DT_streamConfigurations_struct>(payload, canonical);
            break;
        case 1:
            readable = Canonical<settest_service::Offset>(payload, canonical);
            break;
        case 2:
            readable = Canonical<settest_service::Dst>(payload, canonical);
            break;
        case 3:
            readable = Canonical<settest_service::Rsp>(payload, canonical);
            break;
        case 4:
            readable = Canonical<settest_service::Sel>(payload, canonical);
            break;
        case 11:
            readable = Canonical<tms::datatypes::DT_atResponse_struct>(payload, canonical);
            break;
        case 12:
            readable = Canonical<tms::datatypes::DT_customerTimeOffset_struct>(payload, canonical);
            break;
        default:
            readable = Canonical<tms::datatypes::DT_nextDstChange_struct>(payload, canonical);
            break;
    }
    const unsigned before = g_writes.load();
    auto& client = topview ? harness.topviewClient : timemaster ? harness.timemasterClient : harness.client;
    auto reply = client.call(method, Bytes(payload.begin(), payload.end()));
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::abort();  // a request left without an answer
    }
    const auto answer = reply.get();
    const unsigned written = g_writes.load() - before;
    if (readable) {
        if (answer.return_code != rk::com::cpp_binding::kReturnCodeOk || answer.payload != canonical) {
            std::abort();
        }
    } else if (answer.return_code != rk::com::cpp_binding::kReturnCodeMalformedRequest || !answer.payload.empty() ||
               written != 0) {
        std::abort();  // an unreadable payload must change nothing
    }
    return 0;
}
