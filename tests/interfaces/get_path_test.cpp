// The Get and notification paths at their edges: failing values, empty reply callbacks, the
// notification offer check, traces and a skeleton whose instance is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "ara/log/testing.h"
#include "binding/skeleton.h"
#include "interfaces/allwheeldrive/allwheeldrive_skeleton.h"
#include "interfaces/drivingprofileselection/drivingprofileselection_skeleton.h"
#include "rk/com/exceptions.h"
#include "rk/com/transport/in_process_client.h"

namespace {

using namespace std::chrono_literals;
using ara::log::testing::LogCapture;
using rk::com::transport::In_process_client;

// A field whose record has a string behind a 1-byte length: a long text cannot be serialised.
struct Text_record {
    ox::com::optional<std::string> text;
    // The single tag has data id 0 and a one-byte length, which can count to 255. The array is
    // static because the returned range only points into it.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {rk::com::someip::serialization::Structure_tag::Wire_type::length8, 0}};
        return {std::begin(tags), std::end(tags)};
    }
    template <typename V>
    void visit(V& v) const {
        v(text, get_tlv_tags().first[0]);
    }
};
// A hand-written interface with the parts the skeleton templates use here: ids, the field's value
// type, a Get and a Notify. There is no Set, so the field can only be read and observed.
struct Text_service {
    static constexpr const char* service_id = "test::Text";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;
    struct text {
        using FieldType = std::vector<Text_record>;
        struct Get {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};
class Text_skeleton : public ara::com::internal::skeleton::Skeleton<Text_service> {
public:
    // The base is constructed before the member text, so impl already exists when its dispatcher
    // and field handler are passed on.
    Text_skeleton()
        : Skeleton(ox::com::runtime::Instance_id("Text_ProvidedSomeipServiceInstance"), 1),
          text(*impl->dispatcher, impl->field_handler) {}
    ara::com::internal::skeleton::Field<Text_service::text> text;
};

TEST(GetPath, ValueThatCannotBeSerialisedGetsAnErrorReplyAndATrace) {
    LogCapture capture;
    Text_skeleton sut;
    Text_record record;
    // 300 characters exceed the 255 that the one-byte length can express, so serialising this
    // record has to fail.
    record.text = std::string(300, 'x');
    std::vector<Text_record> value{record};
    sut.text.Update(value);  // no subscriber has set a serialization type yet: nothing is serialised
    sut.OfferService();
    auto reply = In_process_client(Text_service::service_id, "Text_ProvidedSomeipServiceInstance").call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().return_code, 1);
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_response_err")", "CBND"), 1U);
    // The capture has run since before Update, so a count of one ties the failure to the call
    // alone.
    EXPECT_EQ(capture.Count("Calculated record length does not fit into configured length field", "CBND"), 1U);
    sut.StopOfferService();
}

TEST(GetPath, EmptyReplyCallbackIsTracedAndNotAnswered) {
    namespace awd = nkt::services::allwheeldrive;
    LogCapture capture;
    awd::skeleton::AllWheelDriveSkeleton sut(ox::com::runtime::Instance_id(awd::AllWheelDrive::instance_id), 1);
    // The field has a notification, so offering needs a value first; an empty one is enough.
    sut.notifications.Update({});
    sut.OfferService();
    In_process_client client(awd::AllWheelDrive::service_id, awd::AllWheelDrive::instance_id);
    // No future comes back to wait on; StopOfferService below is what makes the counts final.
    ASSERT_TRUE(client.call_without_reply(0));
    sut.StopOfferService();  // waits for the call
    EXPECT_EQ(capture.Count(R"("1_id":"Method_call_request_err")", "CBND"), 1U);
    EXPECT_EQ(capture.Count(R"("5_error_code":10)", "CBND"), 1U);
    // The two zero counts show that the call ends before its request is processed and that no
    // reply is sent.
    EXPECT_EQ(capture.Count("Method_call_request_process", "CBND"), 0U);
    EXPECT_EQ(capture.Count("Method_call_response_tx", "CBND"), 0U);
}

