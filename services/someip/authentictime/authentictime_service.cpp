// The AuthenticTime SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/authentictime/authentictime_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::authentictime::skeleton::AuthenticTimeSkeleton;
using Rec = nkt::services::authentictime::datatypes::DT_times_struct;

// All signals of PDU 68 "SOK_UdTuPdu_TMbase_AT_Current". Record 1: the current authentic time;
// record 2: the time of the last successful authentication with the backend.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeAuthenticTime() {
    // The id after each raw type selects the Com signal, and the ids do not follow calendar order:
    // in the first record month is 643, day 640 and hour 641. A row that is moved or copied must
    // therefore keep its own id. The raw type differs per row too: unsigned short for year,
    // unsigned int for unixDate, unsigned char for the rest. Signal 639 is named four times, for
    // quality and available in both records, so the two records cannot differ in where these
    // members come from. The constant type, 1 or 2, tells the otherwise identically shaped records
    // apart.
    return MakeService<Skel>(nkt::services::authentictime::AuthenticTime::instance_id, {
        Field<&Skel::times>{
            Record<Rec>{
                Const    <&Rec::type>(1),
                Signal   <&Rec::year,      unsigned short, 633>(),
                Signal   <&Rec::month,     unsigned char,  643>(),
                Signal   <&Rec::day,       unsigned char,  640>(),
                Signal   <&Rec::hour,      unsigned char,  641>(),
                Signal   <&Rec::minute,    unsigned char,  642>(),
                Signal   <&Rec::second,    unsigned char,  644>(),
                Signal   <&Rec::unixDate,  unsigned int,   631>(),
                Signal   <&Rec::quality,   unsigned char,  639>(),
                ValueType<&Rec::available, unsigned char,  639, 0, 254, 255, 255>(),
            },
            Record<Rec>{
                Const    <&Rec::type>(2),
                Signal   <&Rec::year,      unsigned short, 632>(),
                Signal   <&Rec::month,     unsigned char,  637>(),
                Signal   <&Rec::day,       unsigned char,  634>(),
                Signal   <&Rec::hour,      unsigned char,  635>(),
                Signal   <&Rec::minute,    unsigned char,  636>(),
                Signal   <&Rec::second,    unsigned char,  638>(),
                Signal   <&Rec::unixDate,  unsigned int,   630>(),
                Signal   <&Rec::quality,   unsigned char,  639>(),
                ValueType<&Rec::available, unsigned char,  639, 0, 254, 255, 255>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// Defined at global scope because SignalToServiceMap is a global class, which is why the factory
// needs its namespace prefix. The factory runs to its end before AddServiceToMap is entered, so an
// exception while the service is built leaves nothing registered. Nothing here checks for an
// earlier call.
void SignalToServiceMap::ConstructSomeIPServAuthenticTime() { AddServiceToMap(someip_services::MakeAuthenticTime()); }
