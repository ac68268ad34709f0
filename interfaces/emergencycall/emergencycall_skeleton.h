// Generated skeleton of EmergencyCall.
#ifndef TSRO_INTERFACES_EMERGENCYCALL_SKELETON_H
#define TSRO_INTERFACES_EMERGENCYCALL_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/emergencycall/emergencycall.h"
// clang-format off

namespace nkt::services::emergencycall::skeleton {

// Server side of the one-field service: it passes the instance id and processing mode to the base,
// then attaches the public notifications field to the dispatcher and field handler found in the
// base's impl.
class EmergencyCallSkeleton : public ara::com::internal::skeleton::Skeleton<EmergencyCall> {
public:
    // The field's initializer needs impl, which exists because bases are constructed before
    // members. instanceId is taken by value and moved on, so it is spent afterwards.
    EmergencyCallSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , notifications(*impl->dispatcher, impl->field_handler) {}
    ~EmergencyCallSkeleton() override = default;

    ara::com::internal::skeleton::Field<EmergencyCall::notifications> notifications;
};

}  // namespace nkt::services::emergencycall::skeleton

#endif  // TSRO_INTERFACES_EMERGENCYCALL_SKELETON_H
// clang-format on
