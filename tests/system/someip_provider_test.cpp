// Consumed SOME/IP services across processes: this test process finds the services that
// tsro-someip-provider offers, with the generated proxy classes over UDP, receives their values as
// records, sets fields and follows the provider's offers as they are withdrawn, offered again,
// stopped and lost to a kill. The tests run in order on one provider run, which Wireshark's
// dissectors decode at the end.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ara/log/logging.h"
#include "gateway_process.h"
#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync_proxy.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic_proxy.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"
#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"
#include "rk/com/exceptions.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_client_transport.h"
#include "someip_capture.h"
#include "tests/binding/proxy_test_support.h"
#include "tests/common/temp_folder.h"
#include "tools/known_fields.h"
#include "tools/pdu_tunnel.h"

namespace {

using namespace std::chrono_literals;
using ox::com::Future_status;
using proxy_test::Basic_search;
using proxy_test::Bytes;
using proxy_test::Calls;
using proxy_test::Eventually;
using system_test::GatewayProcess;
namespace cmes = nkt::services::chargingmanagementextendedsync;
namespace feew = nkt::services::functionenablingexpirationwarning;
namespace ota = nkt::services::overtheairdiagnostic;
namespace rbec = nkt::services::routebasedenergycontents;
namespace sct = nkt::services::smartchargingtariff;

using Rbec = rbec::proxy::RouteBasedEnergyContentsProxy;
using Feew = feew::proxy::FunctionEnablingExpirationWarningProxy;
using Cmes = cmes::proxy::ChargingManagementExtendedSyncProxy;
using Ota = ota::proxy::OverTheAirDiagnosticProxy;
using Sct = sct::proxy::SmartChargingTariffProxy;

// The values the provider starts with: hex (the wire form, one of them malformed) or JSON keyed by
// data id.
struct Value {
    const char* service;
    const char* field;
    const char* text;
};
const Value kValues[] = {
    // One record, type 1 and value 300.
    {"RouteBasedEnergyContents", "rangeOnRouteValues", "00 00 00 10 00 00 00 0C 20 00 00 00 00 01 20 01 00 00 01 2C"},
    {"RouteBasedEnergyContents", "destinations", R"([{"0":1,"1":2,"2":1500,"3":600,"4":150,"5":42},{"0":2}])"},
    {"RouteBasedEnergyContents", "routeBasedResidualEnergyValues", R"([{"0":1,"1":12.5},{"0":2,"1":-1.25}])"},
    {"RouteBasedEnergyContents", "rwmStatus", R"([{"0":1,"1":7,"2":3,"3":true,"4":false}])"},
    {"RouteBasedEnergyContents", "targetSocChargings", R"([{"0":1,"1":80},{"0":2,"1":255}])"},
    {"FunctionEnablingExpirationWarning", "expirationWarning", R"([{"0":1,"1":1}])"},
    {"SmartChargingTariff", "tariffDatas",
     R"([{"0":1,"1":0,"2":3600,"3":978,"5":[900,2700],"13":[-1,2],"14":"tariff","16":""}])"},
    {"ChargingManagementExtendedSync", "activeChargingProfiles", R"([{"0":1,"1":true,"3":80,"6":2,"16":false}])"},
    {"OverTheAirDiagnostic", "functionStates", R"([{"0":4,"1":1,"2":0,"3":4294967295,"4":65535}])"},
    {"OverTheAirDiagnostic", "otaFunctionConditions", "00 00 00 08 00 00 00"},  // array past the end
};
const char* const kMalformed = "otaFunctionConditions";
// The provider's default ports.
constexpr std::uint16_t kSdPort = 30491;
constexpr std::uint16_t kServicePort = 30502;

std::string id_text(const char* shortName) {
    for (const auto& s : rk::com::someip::consumed_services()) {
        if (s.service_id_text.ends_with(std::string("::") + shortName)) return std::string(s.service_id_text);
    }
    return {};
}

// The bytes a value line stands for.
Bytes bytes_of(const Value& v) {
    if (v.text[0] != '[') return *tsro::tools::ParseHex(v.text);
    return tsro::tools::known_field(id_text(v.service), v.field)->encode(v.text);
}

// A subscribed field's newest value, serialised again, and its handler calls.
class Watch {
public:
    virtual ~Watch() = default;
    std::optional<Bytes> last() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Last;
    }
    Calls calls;

protected:
    mutable std::mutex m_Mutex;
    std::optional<Bytes> m_Last;  // guarded by m_Mutex
};

