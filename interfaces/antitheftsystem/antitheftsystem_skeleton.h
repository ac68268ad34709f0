// Generated skeleton of AntiTheftSystem.
#ifndef TSRO_INTERFACES_ANTITHEFTSYSTEM_SKELETON_H
#define TSRO_INTERFACES_ANTITHEFTSYSTEM_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/antitheftsystem/antitheftsystem.h"
// clang-format off

namespace nkt::services::antitheftsystem::skeleton {

// Ties the AntiTheftSystem interface to the generic skeleton base and exposes its one field,
// systemStatus.
class AntiTheftSystemSkeleton : public ara::com::internal::skeleton::Skeleton<AntiTheftSystem> {
public:
    // The base is constructed first, which makes impl usable in the member's initialiser; the
    // field is built on the dispatcher and field handler that the base holds.
    AntiTheftSystemSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , systemStatus(*impl->dispatcher, impl->field_handler) {}
    ~AntiTheftSystemSkeleton() override = default;

    ara::com::internal::skeleton::Field<AntiTheftSystem::systemStatus> systemStatus;
};

}  // namespace nkt::services::antitheftsystem::skeleton

#endif  // TSRO_INTERFACES_ANTITHEFTSYSTEM_SKELETON_H
// clang-format on
