// Generated skeleton of AuthenticTime.
#ifndef TSRO_INTERFACES_AUTHENTICTIME_SKELETON_H
#define TSRO_INTERFACES_AUTHENTICTIME_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/authentictime/authentictime.h"
// clang-format off

namespace nkt::services::authentictime::skeleton {

// Ties the AuthenticTime interface to the generic skeleton base and exposes its one field, times.
class AuthenticTimeSkeleton : public ara::com::internal::skeleton::Skeleton<AuthenticTime> {
public:
    // instanceId is moved into the base and must not be read afterwards in this constructor. The
    // field comes second because it needs the impl that the base provides.
    AuthenticTimeSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , times(*impl->dispatcher, impl->field_handler) {}
    ~AuthenticTimeSkeleton() override = default;

    ara::com::internal::skeleton::Field<AuthenticTime::times> times;
};

}  // namespace nkt::services::authentictime::skeleton

#endif  // TSRO_INTERFACES_AUTHENTICTIME_SKELETON_H
// clang-format on
