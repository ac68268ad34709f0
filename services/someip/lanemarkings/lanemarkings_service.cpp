// The LaneMarkings SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include <cstdint>

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/lanemarkings/lanemarkings_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::lanemarkings::skeleton::LaneMarkingsSkeleton;
using Line = nkt::services::lanemarkings::datatypes::DT_lines_struct;
using Scene = nkt::services::lanemarkings::datatypes::DT_scenarios_struct;

// PDU 45 "BV1_Linien_01" feeds everything: signals 336-398. Each scaled member reads its signal
// twice, once scaled and once classified: the all-ones code of the signal's width is both its
// initial and its error value and passes unscaled.
// clang-format off

// Lines 1-4: every member.
template <Com_SignalIdType DistanceY, Com_SignalIdType StartX, Com_SignalIdType Width, Com_SignalIdType EndX,
          Com_SignalIdType Existence, Com_SignalIdType Colour, Com_SignalIdType Yaw, Com_SignalIdType Curvature,
          Com_SignalIdType CurvatureDelta, Com_SignalIdType LineId, Com_SignalIdType Type>
Record<Line> FullLine(std::uint32_t lineNo) {
    // Each range ends one below the all-ones code of its signal: 4094 under 4095 for 12 bits, 510
    // under 511 for 9, 254 under 255 for 8, 62 under 63 for 6. Scaling is raw times factor plus
    // offset, so distanceY raw 2048 gives 2048/256 - 8 = 0 and raw 4094 about 7.99;
    // existenceProbability raw 62 gives 62/64 + 1/32 = 1.0. Keep the signal and limits of a Scaled
    // row equal to those of the ValueType row below it, or value and classification disagree.
    // Colour, lineId and type are plain codes without a classification.
    return {
        Const    <&Line::lineNo>(lineNo),
        Scaled   <&Line::distanceY,                         unsigned short, DistanceY,      0, 4094, float>(1.0f / 256, -8.0f),
        ValueType<&Line::distanceYValueType,                unsigned short, DistanceY,      0, 4094, 4095, 4095>(),
        Scaled   <&Line::startX,                            unsigned char,  StartX,         0, 254,  float>(1.0f / 4, 0.0f),
        ValueType<&Line::startXValueType,                   unsigned char,  StartX,         0, 254,  255,  255>(),
        Scaled   <&Line::width,                             unsigned char,  Width,          0, 254,  float>(1.0f / 128, -1.0f),
        ValueType<&Line::widthValueType,                    unsigned char,  Width,          0, 254,  255,  255>(),
        Scaled   <&Line::endX,                              unsigned short, EndX,           0, 510,  float>(1.0f / 4, 0.0f),
        ValueType<&Line::endXValueType,                     unsigned short, EndX,           0, 510,  511,  511>(),
        Scaled   <&Line::existenceProbability,              unsigned char,  Existence,      0, 62,   float>(1.0f / 64, 1.0f / 32),
        ValueType<&Line::existenceProbabilityValueType,     unsigned char,  Existence,      0, 62,   63,   63>(),
        Signal   <&Line::colour,                            unsigned char,  Colour>(),
        Scaled   <&Line::yawAngle,                          unsigned short, Yaw,            0, 4094, float>(1.0f / 2048, -1.0f),
        ValueType<&Line::yawAngleValueType,                 unsigned short, Yaw,            0, 4094, 4095, 4095>(),
        Scaled   <&Line::horizontalCurvature,               unsigned short, Curvature,      0, 4094, float>(1.0f / 65536, -1.0f / 32),
        ValueType<&Line::horizontalCurvatureValueType,      unsigned short, Curvature,      0, 4094, 4095, 4095>(),
        Scaled   <&Line::horizontalCurvatureDelta,          unsigned short, CurvatureDelta, 0, 4094, float>(1.0f / 2097152, -1.0f / 1024),
        ValueType<&Line::horizontalCurvatureDeltaValueType, unsigned short, CurvatureDelta, 0, 4094, 4095, 4095>(),
        Signal   <&Line::lineId,                            unsigned char,  LineId>(),
        Signal   <&Line::type,                              unsigned char,  Type>(),
    };
}

