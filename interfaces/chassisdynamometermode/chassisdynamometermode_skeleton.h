// Generated skeleton of ChassisDynamometerMode.
#ifndef TSRO_INTERFACES_CHASSISDYNAMOMETERMODE_SKELETON_H
#define TSRO_INTERFACES_CHASSISDYNAMOMETERMODE_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/chassisdynamometermode/chassisdynamometermode.h"
// clang-format off

namespace nkt::services::chassisdynamometermode::skeleton {

// Server side of a service with a single notifications field. The base class takes the instance id
// and call processing mode, and the field object, public so that the owner can use it directly, is
// wired to the base's dispatcher and field handler.
class ChassisDynamometerModeSkeleton : public ara::com::internal::skeleton::Skeleton<ChassisDynamometerMode> {
public:
    // impl comes from the base, whose constructor runs first, so the field can bind to it here. Do
    // not read instanceId in a member initializer, because it was already moved into the base.
    ChassisDynamometerModeSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~ChassisDynamometerModeSkeleton() override = default;

    ara::com::internal::skeleton::Field<ChassisDynamometerMode::notifications> notifications;
};

}  // namespace nkt::services::chassisdynamometermode::skeleton

#endif  // TSRO_INTERFACES_CHASSISDYNAMOMETERMODE_SKELETON_H
// clang-format on
