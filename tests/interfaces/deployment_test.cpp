// The deployment rows and the generated interfaces agree: every deployed field is a field of its
// interface, which the tools can decode, and its binding indices are the interface's method and
// event ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "interfaces/catalogue_fields.h"
#include "rk/com/someip/deployment.h"

namespace {

struct Catalogue_field {
    std::string_view service_id;
    std::string_view name;
    int method_id;  // -1: no Get
    int event_id;   // -1: no notification
    int setter_id;  // -1: no Set
};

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

#define TSRO_FIELD_ROW(Interface, field)                                                       \
    {Interface::service_id, #field, MethodOf<Interface::field>(), EventOf<Interface::field>(), \
     SetterOf<Interface::field>()},
const std::vector<Catalogue_field> kFields = {TSRO_CATALOGUE_FIELDS(TSRO_FIELD_ROW)};
#undef TSRO_FIELD_ROW

TEST(Deployment, EveryDeployedFieldIsAFieldOfItsInterfaceWithItsIds) {
    std::size_t deployed = 0;
    for (const auto& side : {rk::com::someip::services(), rk::com::someip::consumed_services()}) {
        for (const auto& s : side) {
            for (const auto& f : s.fields) {
                ++deployed;
                const Catalogue_field* known = nullptr;
                for (const auto& c : kFields) {
                    if (c.service_id == s.service_id_text && c.name == f.name) known = &c;
                }
                ASSERT_NE(known, nullptr) << s.service_id_text << " " << f.name << " has no generated field";
                EXPECT_EQ(known->method_id, f.has_getter() ? f.binding_method : -1) << f.name;
                EXPECT_EQ(known->event_id, f.has_event() ? f.binding_event : -1) << f.name;
                EXPECT_EQ(known->setter_id, f.has_setter() ? f.binding_setter : -1) << f.name;
            }
        }
    }
    EXPECT_GE(deployed, 26u);
    EXPECT_GE(rk::com::someip::consumed_services().size(), 2u);
}

}  // namespace