template <typename F>
class Field_watch final : public Watch {
public:
    explicit Field_watch(F& field) : m_Field(field) {
        m_Field.set_receive_handler([this] {
            m_Field.update({});
            const auto samples = m_Field.get_cached_samples();
            if (!samples.empty()) {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Last = proxy_test::serialized(*samples.back());
            }
            calls.add();
        });
        m_Field.subscribe(1, 1);
    }
    ~Field_watch() override { m_Field.unsubscribe(); }

private:
    F& m_Field;
};

// One service: its search, and once found its proxy and the watches of its notified fields.
class Service_base {
public:
    virtual ~Service_base() = default;
    // Waits for the next answer of the search and whether it lists an instance.
    virtual std::optional<bool> next_found(std::chrono::milliseconds limit) = 0;
    virtual Watch& watched(const std::string& field) = 0;
};

template <typename P>
class Consumed final : public Service_base {
public:
    std::optional<bool> next_found(std::chrono::milliseconds limit) override {
        const auto n = m_Seen + 1;
        if (!Eventually([&] { return search.answers() >= n; }, limit)) return std::nullopt;
        m_Seen = n;
        return !search.answer(n).empty();
    }
    // The proxy of the first instance found.
    P& proxy() {
        if (!m_Proxy) {
            std::vector<typename P::HandleType> found;
            for (std::size_t n = 1; found.empty() && n <= search.answers() + 1; ++n) found = search.answer(n, 10s);
            m_Seen = search.answers();
            m_Proxy = std::make_unique<P>(found.at(0));
        }
        return *m_Proxy;
    }
    template <typename F>
    Watch& watch(const std::string& name, F& field) {
        auto w = std::make_unique<Field_watch<F>>(field);
        auto& ref = *w;
        watches.emplace_back(name, std::move(w));
        return ref;
    }
    Watch& watched(const std::string& name) override {
        for (auto& [n, w] : watches) {
            if (n == name) return *w;
        }
        throw std::logic_error("not watched: " + name);
    }
    ~Consumed() override {
        watches.clear();
        m_Proxy.reset();
    }

    Basic_search<P> search;
    std::vector<std::pair<std::string, std::unique_ptr<Watch>>> watches;

private:
    std::unique_ptr<P> m_Proxy;
    std::size_t m_Seen{0};
};

