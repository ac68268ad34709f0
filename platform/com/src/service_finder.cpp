/*
 * Keeps the handles of the services on offer and the searches for them, and posts a search its
 * full list of matching handles when that list changes. Backends bring offers in through offered
 * and offer_ended, and are told when a service's first search starts and its last one ends.
 * m_BackendMutex is taken before m_Mutex and held across calls into the backends; m_Mutex is free
 * during them, so that a backend can report offers from inside search_started.
 */
#include "ox/com/runtime/service_finder.h"

#include <algorithm>
#include <exception>

#include "rk/com/log/logger.h"

namespace ox::com::runtime {

namespace {
const Instance_id kAnyInstance("*");
}  // namespace

Service_finder::Subscription_handle::~Subscription_handle() {
    if (auto finder = m_Finder.lock()) {
        finder->cancel(m_Id);
    }
}

std::vector<Service_handle> Service_finder::matching_locked(const Search& search) const {
    std::vector<Service_handle> list;
    const auto it = m_Offers.find(search.service_id);
    if (it == m_Offers.end()) return list;
    for (const auto& handle : it->second) {
        if (search.instance == kAnyInstance || handle.instance_id() == search.instance) list.push_back(handle);
    }
    return list;
}

void Service_finder::publish_locked(const std::string& serviceId) {
    for (const auto& [id, search] : m_Searches) {
        // A search that find is still setting up is passed over; find publishes for it once the
        // backends have started.
        if (search->service_id != serviceId || !search->started) continue;
        auto list = matching_locked(*search);
        // A change outside this search, such as another instance's offer when it asked for one
        // instance, posts nothing.
        if (list == search->last) continue;
        search->last = list;
        // Posted under m_Mutex, so that the lists reach the callback in the order of the changes.
        m_Worker->post([search = search, list = std::move(list)]() mutable {
            // Held for the whole callback, so that cancel on another thread waits for a running
            // call. A list still queued after that finds active false and is dropped.
            std::lock_guard<std::mutex> lock(search->call_mutex);
            if (!search->active) return;
            try {
                (void)search->callback(std::move(list));
            } catch (const std::exception& e) {
                rk::com::log::runtime_logger().LogError() << "Service finder callback failed:" << e.what();
            } catch (...) {
                rk::com::log::runtime_logger().LogError() << "Service finder callback failed";
            }
        });
    }
}

std::shared_ptr<Service_finder::Subscription_handle> Service_finder::find(Callback callback,
                                                                          const std::string& serviceId,
                                                                          const Instance_id& instance) {
    auto search = std::make_shared<Search>();
    search->service_id = serviceId;
    search->instance = instance;
    search->callback = std::move(callback);
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        id = m_NextId++;
    }
    // Made before the search is listed, and let go after the backend lock: a throw once it is
    // (a backend's start) ends the search, so that its callback is not called for an owner whose
    // find failed.
    std::shared_ptr<Subscription_handle> handle(new Subscription_handle(weak_from_this(), id));
    // Locked after the handle is made and so released before it on a throw: the handle's
    // destructor runs cancel, which locks this mutex itself.
    std::lock_guard<std::mutex> backends(m_BackendMutex);
    bool first = true;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Checked before the search is listed, or it would find itself and no backend would be
        // started.
        for (const auto& [other, s] : m_Searches) first = first && s->service_id != serviceId;
        m_Searches.emplace(id, search);
    }
    if (first) {
        for (auto* backend : m_Backends) backend->search_started(serviceId);
    }
    // Heard of only once its start has not thrown: the offers known already, and those the
    // backends reported as they started.
    std::lock_guard<std::mutex> lock(m_Mutex);
    search->started = true;
    publish_locked(serviceId);
    return handle;
}

// Once this returns on a thread other than the worker's, the callback is not running and is not
// called again. An id that is not listed, as when find threw early, is ignored.
void Service_finder::cancel(std::uint64_t id) {
    std::lock_guard<std::mutex> backends(m_BackendMutex);
    std::shared_ptr<Search> search;
    bool last = true;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Searches.find(id);
        if (it == m_Searches.end()) return;
        search = it->second;
        m_Searches.erase(it);
        for (const auto& [other, s] : m_Searches) last = last && s->service_id != search->service_id;
    }
    if (m_Worker->running_in_this_thread()) {
        search->active = false;  // inside this search's own callback: it holds call_mutex
    } else {
        std::lock_guard<std::mutex> lock(search->call_mutex);
        search->active = false;
    }
    if (last) {
        for (auto* backend : m_Backends) backend->search_stopped(search->service_id);
    }
}

// Keeps one entry per instance of a service. A repeat of the same handle is silent; a changed one
// takes the old one's place in the list.
void Service_finder::offered(const Service_handle& handle) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto& offers = m_Offers[handle.service_id().to_string()];
    const auto same = std::find_if(offers.begin(), offers.end(),
                                   [&](const Service_handle& h) { return h.instance_id() == handle.instance_id(); });
    if (same != offers.end()) {
        if (*same == handle) return;
        *same = handle;
    } else {
        offers.push_back(handle);
    }
    publish_locked(handle.service_id().to_string());
}

void Service_finder::offer_ended(const Service_handle& handle) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Offers.find(handle.service_id().to_string());
    if (it == m_Offers.end()) return;
    const auto before = it->second.size();
    // The whole handle is compared, not the instance id: the late end of a handle that offered has
    // since replaced removes nothing.
    std::erase(it->second, handle);
    if (it->second.size() == before) return;
    publish_locked(handle.service_id().to_string());
}

void Service_finder::add_backend(Backend* backend) {
    std::lock_guard<std::mutex> backends(m_BackendMutex);
    m_Backends.push_back(backend);
    std::vector<std::string> services;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [id, s] : m_Searches) {
            // One start per service, not per search: searches for A, A and B give the new backend
            // two calls.
            if (std::find(services.begin(), services.end(), s->service_id) == services.end()) {
                services.push_back(s->service_id);
            }
        }
    }
    for (const auto& service : services) backend->search_started(service);
}

void Service_finder::remove_backend(Backend* backend) {
    // Waits for a running call into the backends. The offers this backend reported stay until
    // offer_ended removes them.
    std::lock_guard<std::mutex> backends(m_BackendMutex);
    std::erase(m_Backends, backend);
}

}  // namespace ox::com::runtime
