// The TrailerAssist SOME/IP service, and the one table it shares with TrailerHitchAssist: both
// publish one record {type 1, value = one Com receive byte}.
#ifndef TSRO_SERVICES_SOMEIP_TRAILERASSIST_TRAILERASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TRAILERASSIST_TRAILERASSIST_SERVICE_H

#include <memory>

#include "gateway/mapping_table.h"
#include "gateway/someip_service.h"
#include "interfaces/trailerassist/trailerassist_skeleton.h"
#include "services/someip/someip_services.h"

namespace someip_services {

// The trailer pair's table on skeleton TSkel, from receive signal Sig.
template <typename TSkel, Com_SignalIdType Sig>
std::shared_ptr<SomeIpService<TSkel>> MakeTrailerNotifications(const char* instance) {
    using namespace gateway::mapping;
    using Note = typename decltype(TSkel::notifications)::FieldType::value_type;
    return MakeService<TSkel>(instance,
                              {
                                  Field<&TSkel::notifications>{
                                      Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, Sig>()},
                                  },
                              });
}

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TRAILERASSIST_TRAILERASSIST_SERVICE_H