class SomeipProvider : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signal(SIGPIPE, SIG_IGN);  // a provider that died fails the test, not the test process
        ara::log::InitLogging("Tsro", "provider test", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
        capture = std::make_unique<system_test::Someip_capture>(kSdPort, std::vector<std::uint16_t>{kServicePort});
        const test_common::TempFolder folder("tsro-provider");
        std::string values = "# the values of the cross-process test\n";
        for (const auto& v : kValues) values += std::string(v.service) + ' ' + v.field + ' ' + v.text + '\n';
        const std::string file = folder.Write("values.txt", values);
        // A long TTL, so that an empty list within it comes from a StopOffer.
        provider = std::make_unique<GatewayProcess>(
            TSRO_SOMEIP_PROVIDER_PATH, std::vector<std::string>{"--values", file, "--stdin", "--ttl", "10"}, true);
        ASSERT_TRUE(provider->WaitForLine("offered", 10s));
        rk::com::transport::Someip_client_settings settings;  // the provider's default ports
        transport = std::make_unique<rk::com::transport::Someip_client_transport>(
            rk::com::runtime::Component_singleton::get_service_finder(), settings,
            rk::com::someip::consumed_services());
        ASSERT_TRUE(transport->start());
        // Every consumed service of the catalogue is asked for once, those without a proxy below
        // included, so that the run's capture holds an offer of each.
        {
            rk::com::transport::Someip_client finder("::1", kSdPort);
            for (const auto& s : rk::com::someip::consumed_services()) {
                ASSERT_TRUE(finder.find(s.service_id, rk::com::someip::any_instance, 10s)) << s.service_id_text;
            }
        }
        rbec = std::make_unique<Consumed<Rbec>>();
        feew = std::make_unique<Consumed<Feew>>();
        cmes = std::make_unique<Consumed<Cmes>>();
        ota = std::make_unique<Consumed<Ota>>();
        sct = std::make_unique<Consumed<Sct>>();
        auto& r = rbec->proxy();
        rbec->watch("destinations", r.destinations);
        rbec->watch("rangeOnRouteValues", r.rangeOnRouteValues);
        rbec->watch("routeBasedResidualEnergyValues", r.routeBasedResidualEnergyValues);
        rbec->watch("rwmStatus", r.rwmStatus);
        rbec->watch("targetSocChargings", r.targetSocChargings);
        feew->watch("expirationWarning", feew->proxy().expirationWarning);
        sct->watch("tariffDatas", sct->proxy().tariffDatas);
        cmes->watch("activeChargingProfiles", cmes->proxy().activeChargingProfiles);
        ota->watch("functionStates", ota->proxy().functionStates);
        ota->watch(kMalformed, ota->proxy().otaFunctionConditions);
    }
    static void TearDownTestSuite() {
        sct.reset();
        ota.reset();
        cmes.reset();
        feew.reset();
        rbec.reset();
        transport.reset();
        provider.reset();
        capture.reset();
    }
    static std::vector<Service_base*> services() { return {rbec.get(), feew.get(), cmes.get(), ota.get(), sct.get()}; }
    static Watch& watched(const Value& v) {
        const std::string name = v.service;
        Service_base* s = name == "RouteBasedEnergyContents"            ? static_cast<Service_base*>(rbec.get())
                          : name == "FunctionEnablingExpirationWarning" ? static_cast<Service_base*>(feew.get())
                          : name == "ChargingManagementExtendedSync"    ? static_cast<Service_base*>(cmes.get())
                          : name == "OverTheAirDiagnostic"              ? static_cast<Service_base*>(ota.get())
                                                                        : static_cast<Service_base*>(sct.get());
        return s->watched(v.field);
    }
    // Every service's next answer lists an instance (or none).
    static void expect_found(bool found, std::chrono::milliseconds limit) {
        for (auto* s : services()) {
            std::optional<bool> answer;
            // Answers that do not change the state (a renewed offer's) may come first.
            const auto deadline = std::chrono::steady_clock::now() + limit;
            do {
                answer = s->next_found(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(1ms))));
            } while (answer && *answer != found && std::chrono::steady_clock::now() < deadline);
            EXPECT_EQ(answer, found);
        }
    }

    static inline std::unique_ptr<system_test::Someip_capture> capture;
    static inline std::unique_ptr<GatewayProcess> provider;
    static inline std::unique_ptr<rk::com::transport::Someip_client_transport> transport;
    static inline std::unique_ptr<Consumed<Rbec>> rbec;
    static inline std::unique_ptr<Consumed<Feew>> feew;
    static inline std::unique_ptr<Consumed<Cmes>> cmes;
    static inline std::unique_ptr<Consumed<Ota>> ota;
    static inline std::unique_ptr<Consumed<Sct>> sct;
};

TEST_F(SomeipProvider, NotifiedFieldsArriveAsTheirRecords) {
    for (const auto& v : kValues) {
        SCOPED_TRACE(std::string(v.service) + " " + v.field);
        auto& w = watched(v);
        if (std::string(v.field) == kMalformed) continue;
        ASSERT_TRUE(w.calls.wait(1, 10s));
        EXPECT_EQ(w.last(), bytes_of(v));
    }
    // The bytes above are the same records, read member by member.
    const auto ranges = rbec->proxy().rangeOnRouteValues.get_cached_samples();
    ASSERT_FALSE(ranges.empty());
    ASSERT_EQ(ranges.back()->size(), 1U);
    EXPECT_EQ(static_cast<std::uint32_t>(*ranges.back()->at(0).type), 1U);
    EXPECT_EQ(*ranges.back()->at(0).value, 300U);
    const auto warnings = feew->proxy().expirationWarning.get_cached_samples();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(*warnings.back()->at(0).elementId, 1U);
    EXPECT_EQ(static_cast<std::uint32_t>(*warnings.back()->at(0).expirationWarningTrigger), 1U);
    const auto residual = rbec->proxy().routeBasedResidualEnergyValues.get_cached_samples();
    ASSERT_FALSE(residual.empty());
    EXPECT_EQ(*residual.back()->at(1).value, -1.25F);
    // The malformed value was dropped; a good value from stdin follows it.
    EXPECT_EQ(ota->watched(kMalformed).calls.count(), 0);
    const std::string line = std::string("OverTheAirDiagnostic ") + kMalformed + R"( [{"0":3,"1":60,"3":2.5}])";
    ASSERT_TRUE(provider->Write(line + "\n"));
    ASSERT_TRUE(ota->watched(kMalformed).calls.wait(1, 10s));
    EXPECT_EQ(
        ota->watched(kMalformed).last(),
        tsro::tools::known_field(id_text("OverTheAirDiagnostic"), kMalformed)->encode(R"([{"0":3,"1":60,"3":2.5}])"));
}

