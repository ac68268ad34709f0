/*
 * Serves trees of service, resource and element objects as JSON over HTTP and streams their
 * changes to subscribers as server-sent events. Servers with the same address and port setting
 * share one Listener, which picks the ServerCore by the first path segment; Handle then finds the
 * node and passes the request to it. ServePost checks and applies an update and rolls it back when
 * a callback refuses. Changes travel the other way: PublishVia climbs from the changed object to
 * its server, and Publish fills queues that the worker threads holding the streams drain.
 */
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ara/log/logging.h"
#include "ara/rest/serialize/json_serializer.h"
#include "os/lock_profile.h"
#include "server_core.h"

namespace teka {
namespace detail {
namespace {

using ara::rest::detail::Json;
namespace ogm = ara::rest::ogm;

constexpr std::size_t kMaxConfigSize = 64 * 1024;
constexpr std::size_t kMaxPathLength = 512;
constexpr std::size_t kMaxQueuedEvents = 1024;  // per subscriber; a burst of commits fits
constexpr auto kSubscriptionPoll = std::chrono::milliseconds(200);
constexpr auto kHeartbeat = std::chrono::seconds(5);

ara::log::Logger& Log() {
    static ara::log::Logger& logger = ara::log::CreateLogger("TEKA", "REST resource library");
    return logger;
}

// One count for the whole process, shared by all listeners; only CountRejected raises it.
std::atomic<std::uint64_t> g_Rejected{0};
// Event subscriptions held by all servers (each counted while it is in its server's list).
std::atomic<std::size_t> g_Subscribers{0};

// Raised by RequestScope for as long as Handle runs on this thread. Stop reads it through
// InRequestThread, so that a callback stopping a server neither waits for its own request nor
// joins its own thread.
thread_local int tl_RequestDepth = 0;
// Set by ServePost while the post-update callback runs. NoteNotified compares the address and
// records in tl_Notified that the callback has announced the change itself. Being thread-local, a
// notification from another thread for the same element does not count.
thread_local const ObjectState* tl_Updating = nullptr;
thread_local bool tl_Notified = false;

struct RequestScope {
    RequestScope() { ++tl_RequestDepth; }
    ~RequestScope() { --tl_RequestDepth; }
};

// Host names fail here, so a configured address never needs a lookup. The 16 bytes fit an IPv6
// address, the larger of the two forms.
bool IsNumericAddress(const std::string& text) {
    unsigned char buffer[16];
    return inet_pton(AF_INET6, text.c_str(), buffer) == 1 || inet_pton(AF_INET, text.c_str(), buffer) == 1;
}

// Only this host reaches a loopback address: ::1, 127.0.0.0/8 and the same mapped into IPv6.
bool IsLoopbackAddress(const std::string& text) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127U);
    }
    in_addr v4{};
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24U) == 127U;
}

// Passes a null object on as null, so lookups can be nested without a check at each level; a field
// that is not an object ends the chain the same way.
const ogm::Object* ObjectField(const ogm::Object* object, std::string_view name) {
    return object ? ogm::As<ogm::Object>(object->GetField(name)) : nullptr;
}

// The description of a resource: the value of the text's single key, or the text itself.
const ogm::Object* ResourceDescription(const ogm::Object* spec) {
    if (spec == nullptr) return nullptr;
    // Tested before the size, because a bare description holding nothing but "endpoints" also has
    // a single key and would otherwise be unwrapped one level too far.
    if (spec->HasField("endpoints")) return spec;
    if (spec->Size() == 1) return ogm::As<ogm::Object>(&spec->GetFields().front().GetValue());
    return nullptr;
}

// Rebuilds the path of an ancestor from the request's segments: {"a", "b", "c"} with count 2 gives
// "/a/b". The count must not exceed the number of segments.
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
    const auto first = path.find_first_not_of('/');
    return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

// Takes the error body from a ServerReply, so that refusals made before a node is involved look
// the same to the client as those a node sends.
void SendErrorResponse(httplib::Response& response, const char* text, std::uint16_t status) {
    ServerReply reply;
    reply.SendError(text, status);
    response.status = reply.GetStatus();
    response.set_content(reply.GetBody(), "application/json");
}

}  // namespace

bool InRequestThread() noexcept { return tl_RequestDepth > 0; }

void NoteNotified(const ObjectState* state) noexcept {
    if (state != nullptr && state == tl_Updating) tl_Notified = true;
}

void CountRejected(int status, const std::string& what) {
    // fetch_add returns the value before the addition, so exactly one caller sees 1. Only that
    // first refusal is logged as a warning; a client repeating bad requests then adds debug
    // entries only.
    const std::uint64_t count = g_Rejected.fetch_add(1) + 1;
    if (count == 1) {
        Log().LogWarn() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    } else {
        Log().LogDebug() << "REST request refused:" << static_cast<std::int32_t>(status) << what << "count:" << count;
    }
}