// Lines 7 and 8: no distance, width, colour, id or type.
template <Com_SignalIdType StartX, Com_SignalIdType EndX, Com_SignalIdType Existence, Com_SignalIdType Yaw,
          Com_SignalIdType Curvature, Com_SignalIdType CurvatureDelta>
Record<Line> ShortLine(std::uint32_t lineNo) {
    return {
        Const    <&Line::lineNo>(lineNo),
        Scaled   <&Line::startX,                            unsigned char,  StartX,         0, 254,  float>(1.0f / 4, 0.0f),
        ValueType<&Line::startXValueType,                   unsigned char,  StartX,         0, 254,  255,  255>(),
        Scaled   <&Line::endX,                              unsigned short, EndX,           0, 510,  float>(1.0f / 4, 0.0f),
        ValueType<&Line::endXValueType,                     unsigned short, EndX,           0, 510,  511,  511>(),
        Scaled   <&Line::existenceProbability,              unsigned char,  Existence,      0, 62,   float>(1.0f / 64, 1.0f / 32),
        ValueType<&Line::existenceProbabilityValueType,     unsigned char,  Existence,      0, 62,   63,   63>(),
        Scaled   <&Line::yawAngle,                          unsigned short, Yaw,            0, 4094, float>(1.0f / 2048, -1.0f),
        ValueType<&Line::yawAngleValueType,                 unsigned short, Yaw,            0, 4094, 4095, 4095>(),
        Scaled   <&Line::horizontalCurvature,               unsigned short, Curvature,      0, 4094, float>(1.0f / 65536, -1.0f / 32),
        ValueType<&Line::horizontalCurvatureValueType,      unsigned short, Curvature,      0, 4094, 4095, 4095>(),
        Scaled   <&Line::horizontalCurvatureDelta,          unsigned short, CurvatureDelta, 0, 4094, float>(1.0f / 2097152, -1.0f / 1024),
        ValueType<&Line::horizontalCurvatureDeltaValueType, unsigned short, CurvatureDelta, 0, 4094, 4095, 4095>(),
    };
}

std::shared_ptr<SomeIpService<Skel>> MakeLaneMarkings() {
    return MakeService<Skel>(nkt::services::lanemarkings::LaneMarkings::instance_id, {
        Field<&Skel::lines>{
            //        distanceY startX width endX existence colour yaw curvature delta lineId type
            FullLine< 371,      343,   375,  364, 341,      376,   372, 373,     374,  345,   377>(1),
            FullLine< 378,      344,   382,  365, 342,      383,   379, 380,     381,  346,   384>(2),
            FullLine< 385,      363,   389,  368, 366,      390,   386, 387,     388,  347,   391>(3),
            FullLine< 392,      367,   396,  369, 370,      397,   393, 394,     395,  355,   398>(4),
            //        startX endX existence yaw curvature delta
            ShortLine<351,   353, 352,      348, 349,      350>(7),
            ShortLine<359,   361, 360,      356, 357,      358>(8),
        },
        Field<&Skel::scenarios>{
            Record<Scene>{
                Const <&Scene::scenarioType>(1),
                Signal<&Scene::exitLeftDetected,     unsigned char, 337>(),
                Signal<&Scene::exitRightDetected,    unsigned char, 338>(),
                Signal<&Scene::roadWorksDetected,    unsigned char, 354>(),
                Signal<&Scene::entryLeftDetected,    unsigned char, 339>(),
                Signal<&Scene::entryRightDetected,   unsigned char, 340>(),
                Signal<&Scene::intersectionDetected, unsigned char, 362>(),
                Signal<&Scene::arrowMarker,          unsigned char, 336>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// Defined outside someip_services because SignalToServiceMap is a global class, hence the
// qualified call. The argument is evaluated first, so the service is already built and offered
// when AddServiceToMap receives it. Nothing here remembers an earlier call: a second one would run
// MakeLaneMarkings again with the same instance_id, so call it once per map.
void SignalToServiceMap::ConstructSomeIPServLaneMarkings() { AddServiceToMap(someip_services::MakeLaneMarkings()); }
