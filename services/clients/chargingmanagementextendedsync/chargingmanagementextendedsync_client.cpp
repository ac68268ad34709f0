// The ChargingManagementExtendedSync client: three notified fields into Tx I-PDUs 1, 8 and 12 to
// 15 (I-PDU 1 shared with the RouteBasedEnergyContents client), and Rx I-PDUs 74, 76, 77, 92 and
// 96 into Sets of chargeModes and estimatedTimesAndInfos.
#include "services/clients/someip_clients.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync_proxy.h"

namespace client_services {

using namespace gateway::mapping;
using Proxy = nkt::services::chargingmanagementextendedsync::proxy::ChargingManagementExtendedSyncProxy;
namespace dt = nkt::services::chargingmanagementextendedsync::datatypes;
using Profiles = dt::DT_activeChargingProfiles_struct;
using Timers = dt::DT_nextChargingTimers_struct;
using Preferred = dt::DT_preferredChargingTimes_struct;
using Modes = dt::DT_chargeModes_struct;
using Estimates = dt::DT_estimatedTimesAndInfos_struct;

// clang-format off
std::shared_ptr<SomeIpClient<Proxy>> MakeChargingManagementExtendedSync() {
    // The first argument is the braced list of Sets and the notified fields follow as further
    // arguments, so a new Set goes inside the braces and a new field after them. The members are
    // not listed in number order, so a number cannot be derived from its neighbour: in chargeModes
    // immediate discharging has 696 and home storage charging 695, and in estimatedTimesAndInfos
    // the start day has 676 but the start hour 675. The years and targetRange need unsigned short,
    // as the 4095 and 1023 in their Tx lines do not fit an unsigned char.
    return MakeClient<Proxy>(
        {// Rx I-PDUs 76 and 77
         SetField<&Proxy::chargeModes>{
            Record<Modes>{Const<&Modes::elementId>(1),
                          Signal<&Modes::chargeBcamThreshold,                       unsigned char, 685>(),
                          Signal<&Modes::isBcamActivated,                           unsigned char, 691>(),
                          Signal<&Modes::isBcamResetActivated,                      unsigned char, 692>(),
                          Signal<&Modes::actualAvailableImmediateCharging,          unsigned char, 688>(),
                          Signal<&Modes::actualAvailableTimerCharging,              unsigned char, 689>(),
                          Signal<&Modes::actualAvailableTimerChargingClimatization, unsigned char, 690>(),
                          Signal<&Modes::actualAvailablePreferredChargingTimes,     unsigned char, 693>(),
                          Signal<&Modes::actualAvailableOnlyOwnCurrent,             unsigned char, 694>(),
                          Signal<&Modes::actualAvailableImmediateDischarging,       unsigned char, 696>(),
                          Signal<&Modes::actualAvailableHomeStorageCharging,        unsigned char, 695>(),
                          Signal<&Modes::setCustomerChargeModeSelection,            unsigned char, 684>()}},
         // Rx I-PDUs 74, 92 and 96
         SetField<&Proxy::estimatedTimesAndInfos>{
            Record<Estimates>{Const<&Estimates::elementId>(1),
                              Signal<&Estimates::isExternalServiceAvailable,    unsigned char,  913>(),
                              Signal<&Estimates::isEstimatedStartTimeRelevant,  unsigned char,  680>(),
                              Signal<&Estimates::estimatedStartTimeYear,        unsigned short, 668>(),
                              Signal<&Estimates::estimatedStartTimeMonth,       unsigned char,  674>(),
                              Signal<&Estimates::estimatedStartTimeDay,         unsigned char,  676>(),
                              Signal<&Estimates::estimatedStartTimeHour,        unsigned char,  675>(),
                              Signal<&Estimates::estimatedStartTimeMinute,      unsigned char,  673>(),
                              Signal<&Estimates::isEstimatedFinishTimeRelevant, unsigned char,  679>(),
                              Signal<&Estimates::estimatedFinishTimeYear,       unsigned short, 667>(),
                              Signal<&Estimates::estimatedFinishTimeMonth,      unsigned char,  670>(),
                              Signal<&Estimates::estimatedFinishTimeDay,        unsigned char,  672>(),
                              Signal<&Estimates::estimatedFinishTimeHour,       unsigned char,  671>(),
                              Signal<&Estimates::estimatedFinishTimeMinute,     unsigned char,  669>(),
                              Signal<&Estimates::targetReachable,               unsigned char,  898>()}}},
        // Tx I-PDUs 12 and 1
        ClientField<&Proxy::activeChargingProfiles, &Profiles::elementId>()
            .Key(1, {TxSignal<&Profiles::isOwnCurrentUsed,    unsigned char,  78, 0>(),
                     TxSignal<&Profiles::isSmartChargingUsed, unsigned char,  77, 0>(),
                     TxSignal<&Profiles::targetSoc,           unsigned char,  65, 126>(),
                     TxSignal<&Profiles::targetRange,         unsigned short, 64, 1023>(),
                     TxSignal<&Profiles::minSoc,              unsigned char,  69, 126>(),
                     TxSignal<&Profiles::maxChargeCurrent,    unsigned char,  66, 0>(),
                     TxSignal<&Profiles::autounlockAc,        unsigned char,  67, 0>(),
                     TxSignal<&Profiles::autounlockDc,        unsigned char,  68, 0>(),
                     TxMapped<&Profiles::lastCustomerChargeModeSelection, unsigned char, 4, 7>(
                         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}),
                     TxSignal<&Profiles::generalAvailableImmediateCharging,          unsigned char, 8,  0>(),
                     TxSignal<&Profiles::generalAvailableTimerCharging,              unsigned char, 6,  0>(),
                     TxSignal<&Profiles::generalAvailableTimerChargingClimatization, unsigned char, 5,  0>(),
                     TxSignal<&Profiles::generalAvailablePreferredChargingTimes,     unsigned char, 11, 0>(),
                     TxSignal<&Profiles::generalAvailableOnlyOwnCurrent,             unsigned char, 10, 0>(),
                     TxSignal<&Profiles::generalAvailableImmediateDischarging,       unsigned char, 7,  0>(),
                     TxSignal<&Profiles::generalAvailableHomeStorageCharging,        unsigned char, 9,  0>()}),
        // Tx I-PDUs 12 and 8
        ClientField<&Proxy::nextChargingTimers, &Timers::elementId>()
            .Key(1, {TxSignal<&Timers::isActivated,             unsigned char,  70, 0>(),
                     TxSignal<&Timers::nextChargingTimerYear,   unsigned short, 40, 4095>(),
                     TxSignal<&Timers::nextChargingTimerMonth,  unsigned char,  41, 15>(),
                     TxSignal<&Timers::nextChargingTimerDay,    unsigned char,  42, 0>(),
                     TxSignal<&Timers::nextChargingTimerHour,   unsigned char,  43, 31>(),
                     TxSignal<&Timers::nextChargingTimerMinute, unsigned char,  44, 63>(),
                     TxSignal<&Timers::isClimatingNeeded,       unsigned char,  71, 2>(),
                     TxSignal<&Timers::isChargingNeeded,        unsigned char,  76, 0>()}),
        ClientField<&Proxy::preferredChargingTimes, &Preferred::elementId>()
            // Tx I-PDU 12
            .Key(1, {TxSignal<&Preferred::isActivated, unsigned char, 79, 0>(),
                     TxSignal<&Preferred::startHour,   unsigned char, 72, 31>(),
                     TxSignal<&Preferred::startMinute, unsigned char, 73, 63>(),
                     TxSignal<&Preferred::endHour,     unsigned char, 74, 31>(),
                     TxSignal<&Preferred::endMinute,   unsigned char, 75, 63>()})
            // Tx I-PDU 13
            .Key(2, {TxSignal<&Preferred::isActivated, unsigned char, 84, 0>(),
                     TxSignal<&Preferred::startHour,   unsigned char, 80, 31>(),
                     TxSignal<&Preferred::startMinute, unsigned char, 81, 63>(),
                     TxSignal<&Preferred::endHour,     unsigned char, 82, 31>(),
                     TxSignal<&Preferred::endMinute,   unsigned char, 83, 63>()})
            // Tx I-PDU 14
            .Key(3, {TxSignal<&Preferred::isActivated, unsigned char, 89, 0>(),
                     TxSignal<&Preferred::startHour,   unsigned char, 85, 31>(),
                     TxSignal<&Preferred::startMinute, unsigned char, 86, 63>(),
                     TxSignal<&Preferred::endHour,     unsigned char, 87, 31>(),
                     TxSignal<&Preferred::endMinute,   unsigned char, 88, 63>()})
            // Tx I-PDU 15
            .Key(4, {TxSignal<&Preferred::isActivated, unsigned char, 94, 0>(),
                     TxSignal<&Preferred::startHour,   unsigned char, 90, 31>(),
                     TxSignal<&Preferred::startMinute, unsigned char, 91, 63>(),
                     TxSignal<&Preferred::endHour,     unsigned char, 92, 31>(),
                     TxSignal<&Preferred::endMinute,   unsigned char, 93, 63>()}));
}
// clang-format on

}  // namespace client_services

