// Private parts of the resource server: the configuration (server_config.cpp), the per-server
// core (server_core.cpp), the shared HTTP listeners (listener.cpp, connection.cpp) and the
// default request handling of the endpoints (request_handling.cpp).
#ifndef TSRO_PLATFORM_REST_SRC_SERVER_CORE_H
#define TSRO_PLATFORM_REST_SRC_SERVER_CORE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "object_state.h"
#include "teka/server.h"

namespace ara::log {
class Logger;
}

namespace teka::detail {

class Listener;

// The library's log context, "TEKA".
ara::log::Logger& Log();

struct Config {
    std::string address = Server::kDefaultAddress;
    std::uint16_t port = Server::kDefaultPort;
    std::string file;  // the configuration file it was read from, or whose absence gave the defaults
};

// Reads the configuration file: a missing one gives the defaults (one info line); one that cannot
// be used (a symbolic link to no file among them) gives nothing, after one error line that names
// the file and what is wrong. Unknown members are named in a warning and ignored.
std::optional<Config> ReadConfig(const std::string& path);

struct Subscription {
    Subscription(std::string subscribedPath, std::weak_ptr<ServerCore> server, std::string clientAddress)
        : path(std::move(subscribedPath)), owner(std::move(server)), client(std::move(clientAddress)) {}
    const std::string path;
    const std::weak_ptr<ServerCore> owner;
    const std::string client;  // the address whose slot it takes
    std::mutex mutex;
    std::deque<std::string> events;  // guarded by mutex: framed SSE events, oldest first
    bool closed = false;             // guarded by mutex
    std::function<void()> wake;      // guarded by mutex: tells the connection writing the stream
};

// A whole request as the HTTP core read it: views of what the core holds for it (counted against
// its connection's bounds) while its handler runs.
struct HttpRequest {
    std::string_view method;
    std::string_view path;  // percent-decoded, without the query
    std::string_view accept;
    std::string_view client;  // the peer's address
    std::string_view body;
};

// The answer to one request; a status of -1 is no answer (no server serves the path).
struct HttpResponse {
    int status = -1;
    std::string body;
    std::string contentType;
    std::shared_ptr<Subscription> stream;  // set for an accepted subscription: the answer is its stream
};

class ServerCore : public std::enable_shared_from_this<ServerCore> {
public:
    ServerCore(std::string serverName, const std::string& configurationPath);
    ~ServerCore();

    void Add(const std::shared_ptr<ServerService>& service);
    void Start();
    // Start on a listener the caller made: the request handling without a bound socket (fuzzing).
    void StartOn(const std::shared_ptr<Listener>& listener);
    void Stop(bool wait);
    bool IsStarted() const;
    std::uint16_t BoundPort() const;

    void Publish(const std::vector<std::string>& paths, const char* event, const std::string& data);
    // A request under one of this server's service paths (segments of the path, 1 to 3).
    void Handle(const HttpRequest& request, HttpResponse& response, const std::vector<std::string>& segments,
                Listener& listener);
    void RemoveSubscription(const std::shared_ptr<Subscription>& subscription);

    const std::string name;
    const Config config;

private:
    std::shared_ptr<XObjectEndpoint> Find(const std::vector<std::string>& segments, std::string* nodePath) const;
    void Subscribe(const std::string& path, const HttpRequest& request, HttpResponse& response, Listener& listener);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Idle;
    std::vector<std::shared_ptr<ServerService>> m_Services;  // guarded by m_Mutex
    bool m_Started = false;                                  // guarded by m_Mutex
    int m_InFlight = 0;                                      // guarded by m_Mutex
    std::shared_ptr<Listener> m_Listener;                    // guarded by m_Mutex

    std::mutex m_SubscriptionMutex;                              // taken before any Subscription::mutex
    std::vector<std::shared_ptr<Subscription>> m_Subscriptions;  // guarded by m_SubscriptionMutex
};

// The event-driven HTTP core of a listener (connection.cpp): four poller threads hold the
// connections until a whole request has arrived and answer a plain GET (and a refusal) there; the
// kWorkers workers run every other request's handlers.
class HttpCore;

class Listener {
public:
    // Event streams: each is a connection on a poller and up to 1024 queued events, no thread.
    // 16 per client address holds a subscription to each of the 11 services; 64 in all.
    static constexpr std::size_t kMaxSubscriptions = 64;
    static constexpr std::size_t kMaxSubscriptionsPerClient = 16;
    static constexpr std::size_t kWorkers = 8;
    static constexpr std::size_t kMaxHead = 64 * 1024;
    static constexpr std::size_t kMaxBody = 64 * 1024;

