// The HTTP listeners, one per address and port, shared by the servers: routing by the first path
// segment, the request limits and the refusals.
#include <string>
#include <system_error>

#include "ara/log/logging.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

constexpr std::size_t kMaxPathLength = 512;

std::atomic<std::uint64_t> g_Rejected{0};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Listener>> listeners;  // guarded by mutex
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

const char* ReasonOf(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

std::vector<std::string> SplitPath(const std::string& path, bool* valid) {
    *valid = false;
    std::vector<std::string> segments;
    if (path.empty() || path.size() > kMaxPathLength || path.front() != '/') return segments;
    std::string_view rest(path);
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return {};
        for (char c : segment) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
        }
        segments.emplace_back(segment);
        if (segments.size() > 3) return {};
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    *valid = !segments.empty();
    return segments;
}

}  // namespace

void CountRejected(int status, const std::string& what) {
    const std::uint64_t count = g_Rejected.fetch_add(1) + 1;
    if (count == 1) {
        Log().LogWarn() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    } else {
        Log().LogDebug() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    }
}

std::shared_ptr<Listener> Listener::Acquire(const std::string& address, std::uint16_t port, std::error_code& error) {
    error.clear();
    const std::string key = address + "|" + std::to_string(port);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    if (auto it = registry.listeners.find(key); it != registry.listeners.end()) return it->second;
    auto listener = std::make_shared<Listener>(key, address);
    if (!listener->Bind(address, port, error)) {
        Log().LogError() << "REST listener cannot bind to" << address << port << error.message();
        return nullptr;
    }
    registry.listeners.emplace(key, listener);
    return listener;
}

void Listener::Release(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    Registry& registry = GetRegistry();
    std::shared_ptr<Listener> last;
    std::lock_guard lock(registry.mutex);
    if (listener->HasRoutes()) return;
    auto it = registry.listeners.find(listener->m_Key);
    if (it == registry.listeners.end() || it->second != listener) return;
    last = std::move(it->second);
    registry.listeners.erase(it);
    // Stopped under the registry lock, so that a new listener of the same port binds only after
    // this one let go of it.
    last->StopCore();
}

Listener::Listener(std::string key, const std::string&) : m_Key(std::move(key)) {}

Listener::~Listener() { StopCore(); }

bool Listener::AddRoute(const std::string& segment, const std::shared_ptr<ServerCore>& core) {
    std::lock_guard lock(m_Mutex);
    auto it = m_Routes.find(segment);
    if (it != m_Routes.end()) {
        auto owner = it->second.lock();
        if (owner && owner != core) return false;
        it->second = core;
        return true;
    }
    m_Routes.emplace(segment, core);
    return true;
}

void Listener::RemoveRoutes(const ServerCore* core) {
    std::lock_guard lock(m_Mutex);
    std::erase_if(m_Routes, [&](const auto& route) {
        auto owner = route.second.lock();
        return !owner || owner.get() == core;
    });
}

bool Listener::HasRoutes() const {
    std::lock_guard lock(m_Mutex);
    return !m_Routes.empty();
}

bool Listener::TryAddSubscription(const std::string& client) {
    std::lock_guard lock(m_SubscriptionMutex);
    if (m_Subscriptions >= kMaxSubscriptions) return false;
    std::size_t& own = m_ClientSubs[client];
    if (own >= kMaxSubscriptionsPerClient) return false;
    ++own;
    ++m_Subscriptions;
    return true;
}

void Listener::EndSubscription(const std::shared_ptr<Subscription>& subscription) {
    if (auto owner = subscription->owner.lock()) owner->RemoveSubscription(subscription);
    std::lock_guard lock(m_SubscriptionMutex);
    --m_Subscriptions;
    if (auto it = m_ClientSubs.find(subscription->client); it != m_ClientSubs.end() && --it->second == 0) {
        m_ClientSubs.erase(it);
    }
}

void Listener::Route(const HttpRequest& request, HttpResponse& response) {
    bool valid = false;
    const auto segments = SplitPath(request.path, &valid);
    std::shared_ptr<ServerCore> core;
    if (valid) {
        std::lock_guard lock(m_Mutex);
        if (auto it = m_Routes.find(segments.front()); it != m_Routes.end()) core = it->second.lock();
    }
    if (!core) {
        response.status = 404;
        return;
    }
    core->Handle(request, response, segments, *this);
}

void Listener::Finish(const HttpRequest& request, HttpResponse& response) {
    if (response.status < 0) response.status = 404;
    if (response.status < 400) return;
    CountRejected(response.status, request.method + " " + request.path.substr(0, kMaxPathLength));
    if (response.body.empty()) {
        ServerReply reply;
        reply.SendError(ReasonOf(response.status), static_cast<std::uint16_t>(response.status));
        response.body = reply.GetBody();
        response.contentType = "application/json";
    }
}

}  // namespace detail

std::uint64_t GetRejectedRequestCount() noexcept { return detail::g_Rejected.load(); }

}  // namespace teka
