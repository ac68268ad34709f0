// The AntiTheftSystem SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/antitheftsystem/antitheftsystem_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::antitheftsystem::skeleton::AntiTheftSystemSkeleton;
using Rec = nkt::services::antitheftsystem::datatypes::DT_systemStatus_struct;

// 665: PDU 72 "UdTuPdu_DWAX_1"; 666: PDU 73 "UdTuPdu_DWA_1"; 647: PDU 69 "UdTuPdu_Flasher_1".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeAntiTheftSystem() {
    return MakeService<Skel>(nkt::services::antitheftsystem::AntiTheftSystem::instance_id, {
        Field<&Skel::systemStatus>{
            Record<Rec>{
                Const <&Rec::elementId>(1),
                Signal<&Rec::isAntiTheftSystemArmed,    unsigned char, 665>(),
                Signal<&Rec::alarmReason,               unsigned char, 666>(),
                Signal<&Rec::isAntiTheftSystemAlarming, unsigned char, 647>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServAntiTheftSystem() {
    AddServiceToMap(someip_services::MakeAntiTheftSystem());
}
