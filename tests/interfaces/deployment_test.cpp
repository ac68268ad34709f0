// The deployment rows and the generated interfaces agree: every deployed field is a field of its
// interface, which the tools can decode, and its binding indices are the interface's method and
// event ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/catalogue_fields.h"
#include "rk/com/someip/deployment.h"

namespace {

// Checks two descriptions of the same fields against each other. A macro table is expanded into
// one row per generated field, with its method, setter and event ids read at compile time and -1
// for a missing part; the first test looks up each deployed field in that table and compares the
// ids. The second test checks the consumed services alone, against indices written out by hand.
// Both read the deployment through services() or consumed_services() and change nothing in it.
struct Catalogue_field {
    std::string_view service_id;
    std::string_view name;
    int method_id;  // -1: no Get
    int event_id;   // -1: no notification
    int setter_id;  // -1: no Set
};

// The requires expression turns a missing Field::Get into false instead of a compile error, and if
// constexpr then drops the branch that names it. SetterOf and EventOf work the same way.
template <typename Field>
int MethodOf() {
    if constexpr (requires { Field::Get::method_id; }) {
        return Field::Get::method_id;
    } else {
        return -1;
    }
}
template <typename Field>
int SetterOf() {
    if constexpr (requires { Field::Set::method_id; }) {
        return Field::Set::method_id;
    } else {
        return -1;
    }
}
template <typename Field>
int EventOf() {
    if constexpr (requires { Field::Notify::event_id; }) {
        return Field::Notify::event_id;
    } else {
        return -1;
    }
}

// #field turns the member's name into the text that is later compared with the deployed name; the
// comma at the end lets the rows follow one another in the initialiser list.
#define TSRO_FIELD_ROW(Interface, field)                                                       \
    {Interface::service_id, #field, MethodOf<Interface::field>(), EventOf<Interface::field>(), \
     SetterOf<Interface::field>()},
const std::vector<Catalogue_field> kFields = {TSRO_CATALOGUE_FIELDS(TSRO_FIELD_ROW)};
#undef TSRO_FIELD_ROW

TEST(Deployment, EveryDeployedFieldIsAFieldOfItsInterfaceWithItsIds) {
    std::vector<rk::com::someip::Service_deployment> rows(rk::com::someip::services().begin(),
                                                          rk::com::someip::services().end());
    rows.insert(rows.end(), rk::com::someip::consumed_services().begin(), rk::com::someip::consumed_services().end());
    std::size_t deployed = 0;
    for (const auto& s : rows) {
        for (const auto& f : s.fields) {
            ++deployed;
            const Catalogue_field* known = nullptr;
            for (const auto& c : kFields) {
                // Both parts must match, since a field name such as notifications occurs in more
                // than one interface.
                if (c.service_id == s.service_id_text && c.name == f.name) known = &c;
            }
            // ASSERT leaves the test here, so known is not null in the comparisons below.
            ASSERT_NE(known, nullptr) << s.service_id_text << " " << f.name << " has no generated field";
            // Index 0 is a real id, so absence is compared as -1 and not as 0.
            EXPECT_EQ(known->method_id, f.has_getter() ? f.binding_method : -1) << f.name;
            EXPECT_EQ(known->event_id, f.has_event() ? f.binding_event : -1) << f.name;
            EXPECT_EQ(known->setter_id, f.has_setter() ? f.binding_setter : -1) << f.name;
        }
    }
    // The loop would pass on empty tables; the lower bound of 35 rows rules that out.
    EXPECT_GE(deployed, 26u + 9u);
    EXPECT_GE(rk::com::someip::consumed_services().size(), 2u);
}

// The consumed services' binding indices, which the remote side's deployment fixes: a Set-only
// field (oruGuardStates) has neither Get nor event.
TEST(Deployment, ConsumedFieldsHaveTheirBindingIndices) {
    constexpr auto none = rk::com::someip::no_binding;
    struct Row {
        std::string_view service;
        std::string_view field;
        std::uint16_t get, set, event;
    };
    const Row rows[] = {
        {"ChargingManagementExtendedSync", "activeChargingProfiles", 0, none, 0},
        {"ChargingManagementExtendedSync", "chargeModes", 1, 2, 1},
        {"ChargingManagementExtendedSync", "estimatedTimesAndInfos", 3, 4, 2},
        {"ChargingManagementExtendedSync", "nextChargingTimers", 5, none, 3},
        {"ChargingManagementExtendedSync", "preferredChargingTimes", 6, none, 4},
        {"OverTheAirDiagnostic", "functionStates", 0, none, 0},
        {"OverTheAirDiagnostic", "oruGuardStates", none, 1, none},
        {"OverTheAirDiagnostic", "otaFunctionConditions", 2, none, 1},
        {"SmartChargingTariff", "tariffDatas", 0, 1, 0},
    };
    for (const auto& r : rows) {
        const rk::com::someip::Service_deployment* s = nullptr;
        for (const auto& c : rk::com::someip::consumed_services()) {
            // The leading :: makes the whole last name part match, not just its ending.
            if (c.service_id_text.ends_with(std::string("::") + std::string(r.service))) s = &c;
        }
        ASSERT_NE(s, nullptr) << r.service;
        const auto* f = s->field_by_name(r.field);
        ASSERT_NE(f, nullptr) << r.field;
        EXPECT_EQ(f->binding_method, r.get) << r.field;
        EXPECT_EQ(f->binding_setter, r.set) << r.field;
        EXPECT_EQ(f->binding_event, r.event) << r.field;
    }
}

}  // namespace
