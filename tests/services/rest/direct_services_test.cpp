// What the six REST services that update at each reception share, checked on each of them, and
// the tables of all eleven REST services against the Com matrix.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "direct_service_fixture.h"
#include "gateway/com_signal_table.h"
#include "services/rest/authentic_time/authentic_time_service.h"
#include "services/rest/awv/awv_service.h"
#include "services/rest/car_body/car_body_service.h"
#include "services/rest/clamp_control/clamp_control_service.h"
#include "services/rest/cruise_control/cruise_control_service.h"
#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"
#include "services/rest/driving_range/driving_range_service.h"
#include "services/rest/immobilizer/immobilizer_service.h"
#include "services/rest/lane_assist/lane_assist_service.h"
#include "services/rest/powertrain/powertrain_service.h"
#include "services/rest/rolling_ability/rolling_ability_service.h"

namespace {

using namespace rest_services_test;
using teka::server::mapping::MappingTable;

// A service of any class, with what the checks reach through.
struct Made {
    // Owns the service, while mapping points into it without owning. That pointer is good only as
    // long as this member lives, so a check keeps the whole Made until it is done.
    std::shared_ptr<PduReceiver> service;
    const MappingTable* mapping = nullptr;
    std::uint16_t port = 0;
};
using Maker = std::function<Made(const std::string& configurationPath)>;

// Hides the construction of one service class behind a common signature, so that one table can
// hold makers of unrelated classes. Each call builds a new service. The lambda keeps the name
// pointer, not its characters, so the name has to outlive the maker, as the string literals passed
// here do.
template <typename Service>
Maker MakerOf(const char* name) {
    return [name](const std::string& path) {
        auto service = std::make_shared<Service>(name, path);
        return Made{service, &service->GetMapping(), service->GetServer()->GetPort()};
    };
}

// One row of the table. The signal must lie in pdu and feed element, because the checks change
// that signal alone and then look at that element. The set in pdus must be complete, as it is
// compared for equality with what the service reports.
struct DirectCase {
    const char* service;
    Maker make;
    std::unordered_set<PduIdType> pdus;
    PduIdType pdu;         // one of them
    unsigned signal;       // one of its signals
    std::size_t element;   // the element that signal feeds
    std::size_t elements;  // how many the service has
};

const std::vector<DirectCase>& DirectCases() {
    // Built once, at the first call. No service is constructed here, only when a test calls make.
    static const std::vector<DirectCase> cases = {
        {"LaneAssist", MakerOf<lane_assist_s2t_service::LaneAssistService>("lane_assist"), {49}, 49, 420, 1, 6},
        {"AWV", MakerOf<awv_s2t_service::AWVService>("awv"), {44}, 44, 331, 0, 6},
        {"Immobilizer", MakerOf<immobilizer_s2t_service::ImmobilizerService>("immobilizer"), {87, 88}, 87, 884, 1, 2},
        {"CarBody",
         MakerOf<car_body_s2t_service::CarBodyService>("car_body"),
         {89, 10, 9, 13, 11, 59, 90, 8},
         89,
         892,
         3,
         5},
        {"ClampControl",
         MakerOf<clamp_control_s2t_service::ClampControlService>("clamp_control"),
         {79, 80, 81, 82},
         80,
         704,
         7,
         8},
        {"DrivingRange",
         MakerOf<driving_range_s2t_service::DrivingRangeService>("driving_range"),
         {85},
         85,
         877,
         0,
         13},
    };
    return cases;
}

// Takes the base class, so one function serves a service of any class. Without values every signal
// is raw 0, the state that later receptions are compared with.
void Send(PduReceiver& service, PduIdType pdu, Values values = {}) {
    Receive(service, pdu, com_matrix::Matrix::Build().Payload(pdu, values));
}

class DirectServices : public ::testing::Test {
protected:
    // Com runs before a service is made and stops after the last one is gone: the tests keep each
    // Made inside a loop body, so it is destroyed before TearDown.
    void SetUp() override { StartCom(); }
    void TearDown() override { StopCom(); }
    ConfigFile conf;
};

TEST_F(DirectServices, AnUnchangedPduPublishesNothingAndOneChangedSignalUpdatesItsElementOnce) {
    for (const auto& c : DirectCases()) {
        SCOPED_TRACE(c.service);
        const Made made = c.make(conf.Path());
        // This reception comes before the subscription, so the creation of the elements is not
        // among the events counted below.
        Send(*made.service, c.pdu);
        const test_common::SseReader events(made.port, std::string("/") + c.service);
        // An update sent before the subscription stands could be lost, and the wait for one event
        // would then fail.
        ASSERT_TRUE(events.WaitSubscribed());
        Send(*made.service, c.pdu);
        // The chosen signal goes from raw 0 to 1 while the others stay 0. For LaneAssist this is
        // signal 420 in PDU 49, and the one event must carry the uri of element 1.
        Send(*made.service, c.pdu, {{c.signal, 1}});
        ASSERT_TRUE(events.WaitForEvents(1));
        const auto seen = JsonEvents(events);
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].type, "update");
        EXPECT_EQ(seen[0].data["uri"], made.mapping->ElementObject(c.element)->GetUri().ToString());
    }
}

