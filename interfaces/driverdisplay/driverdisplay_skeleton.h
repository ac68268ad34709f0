// Generated skeleton of DriverDisplay.
#ifndef TSRO_INTERFACES_DRIVERDISPLAY_SKELETON_H
#define TSRO_INTERFACES_DRIVERDISPLAY_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/driverdisplay/driverdisplay.h"
// clang-format off

namespace nkt::services::driverdisplay::skeleton {

// Ties one notifications field to a service instance: the base class owns the instance setup, and
// the field member shares the dispatcher and field handler reached through the base's impl.
class DriverDisplaySkeleton : public ara::com::internal::skeleton::Skeleton<DriverDisplay> {
public:
    // Base construction precedes member construction, so impl is set up before the field
    // dereferences it. On destruction the order reverses, and the field goes while the base still
    // exists.
    DriverDisplaySkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~DriverDisplaySkeleton() override = default;

    ara::com::internal::skeleton::Field<DriverDisplay::notifications> notifications;
};

}  // namespace nkt::services::driverdisplay::skeleton

#endif  // TSRO_INTERFACES_DRIVERDISPLAY_SKELETON_H
// clang-format on
