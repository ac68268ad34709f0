// The process's communication runtime: thread pools and the registry of provided services that
// the transports serve.
#ifndef TSRO_PLATFORM_RK_COM_RUNTIME_COMPONENT_SINGLETON_H
#define TSRO_PLATFORM_RK_COM_RUNTIME_COMPONENT_SINGLETON_H

#include <memory>
#include <string>

#include "ox/com/runtime/service_finder.h"
#include "rk/com/runtime/worker.h"
#include "rk/com/thread_pool.h"
#include "rk/com/transport/service_registry.h"

namespace rk::com::transport {
class Someip_transport;
class Someip_client_transport;
class In_process_discovery;
}  // namespace rk::com::transport

namespace rk::com::runtime {

class Component_singleton {
public:
    // The process's handle on the runtime (created by main with the platform's arguments, which
    // this runtime does not use): shares the process-wide registry and pools while it lives.
    // It also starts the SOME/IP transport of the deployment table, which ends with it. When the
    // transport cannot start it throws: std::system_error with the system's reason for a socket
    // that cannot be bound, std::runtime_error for an SD group that cannot be joined.
    Component_singleton(bool, const std::string&);
    ~Component_singleton();
    Component_singleton(const Component_singleton&) = delete;
    Component_singleton& operator=(const Component_singleton&) = delete;

    static Component_singleton& get_instance();

    static std::shared_ptr<Thread_pool_factory> get_thread_pool_factory() { return get_instance().m_PoolFactory; }
    static transport::Service_registry& get_service_registry() { return *get_instance().m_Registry; }
    // The finder of the proxy side; it finds the services offered in this process and those of
    // the discovery backends added to it (SOME/IP-SD).
    static std::shared_ptr<ox::com::runtime::Service_finder> get_service_finder() { return get_instance().m_Finder; }
    // The client side's own thread: the finder's answers, the time-outs of calls.
    static Worker& get_worker() { return *get_instance().m_Worker; }

private:
    Component_singleton();

    // Declared first so that it ends last: pool threads may still reach the registry.
    std::shared_ptr<transport::Service_registry> m_Registry;
    std::shared_ptr<Thread_pool_factory> m_PoolFactory;
    // After the pools, so that they end first: the worker's tasks post to strands on the pools.
    std::shared_ptr<Worker> m_Worker;
    std::shared_ptr<ox::com::runtime::Service_finder> m_Finder;
    std::shared_ptr<transport::In_process_discovery> m_InProcess;
    std::unique_ptr<transport::Someip_transport> m_Someip;               // only on main's handle
    std::unique_ptr<transport::Someip_client_transport> m_SomeipClient;  // only on main's handle
};

}  // namespace rk::com::runtime

#endif  // TSRO_PLATFORM_RK_COM_RUNTIME_COMPONENT_SINGLETON_H
