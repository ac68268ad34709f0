// Skeleton of the test interface SetTest, in the shape of the generated skeletons.
#ifndef TSRO_TESTS_INTERFACES_SETTEST_SETTEST_SKELETON_H
#define TSRO_TESTS_INTERFACES_SETTEST_SETTEST_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "tests/interfaces/settest/settest.h"
// clang-format off

namespace tsro_test::settest::skeleton {

class SetTestSkeleton : public ara::com::internal::skeleton::Skeleton<SetTest> {
public:
    SetTestSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode);
    ~SetTestSkeleton() override;

    ara::com::internal::skeleton::Field<SetTest::status>    status;
    ara::com::internal::skeleton::Field<SetTest::offset>    offset;
    ara::com::internal::skeleton::Field<SetTest::dst>       dst;
    ara::com::internal::skeleton::Field<SetTest::response>  response;
    ara::com::internal::skeleton::Field<SetTest::selection> selection;
};

// The generated skeletons define these in their own source file; this test interface stays
// header-only.
inline SetTestSkeleton::SetTestSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
    : Skeleton(std::move(instanceId), mode)
    , status(*impl->dispatcher, impl->field_handler)
    , offset(*impl->dispatcher, impl->field_handler)
    , dst(*impl->dispatcher, impl->field_handler)
    , response(*impl->dispatcher, impl->field_handler)
    , selection(*impl->dispatcher, impl->field_handler) {}

inline SetTestSkeleton::~SetTestSkeleton() = default;

}  // namespace tsro_test::settest::skeleton

#endif  // TSRO_TESTS_INTERFACES_SETTEST_SETTEST_SKELETON_H
// clang-format on