TEST(GetPath, TracesFollowTheEnabledLevelsAndCarryTheMethodId) {
    namespace dps = nkt::services::drivingprofileselection;
    dps::skeleton::DrivingProfileSelectionSkeleton sut(
        ox::com::runtime::Instance_id(dps::DrivingProfileSelection::instance_id), 1);
    sut.drivingModes.Update({});
    sut.notifications.Update({});
    sut.OfferService();
    In_process_client client(dps::DrivingProfileSelection::service_id, dps::DrivingProfileSelection::instance_id);
    {
        // Each block has its own capture, so the counts start from zero at each level.
        LogCapture capture(ara::log::LogLevel::kVerbose);
        ASSERT_EQ(client.call(1).wait_for(5s), std::future_status::ready);
        EXPECT_EQ(capture.Count(R"("1_id":"Method_call_request_process")", "CBND"), 1U);
        // Two traces of this one call carry the id; at kDebug below only the reply's remains.
        EXPECT_EQ(capture.Count(R"("4_method_id":1)", "CBND"), 2U);
        EXPECT_EQ(capture.Count(R"("2_data":{"1_vector":[]})", "CBND"), 1U);
    }
    {
        LogCapture capture(ara::log::LogLevel::kDebug);
        ASSERT_EQ(client.call(0).wait_for(5s), std::future_status::ready);
        const auto texts = capture.Texts("CBND");
        ASSERT_EQ(texts.size(), 1U);
        EXPECT_NE(texts[0].find(R"("1_id":"Method_call_response_tx")"), std::string::npos);
    }
    {
        // At kInfo a call leaves no trace, while the end of the offer still does; the stop is
        // therefore inside this capture.
        LogCapture capture(ara::log::LogLevel::kInfo);
        ASSERT_EQ(client.call(0).wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(capture.Texts("CBND").empty());
        sut.StopOfferService();
        EXPECT_EQ(
            capture.Count(R"({"1_incident":{"1_id":"Stop_offer_service","2_service_id":{"1_id":"Service_id","string":)"
                          R"("nkt::services::drivingprofileselection::DrivingProfileSelection"})"),
            1U);
    }
}

TEST(NotifyPath, OfferCheckNamesTheEventAndTypesSelectThePayloads) {
    namespace dps = nkt::services::drivingprofileselection;
    using namespace rk::com::cpp_binding::skeleton;
    // The parts are put together by hand, without a skeleton, so the offer check can be run
    // without offering anything.
    Pport port(ox::com::runtime::Service_id("test::Notify"), ox::com::runtime::Instance_id("i"), 0x00020002);
    auto dispatcher = std::make_shared<Method_dispatcher>(port, std::make_unique<detail::Noop_method_processor>());
    Field_handler handler;
    Field_buffer<dps::DrivingProfileSelection::notifications::FieldType> buffer;
    // Constructing the notify part registers its check with handler; nothing else in this test
    // touches handler before the check is run.
    Field_notify<dps::DrivingProfileSelection::notifications> sut(*dispatcher, handler, buffer);
    // Stays empty if nothing is thrown, and the comparison below then fails.
    std::string message;
    try {
        handler.run_offer_cond_checks();
    } catch (const rk::com::Illegal_state_exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Notify enabled but Update not called; Event_id=1");
    // An empty value counts as a value: the check asks whether one was set, not what it holds.
    buffer.set_value({});
    EXPECT_NO_THROW(handler.run_offer_cond_checks());
}

TEST(NotifyPath, StoresAreSentOnlyWhileTypeZeroIsSetAndEveryStoreIsSent) {
    namespace awd = nkt::services::allwheeldrive;
    awd::skeleton::AllWheelDriveSkeleton sut(ox::com::runtime::Instance_id(awd::AllWheelDrive::instance_id), 1);
    LogCapture capture(ara::log::LogLevel::kDebug);
    sut.notifications.Update({});
    EXPECT_EQ(capture.Count("Event_update_tx", "CBND"), 0U) << "nothing is sent before a subscriber sets type 0";
    sut.OfferService();
    auto subscription = In_process_client(awd::AllWheelDrive::service_id, awd::AllWheelDrive::instance_id).subscribe(0);
    // Takes the stored value that the new subscriber is sent first, traced as the one unicast
    // below, so that the next two results belong to the two updates.
    ASSERT_TRUE(subscription->next(2s).has_value());
    awd::datatypes::DT_notifications_struct r;
    r.value = 4U;
    sut.notifications.Update({r});
    sut.notifications.Update({r});
    const auto first = subscription->next(2s);
    const auto second = subscription->next(2s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second) << "an equal value is sent again";
    // The closing quote after Event_update_tx keeps the unicast trace out of this count: two
    // updates give two, the first delivery none.
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":0})", "CBND"), 2U);
    EXPECT_EQ(capture.Count(R"("1_id":"Event_update_tx_unicast")", "CBND"), 1U);
    sut.StopOfferService();
}

TEST(SkeletonConstruction, TakenInstanceIsTracedAndRethrown) {
    namespace awd = nkt::services::allwheeldrive;
    LogCapture capture;
    // Kept alive to the end of the test, so the instance is still taken when the second
    // construction is tried.
    awd::skeleton::AllWheelDriveSkeleton first(ox::com::runtime::Instance_id(awd::AllWheelDrive::instance_id), 1);
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Service_skeleton_constructed")", "CBND"), 1U);
    EXPECT_THROW(
        awd::skeleton::AllWheelDriveSkeleton(ox::com::runtime::Instance_id(awd::AllWheelDrive::instance_id), 1),
        rk::com::Invalid_argument_exception);
    // The pattern stops before the error text, so the test does not depend on its wording.
    EXPECT_EQ(capture.Count(std::string(R"({"1_incident":{"1_id":"Service_instantiation_error","2_instance_id":)"
                                        R"({"1_id":"Instance_id","2_string":")") +
                                awd::AllWheelDrive::instance_id + R"("}},"2_data":{"1_string":)",
                            "ACOM"),
              1U);
    // Code 255 with two payload bytes maps to no exception, which shows as a null pointer.
    EXPECT_EQ(awd::AllWheelDrive::notifications::Get::GetApplicationErrorExceptionPtr(255, {1, 2}), nullptr);
}

}  // namespace
