// The per-server core: its services, start and stop on a listener, the request handling and the
// event subscriptions; and the publication of changes up the tree.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "ara/log/logging.h"
#include "ara/rest/serialize/json_serializer.h"
#include "os/lock_profile.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

namespace ogm = ara::rest::ogm;

constexpr std::size_t kMaxQueuedEvents = 1024;  // per subscriber; a burst of commits fits

// Event subscriptions held by all servers (each counted while it is in its server's list).
std::atomic<std::size_t> g_Subscribers{0};

// A depth rather than a flag, so that a nested scope ending on the same thread does not clear the
// mark of the outer one.
thread_local int tl_RequestDepth = 0;

// Marks the thread as handling a request for the scope's lifetime; the destructor undoes it on
// early returns and exceptions too. Stop relies on the mark, through InRequestThread, to avoid
// waiting for itself.
struct RequestScope {
    RequestScope() { ++tl_RequestDepth; }
    ~RequestScope() { --tl_RequestDepth; }
};

// Only this host reaches a loopback address: ::1, 127.0.0.0/8 and the same mapped into IPv6.
bool IsLoopbackAddress(const std::string& text) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127U);
    }
    in_addr v4{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24U) == 127U;
}

// Joins the first `count` segments, a slash before each: {"a", "b", "c"} with 2 gives "/a/b".
// `count` must not exceed the number of segments, as the index is not checked.
std::string JoinPath(const std::vector<std::string>& segments, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += segments[i];
    }
    return path;
}

// The route key of a service path (the path without its leading slashes); empty when none.
std::string RouteSegment(std::string_view path) {
    // "/a" gives "a"; "/" and "" give an empty key, which Add and StartOn refuse to route.
    const auto first = path.find_first_not_of('/');
    return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

// Goes through a ServerReply so that errors raised outside a node's handler get the same body
// format as those sent by one.
void SendErrorResponse(HttpResponse& response, const char* text, std::uint16_t status) {
    ServerReply reply;
    reply.SendError(text, status);
    response.status = reply.GetStatus();
    response.body = reply.GetBody();
    response.contentType = "application/json";
}

// Tells the stream's connection that there is something to write; under subscription->mutex.
void WakeLocked(Subscription& subscription) {
    if (subscription.wake) subscription.wake();
}

}  // namespace

ara::log::Logger& Log() {
    static ara::log::Logger& logger = ara::log::CreateLogger("TEKA", "REST resource library");
    return logger;
}

bool InRequestThread() noexcept { return tl_RequestDepth > 0; }

// ---- publication ----

void PublishVia(const std::shared_ptr<ObjectState>& from, const std::string& objectPath, const char* event,
                const std::string& data) {
    // Collects the changed object's path and those of its ancestors, so a subscriber to a service
    // also hears of its elements. A change at /s/r/e yields /s/r/e, /s/r and /s, the core being
    // found at the service.
    std::vector<std::string> paths{objectPath};
    std::shared_ptr<ObjectState> node = from;
    std::shared_ptr<ServerCore> core;
    // Walk up with one lock at a time: element -> resource -> service -> server.
    for (int level = 0; node && level < 4; ++level) {
        std::shared_ptr<ObjectState> parent;
        {
            std::lock_guard lock(node->mutex);
            // The first node usually has the path the list already starts with; comparing with the
            // last entry keeps it from being listed twice.
            if (std::string(node->uri.GetPath()) != paths.back()) paths.emplace_back(node->uri.GetPath());
            core = node->core.lock();
            parent = node->parent.lock();
        }
        if (core) break;
        // Moved on after the lock's scope has closed: this may drop the last reference to the old
        // node, whose mutex must not be held when it is destroyed.
        node = std::move(parent);
    }
    // No node lock is held by now, so Publish takes its own locks without nesting them in a
    // node's. Where no live core was found, the change is dropped.
    if (core) core->Publish(paths, event, data);
}

void PublishChange(const std::shared_ptr<ObjectState>& state, const char* event, const std::string& data) {
    PublishVia(state, std::string(state->uri.GetPath()), event, data);
}

// Counts over all servers, so true does not mean that a particular server or path has a
// subscriber. It takes no lock, which makes it a cheap test before preparing an event.
bool AnySubscriber() noexcept { return g_Subscribers.load(std::memory_order_acquire) != 0; }