TEST_F(DirectServices, CallsBeforeTheFirstReceptionOrForOtherPdusOnlyLog) {
    for (const auto& c : DirectCases()) {
        SCOPED_TRACE(c.service);
        const Made made = c.make(conf.Path());
        EXPECT_EQ(made.service->GetRxPdus(), c.pdus);
        ara::log::testing::LogCapture capture;
        // Has to come before the first Send: a reception makes the elements, and the timeout would
        // then no longer meet an uninitialized service.
        Timeout(*made.service, c.pdu);
        EXPECT_EQ(capture.Count("Timeout is not false but service is not initialized"), 1U);
        EXPECT_EQ(made.mapping->ElementObject(0), nullptr);
        Send(*made.service, 1);  // read by none of them: the elements are made, none is served
        EXPECT_EQ(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall"), 1U);
        EXPECT_TRUE(made.mapping->AllCreated());
        EXPECT_TRUE(AddedLabels(capture).empty());
        // Logs the same line as the reception of this PDU did, hence 2 in total, and the path that
        // logs "Inside Timeout for" is not entered.
        Timeout(*made.service, 1);
        EXPECT_EQ(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall"), 2U);
        EXPECT_EQ(capture.Count("Inside Timeout for"), 0U);
    }
}

// Elements that a failed initObjects left out are skipped by receptions and timeouts and made by
// the next reception, which publishes them.
TEST_F(DirectServices, ElementsMissingAfterAFailedInitAreMadeByTheNextReception) {
    // Built on top of the default allocator while that one is still in place. Being static, it
    // outlives each service whose elements were made while it was the default.
    static BudgetAllocator allocator(ara::rest::GetDefaultAllocator());
    for (const auto& c : DirectCases()) {
        SCOPED_TRACE(c.service);
        // Counts the budgets that ran out midway. Without at least one, the test would have seen
        // only all or nothing, and skipping single absent elements would go unchecked.
        int partial = 0;
        for (long budget : {0L, 1L, 2L, 4L, 7L, 12L, 20L, 35L, 60L}) {
            const Made made = c.make(conf.Path());
            ara::log::testing::LogCapture capture;
            // Only this reception runs on the limited allocator. The default is put back before
            // the timeout and the second reception, which must be able to make what is absent.
            allocator.Arm(budget);
            ara::rest::Allocator* previous = ara::rest::SetDefaultAllocator(&allocator);
            Send(*made.service, c.pdu);
            ara::rest::SetDefaultAllocator(previous);
            allocator.Disarm();
            std::size_t present = 0;
            for (std::size_t i = 0; i < c.elements; ++i) present += made.mapping->ElementObject(i) != nullptr ? 1 : 0;
            if (budget == 0) {
                EXPECT_EQ(present, 0U);
            }
            if (present < c.elements) {
                EXPECT_GE(capture.Count("initObjects"), 2U) << budget;  // the trace and the failure
            }
            if (present > 0 && present < c.elements) ++partial;
            Timeout(*made.service, c.pdu);
            Send(*made.service, c.pdu, {{c.signal, 3}});
            EXPECT_TRUE(made.mapping->AllCreated()) << budget;
            // An element in no resource is answered with null, so an object here shows that it was
            // published and not merely made.
            const Json element = GetJson(made.port, made.mapping->ElementObject(c.element)->GetUri().ToString());
            EXPECT_TRUE(element.is_object()) << budget;
        }
        EXPECT_GE(partial, 1);
    }
}

// Com_ReceiveSignal writes the signal's Com type into a row's cache: a smaller cache would be
// overrun. Each row's signal lies in the row's PDU. Both are checked against the signal table
// that the Com image is generated with.
TEST_F(DirectServices, EveryRowsCacheHoldsItsSignalsComType) {
    // These five have no row in DirectCases. With its six appended below, the list covers eleven
    // services. No PDU is sent, since the row tables can be read from a service just made.
    std::vector<std::pair<const char*, Maker>> services = {
        {"CruiseControl", MakerOf<cruise_control_s2t_service::CruiseControlService>("cruise_control")},
        {"DrivingProfileSelection",
         MakerOf<driving_profile_selection_s2t_service::DrivingProfileSelectionService>("driving_profile_selection")},
        {"RollingAbility", MakerOf<rolling_ability_s2t_service::RollingAbilityService>("rolling_ability")},
        {"Powertrain", MakerOf<powertrain_s2t_service::PowertrainService>("powertrain")},
        {"AuthenticTime", MakerOf<authentic_time_s2t_service::AuthenticTimeService>("authentic_time")},
    };
    for (const auto& c : DirectCases()) services.emplace_back(c.service, c.make);
    std::size_t rows = 0;
    for (const auto& [name, make] : services) {
        SCOPED_TRACE(name);
        const Made made = make(conf.Path());
        for (const auto& row : made.mapping->RowSignals()) {
            const gateway::ComSignal& signal = gateway::RxSignal(static_cast<Com_SignalIdType>(row.signal));
            EXPECT_EQ(signal.ipdu, row.pdu) << row.signal;
            EXPECT_GE(row.cacheBytes, gateway::ComValueBytes(signal)) << row.signal;
            ++rows;
        }
    }
    // Keeps the test from passing on empty tables, where the loop would check nothing. The count
    // runs over all the services together.
    EXPECT_GT(rows, 100U);
}

}  // namespace
