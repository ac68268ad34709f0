// The builders of the clients of the consumed SOME/IP services, one per consumed interface of
// the catalogue: client_services::Make<Name>() builds the client (not started) from its tables
// (<name>/<name>_client.cpp), and SignalToServiceMap::ConstructSomeIPServ<Name> registers and
// starts it. Only the proxy's name is declared here: a caller that uses the proxy includes its
// header too.
#ifndef TSRO_SERVICES_CLIENTS_SOMEIP_CLIENTS_H
#define TSRO_SERVICES_CLIENTS_SOMEIP_CLIENTS_H

#include <memory>

#include "core/catalogue_services.h"
#include "gateway/someip_client.h"

#define TSRO_DECLARE_MAKE_CLIENT(Name, Namespace)                              \
    namespace Namespace::proxy {                                               \
    class Name##Proxy;                                                         \
    }                                                                          \
    namespace client_services {                                                \
    std::shared_ptr<SomeIpClient<Namespace::proxy::Name##Proxy>> Make##Name(); \
    }
TSRO_CATALOGUE_CONSUMED_SERVICES(TSRO_DECLARE_MAKE_CLIENT)
#undef TSRO_DECLARE_MAKE_CLIENT

#endif  // TSRO_SERVICES_CLIENTS_SOMEIP_CLIENTS_H