// ---- ServerCore ----

namespace {

// A configuration file that is there but cannot be used fails the server (ReadConfig said why).
Config UsableConfig(const std::string& server, const std::string& path) {
    if (auto config = ReadConfig(path)) return *config;
    // Thrown from the constructor's initializer list, so no ServerCore comes to exist with an
    // unusable configuration.
    throw std::runtime_error("REST server " + server + " not started: its configuration file is unusable");
}

}  // namespace

// The initializer of `config` reads `name`, so `name` must stay declared before `config` in the
// class. The core must be owned by a shared_ptr, since Add and StartOn call shared_from_this.
ServerCore::ServerCore(std::string serverName, const std::string& configurationPath)
    : name(std::move(serverName)), config(UsableConfig(name, configurationPath)) {}

ServerCore::~ServerCore() = default;

// Works before and after the start: with a listener present the route is added here, otherwise
// StartOn adds it. A null or already added service is ignored.
void ServerCore::Add(const std::shared_ptr<ServerService>& service) {
    if (!service) return;
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(m_Mutex);
        if (std::find(m_Services.begin(), m_Services.end(), service) != m_Services.end()) return;
        m_Services.push_back(service);
        listener = m_Listener;
    }
    {
        std::lock_guard lock(service->State()->mutex);
        // This link is how PublishVia gets from a node to its server. It is weak, so a service
        // does not keep its server alive.
        service->State()->core = weak_from_this();
    }
    if (listener) {
        const std::string path(service->GetUri().GetPath());
        const std::string segment = RouteSegment(path);
        if (segment.empty() || !listener->AddRoute(segment, shared_from_this())) {
            Log().LogError() << "REST service path already served by another server:" << path;
        }
    }
}

void ServerCore::Start() {
    if (IsStarted()) return;
    std::error_code error;
    auto listener = Listener::Acquire(config, error);
    // A server that cannot listen serves nothing: its start fails (Acquire logged address and port).
    if (!listener && error) throw std::system_error(error, "REST server " + name + " not started");
    // A null listener without an error code leaves nothing for a system_error to carry, hence the
    // plain runtime_error.
    if (!listener) throw std::runtime_error("REST server " + name + " not started");
    StartOn(listener);
}

void ServerCore::StartOn(const std::shared_ptr<Listener>& listener) {
    std::vector<std::shared_ptr<ServerService>> services;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Started) return;
        services = m_Services;
    }
    // Routes are added without holding m_Mutex. A service that cannot be routed is logged and
    // skipped; the others are still served and the start succeeds.
    for (const auto& service : services) {
        const std::string path(service->GetUri().GetPath());
        const std::string segment = RouteSegment(path);
        if (segment.empty() || !listener->AddRoute(segment, shared_from_this())) {
            Log().LogError() << "REST service path not served:" << path << "server" << name;
        }
    }
    {
        // Set after the routes exist: a request arriving in between finds m_Started false in
        // Handle and gets a 503.
        std::lock_guard lock(m_Mutex);
        m_Listener = listener;
        m_Started = true;
    }
    Log().LogInfo() << "REST server" << name << "serving on" << config.address << listener->Port();
    // Reads ask no client who it is: on any other address the resources are open to the network.
    if (!IsLoopbackAddress(config.address)) {
        auto warning = Log().LogWarn();
        warning << "REST server" << name << "serves";
        for (const auto& service : services) warning << service->GetUri().GetPath();
        warning << "on the non-loopback address" << config.address << "port" << listener->Port()
                << "to every client that reaches it, without access control";
    }
}

