// The skeleton test of one offered interface: offer conditions, notification after Update, Get
// replies and the processing modes of each field with a Get method and a notifier, driven through
// the in-process transport. Each test file (one per interface, written by this folder's
// CMakeLists.txt) includes the interface's generated skeleton_fields header, then this one, and
// instantiates ReferenceSkeleton with the interface's name as prefix and its skeleton's cases.
#ifndef TSRO_TESTS_INTERFACES_SKELETON_TEST_H
#define TSRO_TESTS_INTERFACES_SKELETON_TEST_H

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <tuple>
#include <type_traits>

#include "ara/log/testing.h"
#include "binding/future.h"
#include "binding/serialization.h"
#include "rk/com/exceptions.h"
#include "rk/com/transport/in_process_client.h"

namespace {

using namespace std::chrono_literals;
using rk::com::transport::In_process_client;

template <typename Record>
std::vector<std::uint8_t> FieldBytes(const std::vector<Record>& value) {
    std::vector<std::uint8_t> out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

// One field of one skeleton: how to reach it and a value with a present first member.
template <typename TSkeleton, typename TService, auto Member, int Method, int Event>
struct Case {
    using Skeleton = TSkeleton;
    using Service = TService;
    static constexpr int index = Method;
    static constexpr int event = Event;
    static auto& field(Skeleton& s) { return s.*Member; }
    static std::string instance() { return TService::instance_id; }
    static auto sample(std::uint32_t n) {
        typename std::remove_reference_t<decltype(field(std::declval<Skeleton&>()))>::FieldType value(2);
        Set_first setter{n};
        value[0].visit(setter);
        return value;
    }
    // Sets the first member of a record (visit hands out const members; records are plain values).
    struct Set_first {
        std::uint32_t n;
        bool done{false};
        template <typename T>
        void operator()(const ox::com::optional<T>& member, const rk::com::someip::serialization::Structure_tag&) {
            if (!done) {
                if constexpr (std::is_same_v<T, std::string>) {
                    const_cast<ox::com::optional<T>&>(member) = std::to_string(n);
                } else {
                    const_cast<ox::com::optional<T>&>(member) = static_cast<T>(n);
                }
                done = true;
            }
        }
    };
};

// A skeleton's fields with a Get method and a notifier.
template <typename Skeleton>
using AllFields = typename tsro::catalogue::Skeleton_fields<Skeleton>::template cases<Case>;
template <typename TSkeleton, auto Member>
struct Set_only_case {
    using Skeleton = TSkeleton;
    static constexpr auto member = Member;
};
template <typename Skeleton>
using SetOnlyFields = typename tsro::catalogue::Skeleton_fields<Skeleton>::template set_only_cases<Set_only_case>;
template <typename T>
struct As_types;
template <typename... C>
struct As_types<std::tuple<C...>> {
    using type = ::testing::Types<C...>;
};
template <typename Skeleton>
using Cases = typename As_types<AllFields<Skeleton>>::type;

// Defined once per skeleton, not per field case, so that the test's size grows with the number of
// fields rather than with its square.
template <typename Skeleton, typename... Field>
void UpdateEach(Skeleton& s, const void* skip, std::tuple<Field...>*) {
    (
        [&] {
            auto& field = Field::field(s);
            if (static_cast<const void*>(&field) != skip) {
                field.Update({});
            }
        }(),
        ...);
}

// A Set-only field's offer check wants its Set handler: an echo.
template <typename Skeleton, typename... Field>
void EchoEachSet(Skeleton& s, std::tuple<Field...>*) {
    (
        [&] {
            using Value = typename std::remove_reference_t<decltype(s.*Field::member)>::FieldType;
            (s.*Field::member).RegisterSetHandler([](const Value& v) {
                ox::com::Promise<Value> promise;
                promise.set_value(v);
                return promise.get_future();
            });
        }(),
        ...);
}

template <typename C>
class ReferenceSkeleton : public ::testing::Test {
protected:
    using Skeleton = typename C::Skeleton;
    std::unique_ptr<Skeleton> Make(std::uint8_t mode = 1) {
        return std::make_unique<Skeleton>(ox::com::runtime::Instance_id(C::instance()), mode);
    }
    // The gateway's start-up order: an empty value into every field, then the offer.
    void Offer(Skeleton& s) {
        UpdateAll(s);
        s.OfferService();
    }
    // An empty value into every field of the skeleton but `skip`, and a Set handler into every
    // Set-only field.
    static void UpdateAll(Skeleton& s, const void* skip = nullptr) {
        EchoEachSet(s, static_cast<SetOnlyFields<Skeleton>*>(nullptr));
        UpdateEach(s, skip, static_cast<AllFields<Skeleton>*>(nullptr));
    }
    In_process_client Client() { return In_process_client(C::Service::service_id, C::instance()); }
};
TYPED_TEST_SUITE_P(ReferenceSkeleton);

TYPED_TEST_P(ReferenceSkeleton, OfferFailsWhileAFieldHasNoValue) {
    auto sut = this->Make();
    // Every other field holds a value; this one does not yet, so its Get check speaks first.
    this->UpdateAll(*sut, &TypeParam::field(*sut));
    std::string message;
    try {
        sut->OfferService();
    } catch (const rk::com::Illegal_state_exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Get handler enabled but not configured and Update not called; Method_id=" +
                           std::to_string(TypeParam::index));
    EXPECT_FALSE(this->Client().available());
}

TYPED_TEST_P(ReferenceSkeleton, SubscriberAndGetSeeTheStoredValue) {
    auto sut = this->Make();
    this->Offer(*sut);
    auto client = this->Client();
    ASSERT_TRUE(client.available());
    auto subscription = client.subscribe(TypeParam::event);
    EXPECT_EQ(subscription->next(2s), FieldBytes(decltype(TypeParam::sample(0)){})) << "current value on subscribe";

    const auto value = TypeParam::sample(7);
    TypeParam::field(*sut).Update(value);
    EXPECT_EQ(subscription->next(2s), FieldBytes(value));

    for (const auto& request : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{1, 2, 3}}) {
        auto reply = client.call(TypeParam::index, request);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        const auto r = reply.get();
        EXPECT_EQ(r.return_code, 0);
        EXPECT_EQ(r.payload, FieldBytes(value));
    }
    sut->StopOfferService();
    EXPECT_FALSE(client.available());
}

TYPED_TEST_P(ReferenceSkeleton, ModeTwoAnswersAndOtherModesDropCalls) {
    {
        auto sut = this->Make(2);
        this->Offer(*sut);
        EXPECT_EQ(sut->impl->dispatcher->get_processor().processing_mode(), 2);
        auto reply = this->Client().call(TypeParam::index);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reply.get().return_code, 0);
        sut->StopOfferService();
    }
    for (std::uint8_t mode : {0, 3}) {
        auto sut = this->Make(mode);
        this->Offer(*sut);
        EXPECT_EQ(sut->impl->dispatcher->get_processor().processing_mode(), 0);
        auto reply = this->Client().call(TypeParam::index);
        ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
        EXPECT_THROW(reply.get(), std::future_error) << "a dropped call is never answered";
        sut->StopOfferService();
    }
}

REGISTER_TYPED_TEST_SUITE_P(ReferenceSkeleton, OfferFailsWhileAFieldHasNoValue, SubscriberAndGetSeeTheStoredValue,
                            ModeTwoAnswersAndOtherModesDropCalls);

}  // namespace

#endif  // TSRO_TESTS_INTERFACES_SKELETON_TEST_H
