// Generated skeleton of ElectricDrive.
#ifndef TSRO_INTERFACES_ELECTRICDRIVE_SKELETON_H
#define TSRO_INTERFACES_ELECTRICDRIVE_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/electricdrive/electricdrive.h"
// clang-format off

namespace nkt::services::electricdrive::skeleton {

// Server side of the service with drive readings and notifications. The base is created for one
// instance, and both field members work through the dispatcher and field handler of its impl.
class ElectricDriveSkeleton : public ara::com::internal::skeleton::Skeleton<ElectricDrive> {
public:
    // Relies on the base being complete before the members: each initializer dereferences impl.
    // The dispatcher is passed as an object rather than a pointer, so impl->dispatcher must be set
    // by then. Member order follows the declarations below, not this list.
    ElectricDriveSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , electricDrives(*impl->dispatcher, impl->field_handler)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~ElectricDriveSkeleton() override = default;

    ara::com::internal::skeleton::Field<ElectricDrive::electricDrives> electricDrives;
    ara::com::internal::skeleton::Field<ElectricDrive::notifications> notifications;
};

}  // namespace nkt::services::electricdrive::skeleton

#endif  // TSRO_INTERFACES_ELECTRICDRIVE_SKELETON_H
// clang-format on