// ---- configuration ----

Config ReadConfig(const std::string& path) {
    // Kept apart from the config being filled in: a problem in either field returns these defaults
    // whole, so a valid address is never combined with a default port that replaced a bad one.
    Config defaults;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Log().LogWarn() << "REST configuration file not found:" << path << "using address" << defaults.address << "port"
                        << defaults.port;
        return defaults;
    }
    std::string text;
    // One byte more than allowed is requested, so an oversized file shows without reading it all:
    // 65536 bytes pass, while any longer file yields 65537 and is refused.
    text.resize(kMaxConfigSize + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const char* problem = nullptr;
    Config config;
    if (text.size() > kMaxConfigSize) {
        problem = "too large";
    } else {
        // With exceptions switched off, malformed text gives a discarded value, which the next
        // check catches.
        const Json json = Json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object()) {
            problem = "not a JSON object";
        } else {
            if (auto it = json.find("address"); it != json.end()) {
                if (!it->is_string() || !IsNumericAddress(it->get<std::string>())) {
                    problem = "address is not a numeric IP address";
                } else {
                    config.address = it->get<std::string>();
                }
            }
            // Skipped once the address has failed, so the log names the first problem found.
            if (auto it = json.find("port"); problem == nullptr && it != json.end()) {
                // A quoted "8080" or 8080.5 is not an integer and is refused. Port 0 is accepted
                // and lets the system choose a free port in Listener::Bind.
                if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 65535) {
                    problem = "port is not a number from 0 to 65535";
                } else {
                    config.port = static_cast<std::uint16_t>(it->get<long long>());
                }
            }
        }
    }
    if (problem != nullptr) {
        Log().LogWarn() << "REST configuration file unusable:" << path << problem << "using address" << defaults.address
                        << "port" << defaults.port;
        return defaults;
    }
    return config;
}

// ---- publication ----

void PublishVia(const std::shared_ptr<ObjectState>& from, const std::string& objectPath, const char* event,
                const std::string& data) {
    // Collects every path whose subscribers should hear of the change. For an element /s/r/e below
    // its resource and service the list becomes /s/r/e, /s/r, /s, so a subscriber to the service
    // also sees changes of its elements.
    std::vector<std::string> paths{objectPath};
    std::shared_ptr<ObjectState> node = from;
    std::shared_ptr<ServerCore> core;
    // Walk up with one lock at a time: element -> resource -> service -> server.
    for (int level = 0; node && level < 4; ++level) {
        std::shared_ptr<ObjectState> parent;
        {
            std::lock_guard lock(node->mutex);
            // The first node usually has the path already in the list; comparing with the last
            // entry keeps it from being added twice. When objectPath names something other than
            // the starting node, both are kept.
            if (std::string(node->uri.GetPath()) != paths.back()) paths.emplace_back(node->uri.GetPath());
            // The link to the server is set on the service by ServerCore::Add. A tree not added to
            // a server, or whose server is gone, ends the walk without a core, and the event is
            // dropped.
            core = node->core.lock();
            parent = node->parent.lock();
        }
        if (core) break;
        node = std::move(parent);
    }
    if (core) core->Publish(paths, event, data);
}

void PublishChange(const std::shared_ptr<ObjectState>& state, const char* event, const std::string& data) {
    PublishVia(state, std::string(state->uri.GetPath()), event, data);
}

// Reads one atomic and takes no lock. The answer covers all servers, so true does not mean that a
// particular object has a subscriber.
bool AnySubscriber() noexcept { return g_Subscribers.load(std::memory_order_acquire) != 0; }

// ---- ServerCore ----

ServerCore::ServerCore(std::string serverName, const std::string& configurationPath)
    : name(std::move(serverName)), config(ReadConfig(configurationPath)) {}

ServerCore::~ServerCore() = default;

// Works before and after the start: without a listener the service is only stored and StartOn
// routes it later. Adding null or the same service again changes nothing. The core must be owned
// by a shared_ptr, since weak_from_this and shared_from_this are used.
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
        // Taken after m_Mutex is released, so this path never holds the server lock and an object
        // lock together.
        std::lock_guard lock(service->State()->mutex);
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
    auto listener = Listener::Acquire(config.address, config.port);
    if (!listener) return;  // logged by Acquire; the tree stays usable, just not served
    StartOn(listener);
}

