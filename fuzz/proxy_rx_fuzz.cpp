// Feeds arbitrary payloads to the proxy side of the consumed interfaces (the hand-written sample
// and the catalogue's): to the shared event objects' event_updated (every trace level on, so that
// the JSON of what was read is built too) and to the reply handlers of the Set methods with any
// return code. The first byte picks the target (its index in kTargets, modulo their number), the
// second is the return code, the rest is the payload. A value that an event object keeps must
// serialise and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ara/log/sink.h"
#include "binding/proxy.h"
#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents.h"
#include "interfaces/smartchargingtariff/smartchargingtariff.h"
#include "tests/binding/consumed_sample.h"

namespace {

namespace ser = rk::com::someip::serialization;
using Sample = tsro::test::consumedsample::ConsumedSample;
using Cmes = nkt::services::chargingmanagementextendedsync::ChargingManagementExtendedSync;
using Ota = nkt::services::overtheairdiagnostic::OverTheAirDiagnostic;
using Sct = nkt::services::smartchargingtariff::SmartChargingTariff;
using Rbec = nkt::services::routebasedenergycontents::RouteBasedEnergyContents;
using Feew = nkt::services::functionenablingexpirationwarning::FunctionEnablingExpirationWarning;

template <typename Svc>
rk::com::cpp_binding::Service_info info() {
    return {ox::com::runtime::Service_id(Svc::service_id), ox::com::runtime::Instance_id("fuzz")};
}

ox::com::runtime::Serialized_payload payload_of(std::span<const std::uint8_t> bytes) {
    return ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

// The event object of E lives for the run, so that its queue fills and wraps.
template <typename Svc, typename E>
void event(std::uint8_t, std::span<const std::uint8_t> bytes) {
    using Event = rk::com::cpp_binding::proxy::Event<E>;
    static Event object(E::event_id, info<Svc>(), nullptr);
    const auto before = object.end_index();
    object.event_updated(payload_of(bytes));
    if (object.end_index() == before) return;
    const auto samples = object.samples();
    if (samples.size() > Event::max_samples) std::abort();
    std::vector<std::uint8_t> first;
    try {
        ser::serialize_field_value(first, *samples.back());
    } catch (const std::overflow_error&) {
        return;  // read through a wider length field than its own
    }
    std::vector<std::uint8_t> second;
    ser::serialize_field_value(second, ser::deserialize_field_value<typename Event::Record>(first));
    if (first != second) std::abort();
}

template <typename Svc, typename F>
void reply(std::uint8_t code, std::span<const std::uint8_t> bytes) {
    using R = typename F::FieldType;
    auto promise = std::make_shared<ox::com::Promise<R>>();
    auto future = promise->get_future();
    rk::com::cpp_binding::proxy::detail::Set_reply_handler<typename F::Set, R> handler(rk::com::cpp_binding::logger(),
                                                                                       promise, info<Svc>());
    handler(code, payload_of(bytes));
    handler(code, payload_of(bytes));  // a second reply to the same call must not escape either
    if (future.wait_for(std::chrono::milliseconds(0)) != ox::com::Future_status::ready) std::abort();
}

using Target = void (*)(std::uint8_t, std::span<const std::uint8_t>);
// New targets go at the end, so that the seeds keep their first byte.
constexpr Target kTargets[] = {
    event<Sample, Sample::tariffs::Notify>,
    reply<Sample, Sample::tariffs>,
    reply<Sample, Sample::guards>,
    event<Cmes, Cmes::activeChargingProfiles::Notify>,  // 3
    event<Cmes, Cmes::chargeModes::Notify>,
    event<Cmes, Cmes::estimatedTimesAndInfos::Notify>,
    event<Cmes, Cmes::nextChargingTimers::Notify>,
    event<Cmes, Cmes::preferredChargingTimes::Notify>,
    reply<Cmes, Cmes::chargeModes>,  // 8
    reply<Cmes, Cmes::estimatedTimesAndInfos>,
    event<Ota, Ota::functionStates::Notify>,  // 10
    event<Ota, Ota::otaFunctionConditions::Notify>,
    reply<Ota, Ota::oruGuardStates>,
    event<Sct, Sct::tariffDatas::Notify>,     // 13
    event<Rbec, Rbec::destinations::Notify>,  // 14
    event<Rbec, Rbec::rangeOnRouteValues::Notify>,
    event<Rbec, Rbec::routeBasedResidualEnergyValues::Notify>,
    event<Rbec, Rbec::rwmStatus::Notify>,
    event<Rbec, Rbec::targetSocChargings::Notify>,
    event<Feew, Feew::expirationWarning::Notify>,  // 19
    event<Feew, Feew::expirationWarningConfirmation::Notify>,
    reply<Feew, Feew::expirationWarningConfirmation>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ara::log::detail::AddSink([](const std::string&) {}, true);
        ara::log::detail::SetLevelOverride(ara::log::LogLevel::kVerbose);
        return true;
    }();
    (void)quiet;
    if (size < 2) return 0;
    kTargets[data[0] % std::size(kTargets)](data[1], std::span<const std::uint8_t>(data + 2, size - 2));
    return 0;
}
