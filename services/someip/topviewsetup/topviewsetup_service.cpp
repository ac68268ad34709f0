// The TopviewSetup SOME/IP service: its mapping from Com signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/topviewsetup/topviewsetup_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::topviewsetup::skeleton::TopviewSetupSkeleton;
using CamCfg = nkt::services::topviewsetup::datatypes::DT_cameraConfigurations_struct;
using CamKey = nkt::services::topviewsetup::datatypes::DT_TopviewSetup_cameraConfigurations_elementId;
using Cam = nkt::services::topviewsetup::datatypes::DT_cameraProperties_struct;
using StreamCfg = nkt::services::topviewsetup::datatypes::DT_streamConfigurations_struct;
using Stream = nkt::services::topviewsetup::datatypes::DT_streamProperties_struct;

namespace {

// Camera e of PDU 58 "TV_BDP_01": status 540+e, calibration 544+e, 548+e, 552+e (0.01 degree
// from -180), orientation 556+e, 560+e, 564+e (offset -5000).
// clang-format off
template <unsigned E>
Record<Cam> Camera() {
    return {
        Const <&Cam::elementId>(E),
        Signal<&Cam::cameraStatus,           unsigned char,  540 + E>(),
        Scaled<&Cam::cameraCalibrationPitch, unsigned short, 544 + E, 0, 36000, float>(0.01f, -180.0f),
        Scaled<&Cam::cameraCalibrationRoll,  unsigned short, 548 + E, 0, 36000, float>(0.01f, -180.0f),
        Scaled<&Cam::cameraCalibrationYaw,   unsigned short, 552 + E, 0, 36000, float>(0.01f, -180.0f),
        Scaled<&Cam::cameraOrientationX,     unsigned short, 556 + E, 0, 10000, short>(1, -5000),
        Scaled<&Cam::cameraOrientationY,     unsigned short, 560 + E, 0, 10000, short>(1, -5000),
        Scaled<&Cam::cameraOrientationZ,     unsigned short, 564 + E, 0, 10000, short>(1, -5000),
    };
}
// clang-format on

}  // namespace

// Set-only: camera keys 0-3 enable cameras through Tx signals 37-34, stream key 0 writes the
// profile (39) and the activation (38), all in Tx I-PDU 7. Signal 39 is 7 bits wide: Com keeps
// the low 7 bits of a larger profile (200 goes out as 72) and leaves its neighbours alone.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeTopviewSetup() {
    return MakeService<Skel>(nkt::services::topviewsetup::TopviewSetup::instance_id, {
        SetOnlyField<&Skel::cameraConfigurations, &CamCfg::elementId>()
            .Key(CamKey{0}, {TxSignal<&CamCfg::isToBeEnabled, unsigned char, 37, 0>()})
            .Key(CamKey{1}, {TxSignal<&CamCfg::isToBeEnabled, unsigned char, 36, 0>()})
            .Key(CamKey{2}, {TxSignal<&CamCfg::isToBeEnabled, unsigned char, 35, 0>()})
            .Key(CamKey{3}, {TxSignal<&CamCfg::isToBeEnabled, unsigned char, 34, 0>()}),
        Field<&Skel::cameraProperties>{Camera<0>(), Camera<1>(), Camera<2>(), Camera<3>()},
        SetOnlyField<&Skel::streamConfigurations, &StreamCfg::elementId>()
            .Key(0, {TxSignal<&StreamCfg::profile,          unsigned char, 39, 0>(),
                     TxSignal<&StreamCfg::activationSignal, unsigned char, 38, 0>()}),
        Field<&Skel::streamProperties>{
            Record<Stream>{Const<&Stream::elementId>(0), Signal<&Stream::configurationStatus, unsigned char, 539>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTopviewSetup() { AddServiceToMap(someip_services::MakeTopviewSetup()); }