// Routes are added before m_Started is set, so a request arriving in between gets 503 from Handle.
// A service whose segment is empty or belongs to another live server is logged and left out; the
// others are still served.
void ServerCore::StartOn(const std::shared_ptr<Listener>& listener) {
    std::vector<std::shared_ptr<ServerService>> services;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Started) return;
        services = m_Services;
    }
    for (const auto& service : services) {
        const std::string path(service->GetUri().GetPath());
        const std::string segment = RouteSegment(path);
        if (segment.empty() || !listener->AddRoute(segment, shared_from_this())) {
            Log().LogError() << "REST service path not served:" << path << "server" << name;
        }
    }
    {
        std::lock_guard lock(m_Mutex);
        m_Listener = listener;
        m_Started = true;
    }
    Log().LogInfo() << "REST server" << name << "serving on" << config.address << listener->Port();
    // Reads ask no client who it is: on any other address the resources are open to the network.
    if (!IsLoopbackAddress(config.address)) {
        // Held in a variable so that the paths appended in the loop end up in the same log entry.
        auto warning = Log().LogWarn();
        warning << "REST server" << name << "serves";
        for (const auto& service : services) warning << service->GetUri().GetPath();
        warning << "on the non-loopback address" << config.address << "port" << listener->Port()
                << "to every client that reaches it, without access control";
    }
}

