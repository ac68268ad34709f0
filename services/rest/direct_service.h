// The base of a REST service that updates its elements straight from each reception (see
// table_service.h and direct_mapping.h).
#ifndef TSRO_SERVICES_REST_DIRECT_SERVICE_H
#define TSRO_SERVICES_REST_DIRECT_SERVICE_H

#include "services/rest/direct_mapping.h"
#include "services/rest/table_service.h"

namespace teka::server::mapping {

template <typename Server>
class DirectService : public TableService<Server, DirectFrame> {
protected:
    using TableService<Server, DirectFrame>::TableService;
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_DIRECT_SERVICE_H