// The order matters: clear m_Started so that Handle refuses new requests, remove the routes, close
// the streams, wait for running requests, then let go of the listener. Without `wait`, requests
// may still be running on return.
void ServerCore::Stop(bool wait) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Started) return;
        m_Started = false;
        // Taken out under the same lock as the flag, so a second Stop returns early and the
        // listener is released at most once.
        listener = std::move(m_Listener);
    }
    listener->RemoveRoutes(this);
    {
        std::lock_guard lock(m_SubscriptionMutex);
        // Lock order is m_SubscriptionMutex, then the subscription's mutex, as in Publish; the
        // reverse order elsewhere could deadlock.
        for (const auto& subscription : m_Subscriptions) {
            std::lock_guard subLock(subscription->mutex);
            subscription->closed = true;
            WakeLocked(*subscription);
        }
        // Subtracted before the list is cleared, while its size is still known. A later
        // RemoveSubscription of one of these erases nothing and so subtracts 0.
        g_Subscribers.fetch_sub(m_Subscriptions.size(), std::memory_order_acq_rel);
        m_Subscriptions.clear();
    }
    if (wait) {
        // A request on this very thread (a callback stopping its own server) is not waited for.
        const int own = InRequestThread() ? 1 : 0;
        std::unique_lock lock(m_Mutex);
        // With three requests running, one of them the caller's, this returns once m_InFlight has
        // dropped to 1. The InFlight guard in Handle does the waking.
        m_Idle.wait(lock, [&] { return m_InFlight <= own; });
    }
    // A listener is not stopped from one of its own threads: it would wait for itself.
    if (!InRequestThread()) Listener::Release(listener);
    Log().LogInfo() << "REST server" << name << "stopped";
}

bool ServerCore::IsStarted() const {
    std::lock_guard lock(m_Mutex);
    return m_Started;
}

// The listener's actual port while started, otherwise the configured one.
std::uint16_t ServerCore::BoundPort() const {
    std::lock_guard lock(m_Mutex);
    return m_Listener ? m_Listener->Port() : config.port;
}

void ServerCore::Publish(const std::vector<std::string>& paths, const char* event, const std::string& data) {
    // One server-sent event: the blank line ends it. `data` must be free of line breaks, since a
    // break would end the data field early.
    std::string framed = std::string("event: ") + event + "\ndata: " + data + "\n\n";
    std::lock_guard lock(m_SubscriptionMutex);
    for (const auto& subscription : m_Subscriptions) {
        // Paths are compared whole. A subscription gets the event once, even if several of the
        // paths were to match.
        if (std::find(paths.begin(), paths.end(), subscription->path) == paths.end()) continue;
        std::lock_guard subLock(subscription->mutex);
        // A closed subscription can stay in the list until RemoveSubscription or Stop takes it
        // out; it gets no more events.
        if (subscription->closed) continue;
        // With 1024 events waiting, the next one is not queued but closes the subscription.
        if (subscription->events.size() >= kMaxQueuedEvents) {
            // A subscriber that does not read is dropped rather than buffered without bound.
            subscription->closed = true;
            Log().LogWarn() << "REST subscriber too slow, subscription closed:" << subscription->path;
        } else {
            subscription->events.push_back(framed);
        }
        // Also after closing, so that the connection learns of the closed flag.
        WakeLocked(*subscription);
    }
}

void ServerCore::RemoveSubscription(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(m_SubscriptionMutex);
    // std::erase returns how many entries it removed, which keeps the global count right when Stop
    // has already emptied the list.
    g_Subscribers.fetch_sub(std::erase(m_Subscriptions, subscription), std::memory_order_acq_rel);
}

