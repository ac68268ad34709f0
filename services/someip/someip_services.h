// The builders of the offered SOME/IP services, one per offered interface of the catalogue:
// someip_services::Make<Name>() builds, offers and returns the service from its mapping
// (<name>/<name>_service.cpp), and SignalToServiceMap::ConstructSomeIPServ<Name> registers it.
// Only the skeleton's name is declared here: a caller that uses the service's fields includes
// the skeleton's header too.
#ifndef TSRO_SERVICES_SOMEIP_SOMEIP_SERVICES_H
#define TSRO_SERVICES_SOMEIP_SOMEIP_SERVICES_H

#include <memory>

#include "core/catalogue_services.h"
#include "gateway/someip_service.h"

#define TSRO_DECLARE_MAKE_SERVICE(Name, Namespace)                                    \
    namespace Namespace::skeleton {                                                   \
    class Name##Skeleton;                                                             \
    }                                                                                 \
    namespace someip_services {                                                       \
    std::shared_ptr<SomeIpService<Namespace::skeleton::Name##Skeleton>> Make##Name(); \
    }
TSRO_CATALOGUE_OFFERED_SERVICES(TSRO_DECLARE_MAKE_SERVICE)
#undef TSRO_DECLARE_MAKE_SERVICE

#endif  // TSRO_SERVICES_SOMEIP_SOMEIP_SERVICES_H
