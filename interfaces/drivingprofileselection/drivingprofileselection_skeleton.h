// Generated skeleton of DrivingProfileSelection.
#ifndef TSRO_INTERFACES_DRIVINGPROFILESELECTION_SKELETON_H
#define TSRO_INTERFACES_DRIVINGPROFILESELECTION_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/drivingprofileselection/drivingprofileselection.h"
// clang-format off

namespace nkt::services::drivingprofileselection::skeleton {

// Server side of the two-field service. Both public field members are attached to the same
// dispatcher and field handler, which belong to the base's impl, so they share one service
// instance and one call processing mode.
class DrivingProfileSelectionSkeleton : public ara::com::internal::skeleton::Skeleton<DrivingProfileSelection> {
public:
    // The base constructor runs first and makes impl available to both initializers. The fields
    // are then built in declaration order, drivingModes before notifications, and destroyed in
    // reverse before the base.
    DrivingProfileSelectionSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , drivingModes(*impl->dispatcher, impl->field_handler)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~DrivingProfileSelectionSkeleton() override = default;

    ara::com::internal::skeleton::Field<DrivingProfileSelection::drivingModes> drivingModes;
    ara::com::internal::skeleton::Field<DrivingProfileSelection::notifications> notifications;
};

}  // namespace nkt::services::drivingprofileselection::skeleton

#endif  // TSRO_INTERFACES_DRIVINGPROFILESELECTION_SKELETON_H
// clang-format on
