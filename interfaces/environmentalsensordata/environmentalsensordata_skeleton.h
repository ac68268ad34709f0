// Generated skeleton of EnvironmentalSensorData.
#ifndef TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_SKELETON_H
#define TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_SKELETON_H

#include <utility>

#include "binding/skeleton.h"
#include "interfaces/environmentalsensordata/environmentalsensordata.h"
// clang-format off

namespace nkt::services::environmentalsensordata::skeleton {

// Server side of the sensor data service. The base is set up for the given instance and processing
// mode, and the public sensorData field is connected to the dispatcher and field handler that the
// base's impl provides.
class EnvironmentalSensorDataSkeleton : public ara::com::internal::skeleton::Skeleton<EnvironmentalSensorData> {
public:
    // Initialization order matters: the base sets up impl, and only then can the field dereference
    // it. Any further field would be added the same way, as a member plus an initializer with the
    // same two arguments.
    EnvironmentalSensorDataSkeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : Skeleton(std::move(instanceId), mode)
        , sensorData(*impl->dispatcher, impl->field_handler) {}
    ~EnvironmentalSensorDataSkeleton() override = default;

    ara::com::internal::skeleton::Field<EnvironmentalSensorData::sensorData> sensorData;
};

}  // namespace nkt::services::environmentalsensordata::skeleton

#endif  // TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_SKELETON_H
// clang-format on