TEST_F(SomeipProvider, GetIsAnsweredWithTheValueAndSeveralProvidersRunAtOnce) {
    GatewayProcess other(TSRO_SOMEIP_PROVIDER_PATH,
                         {"--sd-port", "30493", "--service-port", "30504", "--service", "SmartChargingTariff",
                          "--value", "SmartChargingTariff", "tariffDatas", "00 00 00 00"});
    ASSERT_TRUE(other.WaitForLine("offered SmartChargingTariff", 10s));
    struct Case {
        std::uint16_t sdPort;
        const char* service;
        const char* field;
        std::uint8_t code;
        std::optional<Bytes> payload;
    };
    const Case cases[] = {
        {kSdPort, "RouteBasedEnergyContents", "rangeOnRouteValues", 0x00, bytes_of(kValues[0])},
        {kSdPort, "FunctionEnablingExpirationWarning", "expirationWarningConfirmation", 0x04,
         std::nullopt},  // no value
        {30493, "SmartChargingTariff", "tariffDatas", 0x00, Bytes{0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        rk::com::transport::Someip_client client("::1", c.sdPort);
        const rk::com::someip::Service_deployment* s = nullptr;
        for (const auto& r : rk::com::someip::consumed_services()) {
            if (r.service_id_text == id_text(c.service)) s = &r;
        }
        ASSERT_NE(s, nullptr);
        const auto found = client.find(s->service_id, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(found);
        const auto reply = client.request(*found, s->field_by_name(c.field)->getter_id, {}, 10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->return_code, c.code);
        if (c.payload) {
            EXPECT_EQ(reply->payload, *c.payload);
        }
    }
    other.Signal(SIGTERM);
    const auto status = other.WaitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(other.SanitizerReports().empty());
}

// A Set's outcome: 0 with its value, the code of the Transport_exception it holds, 0x100 for
// another exception, -1 when it is not ready in time.
template <typename R>
int outcome(ox::com::Future<R>& f, R* value = nullptr) {
    if (f.wait_for(10s) != Future_status::ready) return -1;
    try {
        const R v = f.get();
        if (value != nullptr) *value = v;
        return 0;
    } catch (const rk::com::Transport_exception& e) {
        return static_cast<int>(e.error_code());
    } catch (...) {
        return 0x100;
    }
}

TEST_F(SomeipProvider, SetsArePrintedAndAnsweredWithTheValueAnErrorOrNothing) {
    using Confirmation = feew::datatypes::DT_expirationWarningConfirmation_struct;
    Confirmation c;
    c.elementId = 1;
    c.expirationWarningState = static_cast<
        feew::datatypes::DT_FunctionEnablingExpirationWarning_expirationWarningConfirmation_expirationWarningState>(2);
    const std::string printed =
        "set FunctionEnablingExpirationWarning expirationWarningConfirmation "
        "00 00 00 0D 00 00 00 09 00 00 01 20 01 00 00 00 02 decoded [{\"0\":1,\"1\":2}]";
    {
        auto f = feew->proxy().expirationWarningConfirmation.Set({c});
        std::vector<Confirmation> echoed;
        ASSERT_EQ(outcome(f, &echoed), 0);
        EXPECT_EQ(proxy_test::serialized(echoed), proxy_test::serialized(std::vector<Confirmation>{c}));
        EXPECT_TRUE(provider->WaitForLine(printed + " reply 0x00", 5s));
    }
    ASSERT_TRUE(provider->Write("reply 0x01\n"));
    ASSERT_TRUE(provider->WaitForLine("applied reply 0x01", 5s));
    {
        auto f = feew->proxy().expirationWarningConfirmation.Set({c});
        EXPECT_EQ(outcome(f), 0x8A) << "a service's own error code";
        EXPECT_TRUE(provider->WaitForLine(printed + " reply 0x01", 5s));
    }
    // A Set of one of the first three consumed services, left unanswered: the client gives up.
    ASSERT_TRUE(provider->Write("reply none\n"));
    ASSERT_TRUE(provider->WaitForLine("applied reply none", 5s));
    {
        ota::datatypes::DT_oruGuardStates_struct g;
        g.info = 0x1234;
        auto f = ota->proxy().oruGuardStates.Set({g});
        EXPECT_EQ(outcome(f), 0x82) << "no reply";
        EXPECT_TRUE(
            provider->WaitForLine("set OverTheAirDiagnostic oruGuardStates 00 00 00 08 00 00 00 04 10 02 12 34 decoded "
                                  "[{\"2\":4660}] reply none",
                                  5s));
    }
    ASSERT_TRUE(provider->Write("reply ok\n"));
    ASSERT_TRUE(provider->WaitForLine("applied reply ok", 5s));
}

TEST_F(SomeipProvider, WithdrawnOffersGiveEmptyListsAndComeBackWithTheirValues) {
    provider->Signal(SIGUSR1);
    ASSERT_TRUE(provider->WaitForLine("withdrawn", 5s));
    expect_found(false, 5s);
    EXPECT_THROW(feew->proxy().expirationWarningConfirmation.Set(
                     feew::FunctionEnablingExpirationWarning::expirationWarningConfirmation::FieldType{}),
                 rk::com::Service_not_available_exception);
    std::vector<int> before;
    for (const auto& v : kValues) before.push_back(watched(v).calls.count());
    provider->Signal(SIGUSR2);
    expect_found(true, 10s);
    // Subscribed again: each field's value arrives once more.
    for (std::size_t i = 0; i < std::size(kValues); ++i) {
        SCOPED_TRACE(kValues[i].field);
        EXPECT_TRUE(watched(kValues[i]).calls.wait(before[i] + 1, 10s));
    }
}

TEST_F(SomeipProvider, SigtermSendsStopOfferAndAKilledProviderEndsWithItsTtl) {
    provider->Signal(SIGTERM);
    const auto stopped = std::chrono::steady_clock::now();
    expect_found(false, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s) << "the StopOffer, well before the TTL of 10 s";
    const auto status = provider->WaitForExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_TRUE(provider->WaitForLine("stopped", 1s));
    EXPECT_TRUE(provider->SanitizerReports().empty());

    // A new provider on the same ports is found; killed, it is lost when its offers' TTL ends.
    GatewayProcess next(TSRO_SOMEIP_PROVIDER_PATH, {"--ttl", "2", "--value", "FunctionEnablingExpirationWarning",
                                                    "expirationWarning", R"([{"0":2,"1":1}])"});
    expect_found(true, 10s);
    auto& warning = feew->watched("expirationWarning");
    const int calls = warning.calls.count();
    ASSERT_TRUE(Eventually(
        [&] {
            return warning.last() ==
                   tsro::tools::known_field(id_text("FunctionEnablingExpirationWarning"), "expirationWarning")
                       ->encode(R"([{"0":2,"1":1}])");
        },
        10s))
        << "calls before " << calls;
    next.Signal(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    expect_found(false, 10s);
    EXPECT_GE(std::chrono::steady_clock::now() - killed, 1s) << "not before the TTL of 2 s";
}

// Last: the run's traffic (finds, offers, subscriptions, notifications, Gets, Sets and their
// RESPONSE and ERROR, StopOffer) as Wireshark decodes it.
TEST_F(SomeipProvider, EveryMessageOfTheRunDecodesCleanlyInWiresharksDissectors) {
    if (!capture->skip_reason().empty()) GTEST_SKIP() << capture->skip_reason();
    const auto d = capture->stop_and_dissect();
    ASSERT_GT(d.frames, 10U) << d.log;
    std::set<system_test::Message_key> expected{
        {0xFFFF, 0x8100, 0x02, 0x00},  // SD
        {0x4104, 0x0002, 0x00, 0x00},  // rangeOnRouteValues Get REQUEST
        {0x4104, 0x0002, 0x80, 0x00},  // its RESPONSE
        {0x4102, 0x0002, 0x00, 0x00},  // expirationWarningConfirmation Get REQUEST
        {0x4102, 0x0002, 0x81, 0x04},  // ERROR E_NOT_READY: no value
        {0x4102, 0x0102, 0x00, 0x00},  // its Set REQUEST
        {0x4102, 0x0102, 0x80, 0x00},  // RESPONSE with the value
        {0x4102, 0x0102, 0x81, 0x01},  // ERROR E_NOT_OK
        {0x4103, 0x0102, 0x00, 0x00},  // oruGuardStates Set REQUEST, unanswered
    };
    for (const auto& s : rk::com::someip::consumed_services()) {
        EXPECT_TRUE(d.offered.count(s.service_id)) << "no OfferService decoded for " << s.service_id_text;
    }
    for (const auto& v : kValues) {
        for (const auto& s : rk::com::someip::consumed_services()) {
            if (s.service_id_text == id_text(v.service)) {
                expected.insert({s.service_id, s.field_by_name(v.field)->event_id, 0x02, 0x00});  // notification
            }
        }
    }
    EXPECT_EQ(d.entry_types, (std::set<unsigned long>{0x00, 0x01, 0x06, 0x07})) << "Find, Offer, Subscribe, Ack";
    EXPECT_TRUE(d.stop_offer);
    EXPECT_EQ(d.messages, expected);
}

}  // namespace
