// Generated skeleton of BlinkingLight.
#ifndef TSRO_INTERFACES_BLINKINGLIGHT_SKELETON_H
#define TSRO_INTERFACES_BLINKINGLIGHT_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/blinkinglight/blinkinglight.h"
// clang-format off

namespace nkt::services::blinkinglight::skeleton {

// Server side of the one-field service: the base class is set up for an instance id and a call
// processing mode, and the public field member is then attached to the dispatcher and field
// handler the base holds.
class BlinkingLightSkeleton : public ara::com::internal::skeleton::Skeleton<BlinkingLight> {
public:
    // The base is built before any member, which is why impl can be dereferenced in the field's
    // initializer. instanceId has been moved from by then.
    BlinkingLightSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , blinkingModes(*impl->dispatcher, impl->field_handler) {}
    ~BlinkingLightSkeleton() override = default;

    ara::com::internal::skeleton::Field<BlinkingLight::blinkingModes> blinkingModes;
};

}  // namespace nkt::services::blinkinglight::skeleton

#endif  // TSRO_INTERFACES_BLINKINGLIGHT_SKELETON_H
// clang-format on