// Resolves one segment to a service, two to a resource, three to an element; null when there is
// none. Needs at least one segment. Use *nodePath only with a non-null result: a failed search may
// leave the path of the last ancestor matched.
std::shared_ptr<XObjectEndpoint> ServerCore::Find(const std::vector<std::string>& segments,
                                                  std::string* nodePath) const {
    std::vector<std::shared_ptr<ServerService>> services;
    {
        std::lock_guard lock(m_Mutex);
        services = m_Services;
    }
    const std::string servicePath = JoinPath(segments, 1);
    for (const auto& service : services) {
        if (service->GetUri().GetPath() != servicePath) continue;
        *nodePath = servicePath;
        if (segments.size() == 1) return service;
        const std::string resourcePath = JoinPath(segments, 2);
        for (const auto& resource : service->GetResources()) {
            if (resource->GetUri().GetPath() != resourcePath) continue;
            *nodePath = resourcePath;
            if (segments.size() == 2) return resource;
            const std::string elementPath = JoinPath(segments, 3);
            const auto uuid = ara::rest::Uuid::FromString(segments[2]);
            for (const auto& element : resource->GetElements()) {
                // An element answers to its own path or to its UUID. Either way *nodePath becomes
                // the path of its URI, the one Publish compares, so a subscription made by UUID
                // still receives events.
                if (element->GetUri().GetPath() == elementPath || (uuid && element->GetUuid() == *uuid)) {
                    *nodePath = std::string(element->GetUri().GetPath());
                    return element;
                }
            }
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

void ServerCore::Handle(const HttpRequest& request, HttpResponse& response, const std::vector<std::string>& segments,
                        Listener& listener) {
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Started) {
            SendErrorResponse(response, "Service Unavailable", 503);
            return;
        }
        // Counted under the lock that checked m_Started: a request is either refused or already
        // visible to the wait in Stop.
        ++m_InFlight;
    }
    struct InFlight {
        ServerCore& core;
        ~InFlight() {
            std::lock_guard lock(core.m_Mutex);
            --core.m_InFlight;
            // Notified with the mutex still held, so a waiting Stop cannot go on, and the core
            // perhaps be destroyed, before this call is done.
            core.m_Idle.notify_all();
        }
    } inFlight{*this};
    RequestScope scope;
    // The method names the request's holds of the stack mutex in the profiling build.
    const std::string method(request.method);
    // Gets a bare pointer into `method`, which is declared first and therefore outlives it.
    tsro::os::LockHolder const holder(method.c_str());

    ServerReply reply;
    try {
        std::string nodePath;
        auto node = Find(segments, &nodePath);
        if (!node) {
            reply.SendError("Not Found", 404);
        } else if (request.method == "GET" || request.method == "HEAD") {
            // A substring search, so the type is also found in a list such as "text/html,
            // text/event-stream".
            if (request.accept.find("text/event-stream") != std::string_view::npos) {
                if (PreGetAllows(node, reply)) {
                    Subscribe(nodePath, request, response, listener);
                    // Subscribe has filled in the response itself; the copying from `reply` below
                    // must not overwrite it.
                    return;
                }
            } else {
                node->OnGet(reply);
            }
        } else if (request.method == "POST" || request.method == "PUT") {
            std::shared_ptr<ogm::Object> body;
            try {
                body = ara::rest::serialize::JSONSerializer().Deserialize(request.body);
            } catch (const ara::rest::ParseException&) {
                reply.SendError("Bad Request: body is not a JSON object", 400);
            }
            // Null after a parse failure: the 400 is already in `reply` and the node is not
            // called.
            if (body) {
                if (request.method == "POST") {
                    node->OnPost(*body, reply);
                } else {
                    node->OnPut(*body, reply);
                }
            }
        } else if (request.method == "DELETE") {
            node->OnDelete(reply);
        } else {
            reply.SendError("Method Not Allowed", 405);
        }
    } catch (const std::exception& e) {
        Log().LogError() << "REST request failed:" << request.method << request.path << e.what();
        // Starts afresh, dropping whatever the handler had put in the reply before it threw.
        reply = ServerReply();
        reply.SendError("Internal Server Error", 500);
    } catch (...) {
        Log().LogError() << "REST request failed:" << request.method << request.path;
        reply = ServerReply();
        reply.SendError("Internal Server Error", 500);
    }
    // A handler that returned without answering becomes a 500.
    if (!reply.IsSent()) reply.SendError("Internal Server Error", 500);
    response.status = reply.GetStatus();
    response.body = reply.GetBody();
    response.contentType = "application/json";
}

void ServerCore::Subscribe(const std::string& path, const HttpRequest& request, HttpResponse& response,
                           Listener& listener) {
    const std::string client(request.client);
    // Takes a place for this client before anything is created; on refusal nothing has been
    // registered.
    if (!listener.TryAddSubscription(client)) {
        SendErrorResponse(response, "Service Unavailable: too many subscriptions", 503);
        return;
    }
    // Holds the core weakly, so an open stream does not keep the server alive.
    auto subscription = std::make_shared<Subscription>(path, weak_from_this(), client);
    {
        std::lock_guard lock(m_SubscriptionMutex);
        m_Subscriptions.push_back(subscription);
        // Changed under the same mutex as the list, so the count and the list stay in step.
        g_Subscribers.fetch_add(1, std::memory_order_acq_rel);
    }
    response.status = 200;
    response.contentType = "text/event-stream";
    // The list and the response share the subscription. Events published from its registration on
    // are queued in it, even before the stream is first written.
    response.stream = std::move(subscription);
}

}  // namespace detail
}  // namespace teka