    // The listener of that address and port, started on first use and shared by every spelling of
    // the address; nullptr when it cannot bind, logged with the system's reason, which `error`
    // holds, or when a listener of another address on the same port overlaps it (a wildcard
    // address takes the port on every address), logged naming both configuration files.
    static std::shared_ptr<Listener> Acquire(const Config& config, std::error_code& error);
    static std::shared_ptr<Listener> Acquire(const std::string& address, std::uint16_t port, std::error_code& error);
    // Stops the listener once no server routes to it.
    static void Release(const std::shared_ptr<Listener>& listener);

    Listener(std::string key, const std::string& address, std::string file = {});
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // False when another server already serves that first path segment.
    bool AddRoute(const std::string& segment, const std::shared_ptr<ServerCore>& core);
    void RemoveRoutes(const ServerCore* core);
    bool HasRoutes() const;
    std::uint16_t Port() const noexcept { return m_Port; }

    // A slot for an event stream of that client; false when its own or all slots are taken.
    bool TryAddSubscription(const std::string& client);
    // The stream has ended: out of its server's list, its slot free.
    void EndSubscription(const std::shared_ptr<Subscription>& subscription);

    // Every request the HTTP core read comes here: path check, server lookup, handling.
    void Route(const HttpRequest& request, HttpResponse& response);
    // What every answer gets after its handler: 404 when nothing answered, the count and the
    // JSON error body of a refusal.
    static void Finish(const HttpRequest& request, HttpResponse& response);

    // The bytes of the answers to raw request bytes, as a connection would write them, without a
    // socket and on the calling thread (fuzzing); an accepted stream gives its head and greeting.
    std::string ServeBytes(std::string_view bytes);
    // The connections its HTTP core holds against its bounds: those of `client`, and all of them.
    std::pair<std::size_t, std::size_t> HeldConnections(const std::string& client) const;
    // What the requests its HTTP core holds count, every block as malloc holds it, and of that what
    // its shared budget is charged.
    std::pair<std::size_t, std::size_t> RequestHeap() const;

private:
    bool Bind(const std::string& address, std::uint16_t port, std::error_code& error);
    void StopCore();

    const std::string m_Key;
    const std::string m_Address;  // as the configuration wrote it
    const std::string m_File;     // the configuration of the server that started it
    std::unique_ptr<HttpCore> m_Core;
    std::uint16_t m_Port = 0;
    mutable std::mutex m_Mutex;
    std::map<std::string, std::weak_ptr<ServerCore>, std::less<>> m_Routes;  // guarded by m_Mutex
    std::mutex m_SubscriptionMutex;
    std::size_t m_Subscriptions = 0;                  // guarded by m_SubscriptionMutex
    std::map<std::string, std::size_t> m_ClientSubs;  // guarded by m_SubscriptionMutex
};

// Runs the node's pre-get check; false (and a reply sent) when it refuses the read.
bool PreGetAllows(const std::shared_ptr<BaseXObject>& node, ServerReply& reply);

// Default handlers of XObjectEndpoint.
void ServeGet(XObjectEndpoint& node, ServerReply& reply);
void ServePost(XObjectEndpoint& node, const ara::rest::ogm::Object& body, ServerReply& reply);
bool ApplyUpdate(XObjectEndpoint& node, const ara::rest::ogm::Object& update);

// The thread's request, if any: set while the library serves one on this thread.
bool InRequestThread() noexcept;
// Called by Server::Notify, so that an update whose callback notified is not published twice.
void NoteNotified(const ObjectState* state) noexcept;

void CountRejected(int status, const std::string& what);

}  // namespace teka::detail

#endif  // TSRO_PLATFORM_REST_SRC_SERVER_CORE_H
