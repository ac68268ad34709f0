// Feeds arbitrary payloads to the proxy side of the sample consumed interface: to the shared event
// object's event_updated (every trace level on, so that the JSON of what was read is built too) and
// to the reply handlers of its two Set methods with any return code. The first byte picks the
// target (and the return code's source), the rest is the payload. A value that the event object
// keeps must serialise and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ara/log/sink.h"
#include "binding/proxy.h"
#include "tests/binding/consumed_sample.h"

namespace {

namespace cs = tsro::test::consumedsample;
namespace ser = rk::com::someip::serialization;
using Event = rk::com::cpp_binding::proxy::Event<cs::ConsumedSample::tariffs::Notify>;

const rk::com::cpp_binding::Service_info kInfo{ox::com::runtime::Service_id(cs::ConsumedSample::service_id),
                                               ox::com::runtime::Instance_id("fuzz")};

ox::com::runtime::Serialized_payload payload_of(std::span<const std::uint8_t> bytes) {
    return ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ara::log::detail::AddSink([](const std::string&) {}, true);
        ara::log::detail::SetLevelOverride(ara::log::LogLevel::kVerbose);
        return true;
    }();
    (void)quiet;
    static Event event(0, kInfo, nullptr);
    if (size < 2) return 0;
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    switch (data[0] % 3U) {
        case 0: {
            const auto before = event.end_index();
            event.event_updated(payload_of(bytes));
            if (event.end_index() == before) break;
            const auto samples = event.samples();
            if (samples.size() > Event::max_samples) std::abort();
            std::vector<std::uint8_t> first;
            try {
                ser::serialize_field_value(first, *samples.back());
            } catch (const std::overflow_error&) {
                break;  // read through a wider length field than its own
            }
            std::vector<std::uint8_t> second;
            ser::serialize_field_value(second, ser::deserialize_field_value<cs::datatypes::DT_tariffs_struct>(first));
            if (first != second) std::abort();
            break;
        }
        case 1:
            reply<cs::ConsumedSample::tariffs::Set, cs::ConsumedSample::tariffs::FieldType>(data[1], bytes);
            break;
        default:
            reply<cs::ConsumedSample::guards::Set, cs::ConsumedSample::guards::FieldType>(data[1], bytes);
            break;
    }
    return 0;
}
