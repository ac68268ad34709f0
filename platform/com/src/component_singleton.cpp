/*
 * Builds and holds the runtime objects that one process shares: a service registry, a thread pool
 * factory, and the worker, finder and in-process discovery used to look for services. The default
 * constructor makes the process-wide instance. The second constructor borrows registry and pool
 * factory from that instance and adds the SOME/IP transports, the client one feeding the same
 * finder.
 */
#include "rk/com/runtime/component_singleton.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "in_process_discovery.h"
#include "rk/com/log/logger.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/transport/someip_client_transport.h"
#include "rk/com/transport/someip_transport.h"

namespace rk::com::runtime {

namespace {
// hardware_concurrency() may return 0 when the count is unknown, which becomes 2 here; 3 stays 3
// and 16 becomes 4.
std::size_t threads_per_pool() {
    const std::size_t hardware = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(hardware, 2, 4);
}
}  // namespace

// The finder takes the worker by reference, and the discovery takes the registry and the finder,
// so the members must be initialised in this order.
Component_singleton::Component_singleton()
    : m_Registry(std::make_shared<transport::Service_registry>()),
      m_PoolFactory(std::make_shared<Thread_pool_factory>(threads_per_pool())),
      m_Worker(std::make_shared<Worker>()),
      m_Finder(std::make_shared<ox::com::runtime::Service_finder>(*m_Worker)),
      m_InProcess(std::make_shared<transport::In_process_discovery>(*m_Registry, *m_Finder)) {}

Component_singleton::Component_singleton(bool, const std::string&)
    : m_Registry(get_instance().m_Registry), m_PoolFactory(get_instance().m_PoolFactory) {
    m_Someip = std::make_unique<transport::Someip_transport>(*m_Registry, someip::network());
    // Without its sockets the process offers nothing it is there for: the start fails. What could
    // not be bound or joined, and why, is logged already.
    if (!m_Someip->start()) {
        if (const int error = m_Someip->bind_error(); error != 0) {
            throw std::system_error(error, std::generic_category(), "SOME/IP transport not started");
        }
        throw std::runtime_error("SOME/IP transport not started");
    }
    // The consumed services are looked for over SOME/IP as well.
    m_SomeipClient = std::make_unique<transport::Someip_client_transport>(
        get_instance().m_Finder, transport::Someip_client_settings{}, someip::consumed_services());
    // A failure here does not fail the construction, and the client object is kept, so the
    // destructor calls stop() on it even after a failed start.
    if (!m_SomeipClient->start()) {
        log::runtime_logger().LogError()
            << "SOME/IP client transport not started: consumed services are found in-process only";
    }
}

Component_singleton::~Component_singleton() {
    if (m_SomeipClient) {
        m_SomeipClient->stop();
    }
    if (m_Someip) {
        m_Someip->stop();
    }
    // The discovery keeps a plain reference to the finder and deregisters from it in its
    // destructor, so it has to go first.
    m_InProcess.reset();
    m_Finder.reset();
}

Component_singleton& Component_singleton::get_instance() {
    static Component_singleton instance;
    return instance;
}

}  // namespace rk::com::runtime

namespace rk::com::cpp_binding {
std::shared_ptr<std::vector<std::uint8_t>> get_shared_payload(std::size_t capacity_hint) {
    auto buffer = std::make_shared<std::vector<std::uint8_t>>();
    buffer->reserve(capacity_hint);
    return buffer;
}
}  // namespace rk::com::cpp_binding
