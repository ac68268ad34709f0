// The SideAssist SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/sideassist/sideassist_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::sideassist::skeleton::SideAssistSkeleton;
using Camera = nkt::services::sideassist::datatypes::DT_cameraStatus_struct;
using Note = nkt::services::sideassist::datatypes::DT_rearRadarNotifications_struct;
using Status = nkt::services::sideassist::datatypes::DT_rearRadarStatus_struct;
using CamObj = nkt::services::sideassist::datatypes::DT_relevantCameraObjects_struct;
using Radar = nkt::services::sideassist::datatypes::DT_relevantRearRadarObjects_struct;

// One rear radar object slot e (1-6) of PDU 54: measured 461 + 2e, id 462 + 2e, then the five
// signals 470 + 5e .. 474 + 5e: velocity X and Y, class, position X and Y. The class is written last.
template <Com_SignalIdType Measured, Com_SignalIdType First>
Record<Radar> RadarObject(std::uint32_t slot) {
    // clang-format off
    return Record<Radar>{
        Const <&Radar::type>(slot),
        Signal<&Radar::objectMeasured,          unsigned char,  Measured>(),
        Signal<&Radar::objectId,                unsigned char,  Measured + 1>(),
        Scaled<&Radar::objectRelativeVelocityX, unsigned short, First,     0, 510, float>(0.25f,    -37.5f),
        Scaled<&Radar::objectRelativeVelocityY, unsigned short, First + 1, 0, 510, float>(0.03125f, -7.9375f),
        Scaled<&Radar::objectPositionX,         unsigned short, First + 3, 0, 510, float>(0.25f,    -102.5f),
        Scaled<&Radar::objectPositionY,         unsigned char,  First + 4, 0, 254, float>(0.125f,   -16.0f),
        Signal<&Radar::objectClass,             unsigned char,  First + 2>(),
    };
    // clang-format on
}

// PDU 48 "Kamera_SDA_01": 404-416 (camera status and the three camera objects); PDU 53
// "Heckradar_01": 434 and 455; PDU 54 "Heckradar_02": the flags 459-462 and the six object slots
// 463-504. Signal 414 feeds three members: physical (scaled inside 2-26), logical and value type.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeSideAssist() {
    // The signal ids follow no common stride, so each record must name its own: camera object 1
    // takes 405, 409 and 410, object 3 takes 404, 411 and 412, and the notification for side 1
    // pairs 459 with 461. A scaled member is raw times factor plus offset, so camera velocity runs
    // from -240 at raw 0 to about 241 at raw 62. In the radar slots X velocity covers -37.5 to 90,
    // X position -102.5 to 25 and Y position -16 to 15.75. RadarObject<469, 490>(4) reads 469, 470
    // and 490-494.
    return MakeService<Skel>(nkt::services::sideassist::SideAssist::instance_id, {
        Field<&Skel::cameraStatus>{
            Record<Camera>{
                Const    <&Camera::elementId>(1),
                Signal   <&Camera::cameraFunctionStatus,          unsigned char, 415>(),
                Scaled   <&Camera::cameraVisibilityPhysicalValue, unsigned char, 414, 2, 26, signed char>(10, -10),
                Signal   <&Camera::cameraVisibilityLogicalValue,  unsigned char, 414>(),
                ValueType<&Camera::cameraVisibilityValueType,     unsigned char, 414, 2, 26, 0, 0>(),
                Signal   <&Camera::cameraSelfGlare,               unsigned char, 413>(),
                Signal   <&Camera::statusLightning,               unsigned char, 416>(),
            },
        },
        Field<&Skel::rearRadarNotifications>{
            Record<Note>{Const<&Note::side>(1), Signal<&Note::info, unsigned char, 459>(), Signal<&Note::warning, unsigned char, 461>()},
            Record<Note>{Const<&Note::side>(2), Signal<&Note::info, unsigned char, 460>(), Signal<&Note::warning, unsigned char, 462>()},
        },
        Field<&Skel::rearRadarStatus>{
            Record<Status>{
                Const <&Status::elementId>(1),
                Signal<&Status::rearRadarFunctionStatus, unsigned char, 434>(),
                Signal<&Status::sprayRain,               unsigned char, 455>(),
            },
        },
        Field<&Skel::relevantCameraObjects>{
            Record<CamObj>{
                Const <&CamObj::type>(1),
                Scaled<&CamObj::objectVelocity,         unsigned char, 405, 0, 62, float>(7.7581f, -240.0f),
                Scaled<&CamObj::distanceToFirstObject,  unsigned char, 409, 0, 62, float>(4.0323f, 0.0f),
                Scaled<&CamObj::distanceToSecondObject, unsigned char, 410, 0, 62, float>(4.0323f, 0.0f),
            },
            Record<CamObj>{
                Const <&CamObj::type>(2),
                Scaled<&CamObj::objectVelocity,         unsigned char, 406, 0, 62, float>(7.7581f, -240.0f),
                Scaled<&CamObj::distanceToFirstObject,  unsigned char, 407, 0, 62, float>(4.0323f, 0.0f),
                Scaled<&CamObj::distanceToSecondObject, unsigned char, 408, 0, 62, float>(4.0323f, 0.0f),
            },
            Record<CamObj>{
                Const <&CamObj::type>(3),
                Scaled<&CamObj::objectVelocity,         unsigned char, 404, 0, 62, float>(7.7581f, -240.0f),
                Scaled<&CamObj::distanceToFirstObject,  unsigned char, 411, 0, 62, float>(4.0323f, 0.0f),
                Scaled<&CamObj::distanceToSecondObject, unsigned char, 412, 0, 62, float>(4.0323f, 0.0f),
            },
        },
        Field<&Skel::relevantRearRadarObjects>{
            RadarObject<463, 475>(1),
            RadarObject<465, 480>(2),
            RadarObject<467, 485>(3),
            RadarObject<469, 490>(4),
            RadarObject<471, 495>(5),
            RadarObject<473, 500>(6),
        },
    });
}
// clang-format on

}  // namespace someip_services

// The builder is the call's argument, so it has finished before AddServiceToMap runs, and if it
// throws, nothing is added to the map. The definition stands at global scope because
// SignalToServiceMap is not a member of someip_services; moved into that namespace it would not
// compile.
void SignalToServiceMap::ConstructSomeIPServSideAssist() { AddServiceToMap(someip_services::MakeSideAssist()); }
