// The BlinkingLight SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/blinkinglight/blinkinglight_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::blinkinglight::skeleton::BlinkingLightSkeleton;
using Rec = nkt::services::blinkinglight::datatypes::DT_blinkingModes_struct;

// Signal 645 + n is bit n of PDU 69 "UdTuPdu_Flasher_1".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeBlinkingLight() {
    // The record order sets the element order, while the link between mode and signal is a
    // hand-kept table, not a formula: mode 1 reads 648 (bit 3), mode 14 reads 645 (bit 0) and mode
    // 15 reads 653 (bit 8). The 15 records use the signals 645 to 659 once each, so swapping two
    // numbers still compiles but reports the wrong mode as active. The requester is a constant
    // sent with the record, not received, and is not unique: modes 1, 2, 13 and 14 share requester
    // 1, and modes 4 and 5 share 5. A reader must therefore tell records apart by mode.
    return MakeService<Skel>(nkt::services::blinkinglight::BlinkingLight::instance_id, {
        Field<&Skel::blinkingModes>{
            //          mode                          isActive                                   requester
            Record<Rec>{Const<&Rec::mode>( 1), Signal<&Rec::isActive, unsigned char, 648>(), Const<&Rec::requester>( 1)},
            Record<Rec>{Const<&Rec::mode>( 2), Signal<&Rec::isActive, unsigned char, 652>(), Const<&Rec::requester>( 1)},
            Record<Rec>{Const<&Rec::mode>( 3), Signal<&Rec::isActive, unsigned char, 656>(), Const<&Rec::requester>( 3)},
            Record<Rec>{Const<&Rec::mode>( 4), Signal<&Rec::isActive, unsigned char, 659>(), Const<&Rec::requester>( 5)},
            Record<Rec>{Const<&Rec::mode>( 5), Signal<&Rec::isActive, unsigned char, 658>(), Const<&Rec::requester>( 5)},
            Record<Rec>{Const<&Rec::mode>( 6), Signal<&Rec::isActive, unsigned char, 647>(), Const<&Rec::requester>( 6)},
            Record<Rec>{Const<&Rec::mode>( 7), Signal<&Rec::isActive, unsigned char, 646>(), Const<&Rec::requester>( 9)},
            Record<Rec>{Const<&Rec::mode>( 8), Signal<&Rec::isActive, unsigned char, 650>(), Const<&Rec::requester>( 4)},
            Record<Rec>{Const<&Rec::mode>( 9), Signal<&Rec::isActive, unsigned char, 649>(), Const<&Rec::requester>(10)},
            Record<Rec>{Const<&Rec::mode>(10), Signal<&Rec::isActive, unsigned char, 654>(), Const<&Rec::requester>( 2)},
            Record<Rec>{Const<&Rec::mode>(11), Signal<&Rec::isActive, unsigned char, 655>(), Const<&Rec::requester>(12)},
            Record<Rec>{Const<&Rec::mode>(12), Signal<&Rec::isActive, unsigned char, 651>(), Const<&Rec::requester>( 8)},
            Record<Rec>{Const<&Rec::mode>(13), Signal<&Rec::isActive, unsigned char, 657>(), Const<&Rec::requester>( 1)},
            Record<Rec>{Const<&Rec::mode>(14), Signal<&Rec::isActive, unsigned char, 645>(), Const<&Rec::requester>( 1)},
            Record<Rec>{Const<&Rec::mode>(15), Signal<&Rec::isActive, unsigned char, 653>(), Const<&Rec::requester>( 7)},
        },
    });
}
// clang-format on

}  // namespace someip_services

// Defined after the namespace closes because SignalToServiceMap is not a member of
// someip_services, which is also why the call is qualified. Each call builds another service with
// the same instance_id, so call it once per map.
void SignalToServiceMap::ConstructSomeIPServBlinkingLight() { AddServiceToMap(someip_services::MakeBlinkingLight()); }
