// Private parts of the resource server: the configuration (server_config.cpp), the per-server
// core (server_core.cpp), the shared HTTP listeners (listener.cpp, connection.cpp) and the
// default request handling of the endpoints (request_handling.cpp).
#ifndef TSRO_PLATFORM_REST_SRC_SERVER_CORE_H
#define TSRO_PLATFORM_REST_SRC_SERVER_CORE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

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
};

// Reads the configuration file; a missing or unusable file gives the defaults and one warning.
Config ReadConfig(const std::string& path);

struct Subscription {
    explicit Subscription(std::string subscribedPath) : path(std::move(subscribedPath)) {}
    const std::string path;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> events;  // guarded by mutex: framed SSE events, oldest first
    bool closed = false;             // guarded by mutex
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
    void Handle(const httplib::Request& request, httplib::Response& response, const std::vector<std::string>& segments,
                Listener& listener);
    void RemoveSubscription(const std::shared_ptr<Subscription>& subscription);

    const std::string name;
    const Config config;

private:
    std::shared_ptr<XObjectEndpoint> Find(const std::vector<std::string>& segments, std::string* nodePath) const;
    void Subscribe(const std::string& path, httplib::Response& response, Listener& listener);

    mutable std::mutex m_Mutex;
    std::condition_variable m_Idle;
    std::vector<std::shared_ptr<ServerService>> m_Services;  // guarded by m_Mutex
    bool m_Started = false;                                  // guarded by m_Mutex
    int m_InFlight = 0;                                      // guarded by m_Mutex
    std::shared_ptr<Listener> m_Listener;                    // guarded by m_Mutex

    std::mutex m_SubscriptionMutex;                              // taken before any Subscription::mutex
    std::vector<std::shared_ptr<Subscription>> m_Subscriptions;  // guarded by m_SubscriptionMutex
};

// The HTTP server with our own connection loop: a request head (request line and headers) is
// bounded in size and in time as a whole, and every accepted connection has TCP_NODELAY.
class HttpServer : public httplib::Server {
public:
    static constexpr std::size_t kMaxHead = 64 * 1024;

    HttpServer();
    // Why the head of the request this thread serves was cut off: 431 (too large), 408 (too
    // slow), or 0.
    static int HeadRefusal() noexcept;

private:
    bool process_and_close_socket(socket_t sock) override;
};

class Listener {
public:
    static constexpr std::size_t kMaxSubscriptions = 32;
    static constexpr std::size_t kWorkers = 8;
    static constexpr std::size_t kMaxBody = 64 * 1024;

    // The listener of that address and port, started on first use; nullptr when it cannot bind.
    static std::shared_ptr<Listener> Acquire(const std::string& address, std::uint16_t port);
    // Stops the listener once no server routes to it.
    static void Release(const std::shared_ptr<Listener>& listener);

    Listener(std::string key, const std::string& address);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // False when another server already serves that first path segment.
    bool AddRoute(const std::string& segment, const std::shared_ptr<ServerCore>& core);
    void RemoveRoutes(const ServerCore* core);
    bool HasRoutes() const;
    std::uint16_t Port() const noexcept { return m_Port; }

    bool TryAddSubscription() noexcept;
    void RemoveSubscription() noexcept;

    // Every request the HTTP server parsed comes here: path check, server lookup, handling.
    void Route(const httplib::Request& request, httplib::Response& response);

private:
    bool Bind(const std::string& address, std::uint16_t port);

    const std::string m_Key;
    HttpServer m_Http;
    std::thread m_Thread;
    std::uint16_t m_Port = 0;
    mutable std::mutex m_Mutex;
    std::map<std::string, std::weak_ptr<ServerCore>, std::less<>> m_Routes;  // guarded by m_Mutex
    std::atomic<std::size_t> m_Subscriptions{0};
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
