// Feeds arbitrary bytes to the Set methods of the SetTest service in-process, through the
// binding and the Set-only fields into the real Com. The low two bits of the first byte pick one
// of the four Set methods, or with bit 2 set one of TopviewSetup's two, the rest is the request
// payload. Every request must be answered: a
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
#include "rk/com/cpp_binding/types.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/topviewsetup/topviewsetup_service.h"
#include "tests/gateway/scripted_com.h"
#include "tests/gateway/settest_service.h"

namespace {

namespace ser = rk::com::someip::serialization;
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
        topview = someip_services::MakeTopviewSetup();
    }
    gateway::ScopedComWriter writer{&CountingWrite};
    std::shared_ptr<SomeIpService<settest_service::Skel>> service;
    rk::com::transport::In_process_client client{tsro_test::settest::SetTest::service_id, settest_service::kInstance};
    std::shared_ptr<SomeIpService<nkt::services::topviewsetup::skeleton::TopviewSetupSkeleton>> topview;
    rk::com::transport::In_process_client topviewClient{nkt::services::topviewsetup::TopviewSetup::service_id,
                                                        "TopviewSetup_ProvidedSomeipServiceInstance"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    if (size == 0) {
        return 0;
    }
    const bool topview = (data[0] & 4U) != 0U;
    const auto method = static_cast<std::uint16_t>(topview ? 2U * (data[0] & 1U) : 1U + (data[0] & 3U));
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    Bytes canonical;
    bool readable = false;
    namespace tv = nkt::services::topviewsetup::datatypes;
    switch (topview ? 10U + method : method) {
        case 10:
            readable = Canonical<tv::DT_cameraConfigurations_struct>(payload, canonical);
            break;
        case 12:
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
        default:
            readable = Canonical<settest_service::Sel>(payload, canonical);
            break;
    }
    const unsigned before = g_writes.load();
    auto reply = (topview ? harness.topviewClient : harness.client).call(method, Bytes(payload.begin(), payload.end()));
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