// Brings the client into service in three steps: build, register, start. There is no return value
// to report a failed step, and an exception from one step leaves the later ones undone. No flag
// records that the method has run, so each call goes through all three steps again and it should
// be called once per map. The mapping itself lives entirely in the factory above; a changed signal
// number or a new field needs no change here.
void SignalToServiceMap::ConstructSomeIPServChargingManagementExtendedSync() {
    // The whole mapping is laid down in this call, before anything is started. Its
    // preferredChargingTimes part repeats the same five members for each of four keys, with
    // separate numbers. Keys 2 to 4 follow a pattern, isActivated being startHour plus 4: 80 and
    // 84, 85 and 89, 90 and 94. Key 1 does not, with 72 and 79, since 76 to 78 belong to
    // isChargingNeeded, isSmartChargingUsed and isOwnCurrentUsed. Numbers for key 1 therefore
    // cannot be worked out from another key by a fixed offset.
    auto client = client_services::MakeChargingManagementExtendedSync();
    // The map is given the client while it is still unstarted. The local shared pointer ends with
    // this method, so it does not keep the client alive afterwards; that takes a reference held
    // elsewhere.
    AddServiceToMap(client);
    // Starting comes last, so the client has already been handed to the map when its proxy begins
    // to work. With the two calls swapped, the proxy could be running while the map did not yet
    // know the client. The pointer is used without a null test, so the factory has to return an
    // object.
    client->StartProxy();
}
