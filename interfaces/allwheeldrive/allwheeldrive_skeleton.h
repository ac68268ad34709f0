// Generated skeleton of AllWheelDrive.
#ifndef TSRO_INTERFACES_ALLWHEELDRIVE_SKELETON_H
#define TSRO_INTERFACES_ALLWHEELDRIVE_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/allwheeldrive/allwheeldrive.h"
// clang-format off

namespace nkt::services::allwheeldrive::skeleton {

// Ties the AllWheelDrive interface to the generic skeleton base and exposes its one field,
// notifications.
class AllWheelDriveSkeleton : public ara::com::internal::skeleton::Skeleton<AllWheelDrive> {
public:
    // The base is constructed before the member, so impl already exists when the field takes the
    // dispatcher and field handler from it; the field must stay a member of this class.
    AllWheelDriveSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~AllWheelDriveSkeleton() override = default;

    ara::com::internal::skeleton::Field<AllWheelDrive::notifications> notifications;
};

}  // namespace nkt::services::allwheeldrive::skeleton

#endif  // TSRO_INTERFACES_ALLWHEELDRIVE_SKELETON_H
// clang-format on
