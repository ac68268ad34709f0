// Discovery of the services offered in this process (the runtime's registry) for the proxy side:
// every offer of a searched service becomes an offer for the finder; its instance is reached
// through the offered Service_endpoint, and follows it across stop and renewed offers.
#ifndef TSRO_PLATFORM_COM_SRC_IN_PROCESS_DISCOVERY_H
#define TSRO_PLATFORM_COM_SRC_IN_PROCESS_DISCOVERY_H

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "ox/com/runtime/service_finder.h"
#include "rk/com/transport/remote_instance.h"
#include "rk/com/transport/service_registry.h"

namespace rk::com::transport {

class In_process_discovery final : public Offer_listener, public ox::com::runtime::Service_finder::Backend {
public:
    In_process_discovery(Service_registry& registry, ox::com::runtime::Service_finder& finder);
    ~In_process_discovery() override;
    In_process_discovery(const In_process_discovery&) = delete;
    In_process_discovery& operator=(const In_process_discovery&) = delete;

    void on_offer(const std::shared_ptr<Service_endpoint>& endpoint) override;
    void on_stop_offer(const cpp_binding::Service_info& info) override;
    void search_started(const std::string& serviceId) override;
    void search_stopped(const std::string& serviceId) override;

private:
    class Instance;
    using Key = std::pair<std::string, std::string>;

    Service_registry& m_Registry;
    ox::com::runtime::Service_finder& m_Finder;
    // Lock order: the finder's backend mutex (search_started), the registry's listener mutex (held
    // around every on_offer and on_stop_offer), this one, the finder's m_Mutex.
    std::mutex m_Mutex;
    std::set<std::string> m_Searched;                            // guarded by m_Mutex
    std::map<Key, std::weak_ptr<Instance>> m_Instances;          // guarded by m_Mutex
    std::map<Key, ox::com::runtime::Service_handle> m_Offers;    // guarded by m_Mutex
    std::map<Key, std::weak_ptr<Service_endpoint>> m_Endpoints;  // guarded by m_Mutex: of m_Offers
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_COM_SRC_IN_PROCESS_DISCOVERY_H