// The order matters: clearing m_Started makes Handle refuse new requests, removing the routes cuts
// off the listener, and closing the subscriptions ends the streams; only then is it worth waiting
// for requests still running. A second call returns at once.
void ServerCore::Stop(bool wait) {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Started) return;
        m_Started = false;
        listener = std::move(m_Listener);
    }
    listener->RemoveRoutes(this);
    {
        std::lock_guard lock(m_SubscriptionMutex);
        for (const auto& subscription : m_Subscriptions) {
            // Same lock order as in Publish: the list first, then the single subscription.
            // Reversing it in one place could deadlock the two.
            std::lock_guard subLock(subscription->mutex);
            subscription->closed = true;
            subscription->wake.notify_all();
        }
        // Clearing the list here means the later RemoveSubscription of each stream erases nothing
        // and subtracts 0, so no subscription is counted down twice.
        g_Subscribers.fetch_sub(m_Subscriptions.size(), std::memory_order_acq_rel);
        m_Subscriptions.clear();
    }
    if (wait) {
        // A request on this very thread (a callback stopping its own server) is not waited for.
        const int own = InRequestThread() ? 1 : 0;
        // Counts calls of Handle only. An event stream is written after Handle has returned, so
        // open streams do not hold up this wait.
        std::unique_lock lock(m_Mutex);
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

// While the server is started this is the port really bound, which differs from the configured one
// when that is 0. Before the start and after a stop it is the configured value.
std::uint16_t ServerCore::BoundPort() const {
    std::lock_guard lock(m_Mutex);
    return m_Listener ? m_Listener->Port() : config.port;
}

void ServerCore::Publish(const std::vector<std::string>& paths, const char* event, const std::string& data) {
    // The blank line ends the event for the client, so the data must be free of line breaks; a
    // line without the "data:" prefix would not be read as part of it.
    std::string framed = std::string("event: ") + event + "\ndata: " + data + "\n\n";
    std::lock_guard lock(m_SubscriptionMutex);
    for (const auto& subscription : m_Subscriptions) {
        if (std::find(paths.begin(), paths.end(), subscription->path) == paths.end()) continue;
        std::lock_guard subLock(subscription->mutex);
        if (subscription->closed) continue;
        // With 1024 events waiting, the next one closes the subscription. Those already queued are
        // still written before the stream ends, because the provider empties the queue before it
        // acts on closed.
        if (subscription->events.size() >= kMaxQueuedEvents) {
            // A subscriber that does not read is dropped rather than buffered without bound.
            subscription->closed = true;
            Log().LogWarn() << "REST subscriber too slow, subscription closed:" << subscription->path;
        } else {
            subscription->events.push_back(framed);
        }
        subscription->wake.notify_all();
    }
}

// Called when a stream's response is released. std::erase returns how many entries it removed, 1
// normally and 0 when Stop has already cleared the list, which keeps g_Subscribers in step with
// the lists.
void ServerCore::RemoveSubscription(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(m_SubscriptionMutex);
    g_Subscribers.fetch_sub(std::erase(m_Subscriptions, subscription), std::memory_order_acq_rel);
}

// Expects one to three segments, as SplitPath delivers them: service, resource, element. Returns
// null when a level has no match; nodePath may then hold the path of the parent that was found, so
// it is meaningful only together with a node.
std::shared_ptr<XObjectEndpoint> ServerCore::Find(const std::vector<std::string>& segments,
                                                  std::string* nodePath) const {
    std::vector<std::shared_ptr<ServerService>> services;
    {
        // The list is copied so that the search takes no object locks while holding m_Mutex.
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
                // An element answers to its path or to its UUID. Either way nodePath becomes the
                // element's own path, since Publish compares paths as text and a subscription
                // under the UUID form would miss the events.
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

void ServerCore::Handle(const httplib::Request& request, httplib::Response& response,
                        const std::vector<std::string>& segments, Listener& listener) {
    {
        // Checking m_Started and raising m_InFlight under one lock leaves no gap: Stop either sees
        // this request in the count or the request sees the server stopped.
        std::lock_guard lock(m_Mutex);
        if (!m_Started) {
            SendErrorResponse(response, "Service Unavailable", 503);
            return;
        }
        ++m_InFlight;
    }
    // Declared before the request scope and thus destroyed after it, on every way out including
    // the early return for a subscription. Notifying under the lock keeps the waiting Stop from
    // going on, and the core from being destroyed, before this call is done with m_Idle.
    struct InFlight {
        ServerCore& core;
        ~InFlight() {
            std::lock_guard lock(core.m_Mutex);
            --core.m_InFlight;
            core.m_Idle.notify_all();
        }
    } inFlight{*this};
    RequestScope scope;
    // The method names the request's holds of the stack mutex in the profiling build.
    tsro::os::LockHolder const holder(request.method.c_str());

    ServerReply reply;
    try {
        std::string nodePath;
        auto node = Find(segments, &nodePath);
        if (!node) {
            reply.SendError("Not Found", 404);
        } else if (request.method == "GET" || request.method == "HEAD") {
            const std::string accept = request.get_header_value("Accept");
            if (accept.find("text/event-stream") != std::string::npos) {
                // When the check says no, control falls through to the common end, where the reply
                // it filled in is sent, or a 500 if it left none.
                if (PreGetAllows(node, reply)) {
                    Subscribe(nodePath, response, listener);
                    return;
                }
            } else {
                node->OnGet(reply);
            }
        } else if (request.method == "POST" || request.method == "PUT") {
            std::shared_ptr<ogm::Object> body;
            try {
                // A parse failure leaves body null and the 400 in the reply, so neither handler
                // below is called.
                body = ara::rest::serialize::JSONSerializer().Deserialize(request.body);
            } catch (const ara::rest::ParseException&) {
                reply.SendError("Bad Request: body is not a JSON object", 400);
            }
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
        // Starts over with an empty reply, dropping whatever the node had put in before it threw.
        reply = ServerReply();
        reply.SendError("Internal Server Error", 500);
    } catch (...) {
        Log().LogError() << "REST request failed:" << request.method << request.path;
        reply = ServerReply();
        reply.SendError("Internal Server Error", 500);
    }
    // A node that returned without answering must not leave the client with an empty success.
    if (!reply.IsSent()) reply.SendError("Internal Server Error", 500);
    response.status = reply.GetStatus();
    response.set_content(reply.GetBody(), "application/json");
}

void ServerCore::Subscribe(const std::string& path, httplib::Response& response, Listener& listener) {
    // The slot is taken before anything is set up and given back in the release callback at the
    // end. Each stream occupies a worker, so this limit keeps workers free for ordinary requests.
    if (!listener.TryAddSubscription()) {
        SendErrorResponse(response, "Service Unavailable: too many subscriptions", 503);
        return;
    }
    auto subscription = std::make_shared<Subscription>(path);
    {
        // Registered before the greeting is sent: a client that has read the greeting knows that
        // later changes will reach its queue.
        std::lock_guard lock(m_SubscriptionMutex);
        m_Subscriptions.push_back(subscription);
        g_Subscribers.fetch_add(1, std::memory_order_acq_rel);
    }
    struct Progress {
        bool greeted = false;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    // Shared because the library stores the provider as a copyable function; all copies must see
    // the same greeting flag and time.
    auto progress = std::make_shared<Progress>();
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscription, progress](std::size_t, httplib::DataSink& sink) {
            // Runs repeatedly on the worker that owns the connection. A line starting with a colon
            // is a comment in an event stream, so the client sees a live connection but no event.
            if (!progress->greeted) {
                progress->greeted = true;
                static constexpr char kGreeting[] = ": subscribed\n\n";
                return sink.write(kGreeting, sizeof(kGreeting) - 1);
            }
            std::deque<std::string> events;
            bool closed = false;
            {
                std::unique_lock lock(subscription->mutex);
                // Bounded wait: the provider returns to the library at least every 200 ms when
                // idle, which lets it notice a shutdown, and gives the heartbeat below its chance.
                subscription->wake.wait_for(lock, kSubscriptionPoll,
                                            [&] { return subscription->closed || !subscription->events.empty(); });
                // Taking the whole queue lets the writes below run without the lock; a slow client
                // then cannot hold up Publish and with it the thread that made the change.
                events.swap(subscription->events);
                closed = subscription->closed;
            }
            for (const auto& event : events) {
                if (!sink.write(event.data(), event.size())) return false;
                progress->lastWrite = std::chrono::steady_clock::now();
            }
            if (closed) {
                sink.done();
                return true;
            }
            // After 5 s of silence the next poll sends an empty comment, so at the latest after
            // roughly 5.2 s. Besides keeping the connection open, a failed write here is how a
            // vanished client is noticed when no events occur.
            if (std::chrono::steady_clock::now() - progress->lastWrite >= kHeartbeat) {
                progress->lastWrite = std::chrono::steady_clock::now();
                static constexpr char kBeat[] = ":\n\n";
                return sink.write(kBeat, sizeof(kBeat) - 1);
            }
            return true;
        },
        [core = weak_from_this(), subscription, counter = &listener](bool) {
            if (auto owner = core.lock()) owner->RemoveSubscription(subscription);
            counter->RemoveSubscription();
        });
}

// ---- Listener ----

namespace {

// Holds the listeners by key so that several servers of the process can share one port. Listeners
// stay here until Release finds them without routes.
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
            // Covers codes not listed above: 411 reads "Bad Request", 501 reads "Internal Server
            // Error".
            return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

// Returns one to three segments with valid set, or valid false for anything else. "/a/b/" gives
// {"a", "b"}; "/", "//a", "/a/../b" and "/a/b/c/d" are refused. Callers must look at valid before
// using the first segment.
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

std::shared_ptr<Listener> Listener::Acquire(const std::string& address, std::uint16_t port) {
    // Built from the requested port, not the bound one, so servers asking for port 0 on the same
    // address share one listener and its chosen port.
    const std::string key = address + "|" + std::to_string(port);
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    if (auto it = registry.listeners.find(key); it != registry.listeners.end()) return it->second;
    auto listener = std::make_shared<Listener>(key, address);
    // Bound before it enters the registry: after a failure nothing is stored, and a later call can
    // try again.
    if (!listener->Bind(address, port)) {
        Log().LogError() << "REST listener cannot bind to" << address << port;
        return nullptr;
    }
    registry.listeners.emplace(key, listener);
    return listener;
}

void Listener::Release(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    Registry& registry = GetRegistry();
    // Declared before the lock, so this reference is dropped after the mutex has been released.
    std::shared_ptr<Listener> last;
    std::lock_guard lock(registry.mutex);
    // Another server may still be served here; the last one to remove its routes does the
    // stopping.
    if (listener->HasRoutes()) return;
    auto it = registry.listeners.find(listener->m_Key);
    // The key may belong to a newer listener by now, which must not be stopped in place of this
    // one.
    if (it == registry.listeners.end() || it->second != listener) return;
    last = std::move(it->second);
    registry.listeners.erase(it);
    // Stopped under the registry lock, so that a new listener of the same port binds only after
    // this one let go of it.
    last->m_Http.stop();
    if (last->m_Thread.joinable()) last->m_Thread.join();
}

Listener::Listener(std::string key, const std::string&) : m_Key(std::move(key)) {
    // A stream keeps its worker until it ends. With one thread per possible subscription on top,
    // kWorkers threads remain for requests even when all slots are taken. The library takes
    // ownership of the pool.
    m_Http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers + kMaxSubscriptions); };
    m_Http.set_payload_max_length(kMaxBody);
    m_Http.set_keep_alive_timeout(2);
    m_Http.set_read_timeout(5, 0);
    m_Http.set_write_timeout(5, 0);
    m_Http.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        // The library answers a head it could not finish reading with 400; the connection is
        // closed after this answer.
        if (const int refusal = HttpServer::HeadRefusal(); refusal != 0) {
            response.status = refusal;
            response.body.clear();
            response.set_header("Connection", "close");
        }
        // The library calls this handler for any answer from 400 up, so refusals by Route, Handle
        // and the nodes are counted too, not just its own. The path is cut to keep log entries
        // short.
        CountRejected(response.status, request.method + " " + request.path.substr(0, kMaxPathLength));
        // Answers from Handle already carry a JSON body and keep it; the library's own errors and
        // the bare 404 of Route get one here.
        if (response.body.empty()) {
            ServerReply reply;
            reply.SendError(ReasonOf(response.status), static_cast<std::uint16_t>(response.status));
            response.set_content(reply.GetBody(), "application/json");
        }
    });
    // Sets the status alone; the error handler above then supplies the body.
    m_Http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) { response.status = 500; });
    auto route = [this](const httplib::Request& request, httplib::Response& response) { Route(request, response); };
    // Bodies are read here: the library's own limit checks a Content-Length only and would take
    // a chunked body whole, whatever its size.
    auto routeWithBody = [this](const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& content) {
        std::string body;
        bool tooLarge = false;
        const bool complete = content([&](const char* data, std::size_t length) {
            // Written as a subtraction that cannot wrap, since body never grows beyond kMaxBody.
            // With 10 bytes left, a piece of 10 is taken and one of 11 ends the reading.
            if (length > kMaxBody - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (!complete) {
            if (tooLarge) {
                response.status = 413;
            } else if (response.status < 400) {
                response.status = 400;
            }
            response.set_header("Connection", "close");  // the unread rest must not be taken for a request
            return;
        }
        // With a content reader the library leaves request.body empty, and the request is const,
        // so Handle gets a copy with the body filled in.
        httplib::Request withBody = request;
        withBody.body = std::move(body);
        Route(withBody, response);
    };
    m_Http.Get(".*", route);
    m_Http.Post(".*", routeWithBody);
    m_Http.Put(".*", routeWithBody);
    m_Http.Delete(".*", routeWithBody);
    // Patch and Options are routed as well, so that Handle answers them with its own 405 for a
    // known node.
    m_Http.Patch(".*", routeWithBody);
    m_Http.Options(".*", route);
}

Listener::~Listener() {
    m_Http.stop();
    if (m_Thread.joinable()) m_Thread.join();
}

// Binds on the calling thread, so a port in use is reported as false at once; only accepting
// connections moves to the new thread.
bool Listener::Bind(const std::string& address, std::uint16_t port) {
    if (port == 0) {
        const int bound = m_Http.bind_to_any_port(address);
        if (bound <= 0) return false;
        m_Port = static_cast<std::uint16_t>(bound);
    } else {
        if (!m_Http.bind_to_port(address, port)) return false;
        m_Port = port;
    }
    m_Thread = std::thread([this] {
        // A peer that closes its connection must not raise SIGPIPE in the process; the workers,
        // created from this thread, inherit the mask.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_Http.listen_after_bind();
    });
    // stop() only takes effect once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_Http.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives a segment to one live server at a time. Repeating it for the same core succeeds, and an
// entry whose server no longer exists is taken over; false means another live server holds the
// segment.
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
    // Entries of destroyed servers go too, otherwise they would make HasRoutes true and keep the
    // listener running for nobody.
    std::erase_if(m_Routes, [&](const auto& route) {
        auto owner = route.second.lock();
        return !owner || owner.get() == core;
    });
}

bool Listener::HasRoutes() const {
    std::lock_guard lock(m_Mutex);
    return !m_Routes.empty();
}

bool Listener::TryAddSubscription() noexcept {
    std::size_t current = m_Subscriptions.load();
    // A failed exchange reloads current, so the limit is tested against the newest count; two
    // threads cannot both take the last slot.
    while (current < kMaxSubscriptions) {
        if (m_Subscriptions.compare_exchange_weak(current, current + 1)) return true;
    }
    return false;
}

void Listener::RemoveSubscription() noexcept { m_Subscriptions.fetch_sub(1); }

void Listener::Route(const httplib::Request& request, httplib::Response& response) {
    bool valid = false;
    const auto segments = SplitPath(request.path, &valid);
    std::shared_ptr<ServerCore> core;
    if (valid) {
        // Only the lookup is locked. The shared_ptr keeps the server alive through Handle, while
        // RemoveRoutes and other requests can proceed during a long callback.
        std::lock_guard lock(m_Mutex);
        if (auto it = m_Routes.find(segments.front()); it != m_Routes.end()) core = it->second.lock();
    }
    if (!core) {
        response.status = 404;
        return;
    }
    core->Handle(request, response, segments, *this);
}

// ---- default request handling ----

namespace {

// Follows endpoints, element, post in the resource's description. Null at any step means no POST
// is described, which ServePost answers with 405.
const ogm::Object* FindPostSpec(const ogm::Object* resourceSpec) {
    return ObjectField(ObjectField(ObjectField(ResourceDescription(resourceSpec), "endpoints"), "element"), "post");
}

// The properties a POST may carry and the required ones: from the POST description (directly or
// under "parameters"), else from the element model.
void WritableProperties(const ogm::Object* post, const ogm::Object* resourceSpec, const ogm::Object** properties,
                        const ogm::Array** required) {
    *properties = ObjectField(post, "properties");
    *required = ogm::As<ogm::Array>(post->GetField("required"));
    // Each of the two is filled from here only if the description did not give it directly, so
    // they may come from different levels. The model below supplies properties but never required
    // ones.
    if (const ogm::Object* parameters = ObjectField(post, "parameters")) {
        if (*properties == nullptr) *properties = ObjectField(parameters, "properties");
        if (*required == nullptr) *required = ogm::As<ogm::Array>(parameters->GetField("required"));
    }
    if (*properties == nullptr) {
        *properties = ObjectField(ObjectField(ResourceDescription(resourceSpec), "model"), "properties");
    }
}

// A property without a declared type accepts any value, an unknown type name accepts none. An
// integer value satisfies "number", but a real value does not satisfy "integer".
bool TypeMatches(const ogm::Node& value, const ogm::String* type) {
    if (type == nullptr) return true;
    const std::string& t = type->GetValue();
    const ogm::Kind kind = value.GetKind();
    if (t == "string") return kind == ogm::Kind::kString;
    if (t == "integer") return kind == ogm::Kind::kInt;
    if (t == "number") return kind == ogm::Kind::kInt || kind == ogm::Kind::kReal;
    if (t == "boolean") return kind == ogm::Kind::kBool;
    if (t == "array") return kind == ogm::Kind::kArray;
    if (t == "object") return kind == ogm::Kind::kObject;
    return false;
}

// Brings both number kinds to one type, so that an integer value can be compared with a real limit
// and the reverse.
long double NumberOf(const ogm::Node& value) {
    if (const auto* i = ogm::As<ogm::Int>(&value)) return static_cast<long double>(i->GetValue());
    if (const auto* r = ogm::As<ogm::Real>(&value)) return r->GetValue();
    return 0;
}

bool InAllowedRange(const ogm::Node& value, const ogm::Object& property) {
    // An enum and the limits are independent; a number must satisfy whichever are present. With
    // minimum 0 and maximum 100, both 0 and 100 pass and 101 fails.
    if (const auto* allowed = ogm::As<ogm::Array>(property.GetField("enum"))) {
        bool found = false;
        for (std::size_t i = 0; i < allowed->Size() && !found; ++i) found = allowed->At(i).Equals(value);
        if (!found) return false;
    }
    const ogm::Kind kind = value.GetKind();
    if (kind == ogm::Kind::kInt || kind == ogm::Kind::kReal) {
        const long double number = NumberOf(value);
        // True only for NaN. Without this test NaN would pass, as both comparisons below are false
        // for it.
        if (number != number) return false;
        const ogm::Node* minimum = property.GetField("minimum");
        const ogm::Node* maximum = property.GetField("maximum");
        if (minimum && number < NumberOf(*minimum)) return false;
        if (maximum && number > NumberOf(*maximum)) return false;
    }
    return true;
}

// Validation against the interface description, after the element's own pre-update check.
bool ValidateUpdate(const ogm::Object& body, const ogm::Object* post, const ogm::Object* resourceSpec,
                    ServerReply& reply) {
    const ogm::Object* properties = nullptr;
    const ogm::Array* required = nullptr;
    WritableProperties(post, resourceSpec, &properties, &required);
    // Missing parameters are looked for first, so a body that also has unknown ones is refused for
    // the missing ones.
    if (required != nullptr) {
        for (std::size_t i = 0; i < required->Size(); ++i) {
            const auto* name = ogm::As<ogm::String>(&required->At(i));
            if (name != nullptr && !body.HasField(name->GetValue())) {
                reply.SendError("Conflict: required parameter(s) missing", 409);
                return false;
            }
        }
    }
    for (const auto& field : body.GetFields()) {
        // An id is tolerated and left unchecked because ApplyUpdate skips it. A uri, in contrast,
        // is refused even if described; with no properties known, every field but id is refused.
        if (field.GetName() == "id") continue;
        const ogm::Object* property = ObjectField(properties, field.GetName());
        if (property == nullptr || field.GetName() == "uri") {
            reply.SendError("Conflict: not allowed parameter(s) included", 409);
            return false;
        }
        if (!TypeMatches(field.GetValue(), ogm::As<ogm::String>(property->GetField("type")))) {
            reply.SendError("Bad Message", 400);
            return false;
        }
        if (!InAllowedRange(field.GetValue(), *property)) {
            reply.SendError("Bad Request: value not in allowed range", 400);
            return false;
        }
    }
    return true;
}

}  // namespace

bool ApplyUpdate(XObjectEndpoint& node, const ogm::Object& update) {
    // Written to the committed properties directly: an update must not land in a transaction
    // that a sampling pass has open on the element at this moment.
    bool changed = false;
    std::lock_guard lock(node.State()->mutex);
    for (const auto& field : update.GetFields()) {
        if (field.GetName() == "id" || field.GetName() == "uri") continue;
        if (field.GetName() == "name") {
            if (const auto* text = ogm::As<ogm::String>(&field.GetValue())) {
                changed = changed || node.State()->name != text->GetValue();
                node.State()->name = text->GetValue();
            }
            continue;
        }
        // The call stands left of the || on purpose: the other way round, the first change would
        // short-circuit and later fields would not be written.
        changed = ApplyLocked(*node.State(), field.GetName(), field.GetValue().Clone(), false) || changed;
    }
    return changed;
}

// Runs an update in fixed steps: pre-update callback, validation, saving the old values, OnUpdate,
// post-update callback, then either restoring or publishing and replying. Only elements with a
// POST description in their resource get past the first check.
void ServePost(XObjectEndpoint& node, const ogm::Object& body, ServerReply& reply) {
    std::shared_ptr<ObjectState> resourceState;
    {
        std::lock_guard lock(node.State()->mutex);
        resourceState = node.State()->parent.lock();
    }
    // Shares ownership of the description, since post points into it and is used after the
    // resource's lock is released.
    std::shared_ptr<const ogm::Object> resourceSpec;
    if (resourceState && dynamic_cast<ServerElement*>(&node) != nullptr) {
        std::lock_guard lock(resourceState->mutex);
        resourceSpec = resourceState->spec;
    }
    const ogm::Object* post = FindPostSpec(resourceSpec.get());
    if (post == nullptr) {
        reply.SendError("Method Not Allowed", 405);
        return;
    }
    ObjectState& state = *node.State();
    // Held until the reply is made, so two POSTs on one element cannot interleave and a rollback
    // cannot restore values over a newer POST. It is separate from state.mutex, which is released
    // before each callback so that the callback can use the element.
    std::lock_guard update(state.updateMutex);
    ServerXObject::PreUpdateCallback preUpdate;
    BaseXObject::PostUpdateCallback postUpdate;
    BaseXObject::CheckedPostUpdateCallback checkedPostUpdate;
    {
        // Copied under the lock, so replacing a callback meanwhile does not affect the one being
        // run.
        std::lock_guard lock(state.mutex);
        preUpdate = state.preUpdate;
        postUpdate = state.postUpdate;
        checkedPostUpdate = state.checkedPostUpdate;
    }
    auto self = node.shared_from_this();
    if (preUpdate && !preUpdate(self, body, reply)) {
        if (!reply.IsSent()) reply.SendError("Bad Request", 400);
        return;
    }
    // The callback agreed but has already answered; its reply stands and nothing is written.
    if (reply.IsSent()) return;
    if (!ValidateUpdate(body, post, resourceSpec.get(), reply)) return;

    // What the update overwrites, to put back when the post-update step refuses it.
    std::vector<std::pair<std::string, std::unique_ptr<ogm::Node>>> previous;
    std::string previousName;
    {
        std::lock_guard lock(state.mutex);
        previousName = state.name;
        for (const auto& field : body.GetFields()) {
            const ogm::Node* current = FindCommittedLocked(state, field.GetName());
            // Null records that the property had no committed value before the update.
            previous.emplace_back(field.GetName(), current ? current->Clone() : nullptr);
        }
    }
    const bool changed = node.OnUpdate(body);

    // Set only after OnUpdate, so that just the notifications made by the callback itself suppress
    // the event below.
    tl_Updating = &state;
    tl_Notified = false;
    bool refused = false;
    try {
        if (checkedPostUpdate) {
            checkedPostUpdate(self, reply);
        } else if (postUpdate) {
            postUpdate(self);
        }
        // A callback refuses either by putting an error in the reply or by throwing; both lead to
        // the rollback.
        refused = reply.HasError();
    } catch (const std::exception& e) {
        Log().LogError() << "REST post-update callback failed:" << std::string(state.uri.GetPath()) << e.what();
        refused = true;
    } catch (...) {
        Log().LogError() << "REST post-update callback failed:" << std::string(state.uri.GetPath());
        refused = true;
    }
    const bool notified = tl_Notified;
    tl_Updating = nullptr;
    tl_Notified = false;

    if (refused) {
        std::lock_guard lock(state.mutex);
        // Undoes the fields the body named. id and uri were never written, and the name is kept
        // outside the properties, so it is restored on its own below.
        for (auto& [name, value] : previous) {
            if (name == "id" || name == "uri" || name == "name") continue;
            ApplyLocked(state, name, std::move(value), false);
        }
        state.name = previousName;
        // An error the callback chose is kept; this covers one that threw without answering.
        if (!reply.IsSent()) reply.SendError("Internal Server Error", 500);
        return;
    }
    // Rendered once, so subscribers and the client get the same text.
    const std::string rendered = Dump(Render(state));
    // An update that changed nothing still gets a normal reply but causes no event, and a change
    // the callback has announced is not announced twice.
    if (changed && !notified) PublishChange(node.State(), "update", rendered);
    reply.Send(rendered);
}

}  // namespace detail

std::uint64_t GetRejectedRequestCount() noexcept { return detail::g_Rejected.load(); }

}  // namespace teka
