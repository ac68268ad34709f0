// The SmartChargingStatisticSync SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/smartchargingstatisticsync/smartchargingstatisticsync_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::smartchargingstatisticsync::skeleton::SmartChargingStatisticSyncSkeleton;
using Core = nkt::services::smartchargingstatisticsync::datatypes::DT_chargingCoreInformations_struct;
using Ext = nkt::services::smartchargingstatisticsync::datatypes::DT_chargingExtendedInformations_struct;

// Core record: PDU 75 "UdTuPdu_CMS_1" (681) and PDU 76 "UdTuPdu_CMS_2" (682, 683, 686, 687); data
// ids 2, 3, 7 and 8 have no signal and stay absent. Extended record: PDU 74 "UdTuPdu_ECM_1" (677,
// 678), PDUs 92-96 "UdTuPdu_ECP_2".."_6" (the eleven tables of 192 values and 899, 909-912) and
// PDU 38 "Motor_52" (264). Raw values outside a range pass unscaled, as peers expect them.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeSmartChargingStatisticSync() {
    // Scaling is raw times factor plus offset. AC and DC power and the cpPower elements use 100
    // and -50000: raw 500 gives 0, raw 4500 gives 400000, and raw 4501 lies outside the range and
    // stays 4501. costMultiplier maps raw 0-6 to -3 to 3, so its elements must be signed. The two
    // duration tables have factor 1 and a range that covers the whole unsigned short, so their
    // values arrive unchanged. The table ids do not follow the member order: the start powers are
    // 905-907, the costs 901-903 and the power limit 904. Id 898 is mapped to nothing.
    return MakeService<Skel>(nkt::services::smartchargingstatisticsync::SmartChargingStatisticSync::instance_id, {
        Field<&Skel::chargingCoreInformations>{
            Record<Core>{
                Const <&Core::elementId>(1),
                Signal<&Core::chargingType,                unsigned char,  681>(),
                Signal<&Core::connectionState,             unsigned char,  687>(),
                Scaled<&Core::powerConsumptionAc,          unsigned short, 682, 0, 4500, int>(100, -50000),
                Scaled<&Core::powerConsumptionDc,          unsigned short, 683, 0, 4500, int>(100, -50000),
                Signal<&Core::stateChargingManagementCore, unsigned char,  686>(),
            },
        },
        Field<&Skel::chargingExtendedInformations>{
            Record<Ext>{
                Const      <&Ext::elementId>(1),
                Signal     <&Ext::stateChargingSession,          unsigned char,  678>(),
                Signal     <&Ext::reasonChargingPlanDiscrepancy, unsigned char,  677>(),
                Signal     <&Ext::currency,                      unsigned short, 909>(),
                Signal     <&Ext::costKind,                      unsigned char,  911>(),
                ArraySignal<&Ext::pptDuration,                   unsigned short, 900, 192>(1,   0,      0, 65535),
                ArraySignal<&Ext::pptStartPower1,                unsigned short, 905, 192>(100, 0,      0, 2000),
                ArraySignal<&Ext::pptStartPower2,                unsigned short, 906, 192>(100, 0,      0, 2000),
                ArraySignal<&Ext::pptStartPower3,                unsigned short, 907, 192>(100, 0,      0, 2000),
                ArraySignal<&Ext::pptCost1,                      unsigned short, 901, 192>(1,   0,      0, 1000),
                ArraySignal<&Ext::pptCost2,                      unsigned short, 902, 192>(1,   0,      0, 1000),
                ArraySignal<&Ext::pptCost3,                      unsigned short, 903, 192>(1,   0,      0, 1000),
                ArraySignal<&Ext::pptPowerLimit,                 unsigned short, 904, 192>(100, 0,      0, 2000),
                Signal     <&Ext::pltLastSlot,                   unsigned char,  910>(),
                ArraySignal<&Ext::cpDuration,                    unsigned short, 896, 192>(1,   0,      0, 65535),
                ArraySignal<&Ext::cpPower,                       unsigned short, 897, 192>(100, -50000, 0, 4500),
                Signal     <&Ext::cpLastSlot,                    unsigned char,  899>(),
                Signal     <&Ext::isRenegotiationEvNeeded,       unsigned char,  912>(),
                ArraySignal<&Ext::costMultiplier,                unsigned char,  908, 192>(1,   -3,     0, 6),
                // The last flag is set here alone and changes nothing; the result is truncated.
                Scaled     <&Ext::actualSoc,                     unsigned char,  264, 0, 200, float, true>(0.5f, 0.0f),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// Defined outside someip_services because the class lives at global scope, which is also why the
// builder's name needs its namespace in the call below.
void SignalToServiceMap::ConstructSomeIPServSmartChargingStatisticSync() {
    // The map receives a finished service, since the argument is evaluated before the call; an
    // exception from the builder leaves the map as it was.
    AddServiceToMap(someip_services::MakeSmartChargingStatisticSync());
}
