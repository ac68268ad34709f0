// The base of a REST service that samples its PDUs (see table_service.h and sampled_mapping.h).
#ifndef TSRO_SERVICES_REST_SAMPLED_SERVICE_H
#define TSRO_SERVICES_REST_SAMPLED_SERVICE_H

#include "services/rest/sampled_mapping.h"
#include "services/rest/table_service.h"

namespace teka::server::mapping {

template <typename Server>
class SampledService : public TableService<Server, SampledFrame> {
protected:
    using TableService<Server, SampledFrame>::TableService;
};

}  // namespace teka::server::mapping

#endif  // TSRO_SERVICES_REST_SAMPLED_SERVICE_H
