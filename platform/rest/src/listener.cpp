// The HTTP listeners, one per address and port, shared by the servers: routing by the first path
// segment, the request limits and the refusals.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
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

// The address's value in one spelling, whichever way it was written: an IPv4 address mapped into
// IPv6 is that IPv4 address, which a dual-stack listener binds alike. Text that is no numeric
// address stays as it is, for the bind to refuse.
std::string CanonicalAddress(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    char shown[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (!IN6_IS_ADDR_V4MAPPED(&v6)) {
            return inet_ntop(AF_INET6, &v6, shown, sizeof shown) != nullptr ? shown : text;
        }
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
        return text;
    }
    return inet_ntop(AF_INET, &v4, shown, sizeof shown) != nullptr ? shown : text;
}

// An address and port as a refusal names them, with the configuration file that asked for them.
std::string Whose(const std::string& address, std::uint16_t port, const std::string& file) {
    return address + " " + std::to_string(port) + (file.empty() ? "" : " for " + file);
}

// Whether a listener on `wildcard` takes the port from one on `other` (both canonical): "::"
// every address (the listeners are dual-stack), 0.0.0.0 every IPv4 address.
bool Takes(const std::string& wildcard, const std::string& other) {
    return wildcard != other && (wildcard == "::" || (wildcard == "0.0.0.0" && other.find(':') == std::string::npos));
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

std::vector<std::string> SplitPath(std::string_view path, bool* valid) {
    *valid = false;
    std::vector<std::string> segments;
    if (path.empty() || path.size() > kMaxPathLength || path.front() != '/') return segments;
    std::string_view rest = path;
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

// A flood of refusals leaves a handful of warnings: the first and each power of two of the count.
void CountRejected(int status, const std::string& what) {
    const std::uint64_t count = g_Rejected.fetch_add(1) + 1;
    if ((count & (count - 1)) == 0) {
        Log().LogWarn() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    } else {
        Log().LogDebug() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    }
}

std::shared_ptr<Listener> Listener::Acquire(const std::string& address, std::uint16_t port, std::error_code& error) {
    return Acquire(Config{address, port, {}}, error);
}

std::shared_ptr<Listener> Listener::Acquire(const Config& config, std::error_code& error) {
    error.clear();
    const std::string& address = config.address;
    const std::uint16_t port = config.port;
    const std::string canonical = CanonicalAddress(address);
    const std::string key = canonical + "|" + std::to_string(port);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    if (auto it = registry.listeners.find(key); it != registry.listeners.end()) return it->second;
    // The kernel refuses such a bind too, but only the registry knows whose configuration holds
    // the port.
    for (const auto& entry : registry.listeners) {
        const Listener& other = *entry.second;
        if (port == 0 || other.Port() != port) continue;
        const std::string otherCanonical = CanonicalAddress(other.m_Address);
        const bool taken = Takes(otherCanonical, canonical);
        if (!taken && !Takes(canonical, otherCanonical)) continue;
        error = std::make_error_code(std::errc::address_in_use);
        const std::string others = "the listener on " + Whose(other.m_Address, port, other.m_File);
        Log().LogError() << "REST listener cannot bind to" << Whose(address, port, config.file) + ":"
                         << (taken ? others + " takes that port on every address"
                                   : "it would take that port on every address, and " + others + " holds it");
        return nullptr;
    }
    auto listener = std::make_shared<Listener>(key, address, config.file);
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

Listener::Listener(std::string key, const std::string& address, std::string file)
    : m_Key(std::move(key)), m_Address(address), m_File(std::move(file)) {}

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
    CountRejected(response.status,
                  std::string(request.method) + " " + std::string(request.path.substr(0, kMaxPathLength)));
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
