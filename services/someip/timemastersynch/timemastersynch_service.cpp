/*
 * Maps one service in both directions between Com signals and its fields. Received signals fill
 * the records of atRequest, standbytime and time, while a record set by a client on one of the
 * other three fields is looked up by its elementId and written out through that key's transmit
 * writers. The writers of nextDstChange come from a function of their own, which the builder
 * calls, so other callers can use the identical list. The header included first must stay: it
 * specialises the all-zero rule for the challenge before the string mapper is instantiated on that
 * member here.
 */
#include "services/someip/timemastersynch/timemastersynch_service.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::timemastersynch::skeleton::TimemasterSynchSkeleton;
namespace dt = nkt::services::timemastersynch::datatypes;
using Request = dt::DT_atRequest_struct;
using Response = dt::DT_atResponse_struct;
using Offset = dt::DT_customerTimeOffset_struct;
using Dst = dt::DT_nextDstChange_struct;
using Standby = dt::DT_standbytime_struct;
using Time = dt::DT_time_struct;

// clang-format off
// Tx I-PDU 4, bytes 8..15
TxRecord<Dst> NextDstChangeWriters() {
    // The last template argument is set per member: 4095, 15, 31 and 63 are the largest values of
    // 12, 4, 5 and 6 bits, while the day has 0. byMinutes is signed but its signal is unsigned, so
    // the offset of -60 moves the range -60 to 60 to raw 0 to 120; for example, 0 minutes goes out
    // as 60.
    return {TxSignal<&Dst::year,   unsigned short, 25, 4095>(),
            TxSignal<&Dst::month,  unsigned char,  26, 15>(),
            TxSignal<&Dst::day,    unsigned char,  27, 0>(),
            TxSignal<&Dst::hour,   unsigned char,  28, 31>(),
            TxSignal<&Dst::minute, unsigned char,  29, 63>(),
            TxSignal<&Dst::second, unsigned char,  30, 63>(),
            TxScaled<&Dst::byMinutes, unsigned char, 31, signed char>(1, -60, -60, 60, 127)};
}

// Rx I-PDU 67 "UdTuPdu_TMbase_1" fills atRequest, standbytime and time; every Set-only field has
// one record key, 1.
std::shared_ptr<SomeIpService<Skel>> MakeTimemasterSynch() {
    // The two time records differ in more than their type: type 1 carries the sequence number,
    // type 2 the two plt offsets. From month to second and quality, the ids of type 2 are those of
    // type 1 less 6 (month 627 and 621), but the years are 616 and 615, so one list cannot be
    // derived from the other by a single step. vehicleOffTime is raw times 4, at most 4093 * 4 =
    // 16372, which fits its unsigned short. The challenge has the same length, 44, in the request
    // and in the response.
    return MakeService<Skel>(nkt::services::timemastersynch::TimemasterSynch::instance_id, {
        Field<&Skel::atRequest>{
            Record<Request>{Const<&Request::elementId>(1),
                            StringSignal<&Request::challenge,   608, 44>(),
                            StringSignal<&Request::rtcTime,     610, 20>(),
                            StringSignal<&Request::minimumTime, 609, 20>()},
        },
        // Tx I-PDU 11
        SetOnlyField<&Skel::atResponse, &Response::elementId>()
            .Key(1, {TxString<&Response::challenge,     62, 44>(),
                     TxString<&Response::authenticTime, 63, 20>()}),
        // Tx I-PDU 4, bytes 0..7
        SetOnlyField<&Skel::customerTimeOffset, &Offset::elementId>()
            .Key(1, {TxSignal<&Offset::sequenceNr, unsigned int, 23, 0>(),
                     TxSignal<&Offset::bySeconds,  unsigned int, 24, 0>()}),
        // Tx I-PDU 4, bytes 8..15
        SetOnlyField<&Skel::nextDstChange, &Dst::elementId>().Key(1, NextDstChangeWriters()),
        Field<&Skel::standbytime>{
            Record<Standby>{Const<&Standby::elementId>(1),
                            Signal<&Standby::seconds, unsigned int, 613>(),
                            Scaled<&Standby::vehicleOffTime, unsigned short, 617, 0, 4093, unsigned short>(4, 0)},
        },
        Field<&Skel::time>{
            Record<Time>{Const<&Time::type>(1),
                         Signal<&Time::sequenceNr, unsigned int,   614>(),
                         Signal<&Time::year,       unsigned short, 616>(),
                         Signal<&Time::month,      unsigned char,  627>(),
                         Signal<&Time::day,        unsigned char,  624>(),
                         Signal<&Time::hour,       unsigned char,  625>(),
                         Signal<&Time::minute,     unsigned char,  626>(),
                         Signal<&Time::second,     unsigned char,  629>(),
                         Signal<&Time::quality,    unsigned char,  628>()},
            Record<Time>{Const<&Time::type>(2),
                         Signal<&Time::year,                 unsigned short, 615>(),
                         Signal<&Time::month,                unsigned char,  621>(),
                         Signal<&Time::day,                  unsigned char,  618>(),
                         Signal<&Time::hour,                 unsigned char,  619>(),
                         Signal<&Time::minute,               unsigned char,  620>(),
                         Signal<&Time::second,               unsigned char,  623>(),
                         Signal<&Time::quality,              unsigned char,  622>(),
                         Signal<&Time::pltOffsetSeconds,     unsigned int,   612>(),
                         Signal<&Time::pltOffsetNanoSeconds, unsigned int,   611>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTimemasterSynch() {
    // The returned shared_ptr passes straight to the map; this function keeps no reference of its
    // own.
    AddServiceToMap(someip_services::MakeTimemasterSynch());
}
