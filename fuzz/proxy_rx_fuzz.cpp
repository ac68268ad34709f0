// Feeds arbitrary payloads to the proxy side of the consumed interfaces: to the shared event
// objects' event_updated (every trace level on, so that the JSON of what was read is built too) and
// to the reply handlers of their Set methods with any return code. The first byte picks the
// target (the second is the return code), the rest is the payload. A value that an event object
// keeps must serialise and read back to the same bytes.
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
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents.h"
#include "tests/binding/consumed_sample.h"

namespace {

namespace cs = tsro::test::consumedsample;
namespace ser = rk::com::someip::serialization;
using Rbec = nkt::services::routebasedenergycontents::RouteBasedEnergyContents;
using Feew = nkt::services::functionenablingexpirationwarning::FunctionEnablingExpirationWarning;

const rk::com::cpp_binding::Service_info kInfo{ox::com::runtime::Service_id(cs::ConsumedSample::service_id),
                                               ox::com::runtime::Instance_id("fuzz")};

ox::com::runtime::Serialized_payload payload_of(std::span<const std::uint8_t> bytes) {
    return ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
}

template <typename E>
void event(std::uint8_t /*code*/, std::span<const std::uint8_t> bytes) {
    using Event = rk::com::cpp_binding::proxy::Event<E>;
    static Event event(E::event_id, kInfo, nullptr);
    const auto before = event.end_index();
    event.event_updated(payload_of(bytes));
    if (event.end_index() == before) return;
    const auto samples = event.samples();
    if (samples.size() > Event::max_samples) std::abort();
    std::vector<std::uint8_t> first;
    try {
        ser::serialize_field_value(first, *samples.back());
    } catch (const std::overflow_error&) {
        return;  // read through a wider length field than its own
    }
    std::vector<std::uint8_t> second;
    ser::serialize_field_value(second, ser::deserialize_field_value<typename E::FieldType::value_type>(first));
    if (first != second) std::abort();
}

template <typename F, typename R>
void reply(std::uint8_t code, std::span<const std::uint8_t> bytes) {
    auto promise = std::make_shared<ox::com::Promise<R>>();
    auto future = promise->get_future();
    rk::com::cpp_binding::proxy::detail::Set_reply_handler<F, R> handler(rk::com::cpp_binding::logger(), promise,
                                                                         kInfo);
    handler(code, payload_of(bytes));
    handler(code, payload_of(bytes));  // a second reply to the same call must not escape either
    if (future.wait_for(std::chrono::milliseconds(0)) != ox::com::Future_status::ready) std::abort();
}

template <typename Field>
constexpr auto set_reply = reply<typename Field::Set, typename Field::FieldType>;

// Picked by the first byte modulo their number.
constexpr void (*kTargets[])(std::uint8_t, std::span<const std::uint8_t>) = {
    event<cs::ConsumedSample::tariffs::Notify>,
    set_reply<cs::ConsumedSample::tariffs>,
    set_reply<cs::ConsumedSample::guards>,
    event<Rbec::destinations::Notify>,
    event<Rbec::rangeOnRouteValues::Notify>,
    event<Rbec::routeBasedResidualEnergyValues::Notify>,
    event<Rbec::rwmStatus::Notify>,
    event<Rbec::targetSocChargings::Notify>,
    event<Feew::expirationWarning::Notify>,
    event<Feew::expirationWarningConfirmation::Notify>,
    set_reply<Feew::expirationWarningConfirmation>,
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
