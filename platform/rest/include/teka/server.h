// The resource server library: the tree of service, resource and element nodes, served over
// HTTP/1.1 on the library's own threads. A resource path is /<Service>/<resource>/<element uuid>;
// GET answers JSON, GET with "Accept: text/event-stream" subscribes (Server-Sent Events), POST
// updates an element whose resource description offers it.
#ifndef TSRO_PLATFORM_TEKA_SERVER_H
#define TSRO_PLATFORM_TEKA_SERVER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ara/rest/ogm.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "teka/object.h"
#include "teka/server_reply.h"

namespace teka {

namespace detail {
class ServerCore;
}

class ServerXObject : public BaseXObject {
public:
    // True lets the read go on; false refuses it (with the reply's error, else 403). Must not
    // block: a plain GET runs it on a poller thread (see XObjectEndpoint).
    using PreGetCallback = std::function<bool(std::shared_ptr<BaseXObject>, ServerReply&)>;
    // False rejects the update, after ServerReply::SendError (else 400).
    using PreUpdateCallback =
        std::function<bool(std::shared_ptr<BaseXObject>, const ara::rest::ogm::Object&, ServerReply&)>;

    void SetPreGetCallback(PreGetCallback callback);
    void SetPreUpdateCallback(PreUpdateCallback callback);

protected:
    ServerXObject(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);
};

// Request handlers, run on the library's threads. OnGet of a GET that does not subscribe, and so
// the pre-get callback it calls, runs on a poller thread, which reads and writes many other
// connections too: it must not block or wait on anything slow. The other handlers (HEAD, POST,
// PUT, DELETE, a subscription's pre-get check) run on a pool of workers. The defaults serve the
// node as JSON, take an element update through the callbacks, and refuse PUT and DELETE with 405.
class XObjectEndpoint : public ServerXObject {
public:
    virtual void OnGet(ServerReply& reply);
    virtual void OnPost(const ara::rest::ogm::Object& body, ServerReply& reply);
    virtual void OnPut(const ara::rest::ogm::Object& body, ServerReply& reply);
    virtual void OnDelete(ServerReply& reply);
    // Writes an accepted update into the properties; true when one changed.
    virtual bool OnUpdate(const ara::rest::ogm::Object& update);

protected:
    using ServerXObject::ServerXObject;
};

class ServerElement : public XObjectEndpoint {
public:
    ServerElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);
};

class ServerResource : public XObjectEndpoint {
public:
    ServerResource(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);
    ~ServerResource() override;

    // Adds the element (an element with the same UUID is replaced); subscribers hear of it.
    void Add(const std::shared_ptr<ServerElement>& element);
    // Drops the element with that UUID; nothing happens when there is none.
    void Remove(const ara::rest::Uuid& uuid);
    std::vector<std::shared_ptr<ServerElement>> GetElements() const;
    std::shared_ptr<ServerElement> FindElement(const ara::rest::Uuid& uuid) const;

    // Factory hook for elements of this resource.
    virtual std::shared_ptr<ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                       std::string name);

private:
    std::vector<std::shared_ptr<ServerElement>> m_Elements;  // guarded by State()->mutex
};

class ServerService : public XObjectEndpoint {
public:
    ServerService(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name);
    ~ServerService() override;

    void AddVersion(const std::string& version);
    std::vector<std::string> GetVersions() const;
    // A repeated Add of the same resource is accepted and changes nothing.
    void Add(const std::shared_ptr<ServerResource>& resource);
    std::vector<std::shared_ptr<ServerResource>> GetResources() const;

private:
    std::vector<std::string> m_Versions;                       // guarded by State()->mutex
    std::vector<std::shared_ptr<ServerResource>> m_Resources;  // guarded by State()->mutex
};

// One REST server: its service nodes and where it listens. The configuration file is JSON
// {"address": "::1", "port": 8780} (a numeric address, a port from 1 to 65535, each optional);
// when it is missing these defaults hold. A file that is there but cannot be used fails the
// construction (std::runtime_error), and a start that cannot listen fails (std::system_error
// with the system's reason), each after one error line. All servers of a process share one
// listener per address and port.
class Server {
public:
    static constexpr const char* kDefaultAddress = "::1";
    static constexpr std::uint16_t kDefaultPort = 8780;

    Server(const std::string& name, const std::string& configurationPath);
    virtual ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A repeated Add of the same service node is accepted and changes nothing.
    void Add(const std::shared_ptr<ServerService>& service);
    // Starts serving. With `block` the call returns only after Stop.
    void Start(bool block);
    // Stops serving; with `wait` it returns only when no request of this server is running
    // (other than one on the calling thread).
    void Stop(bool wait);
    // Pushes the object's state to its subscribers; `type` 0 is a change of the element.
    void Notify(const std::shared_ptr<BaseXObject>& object, int type);

    const std::string& GetName() const noexcept;
    const std::string& GetAddress() const noexcept;
    // The bound port while started, else the configured one.
    std::uint16_t GetPort() const noexcept;
    bool IsStarted() const;

private:
    std::shared_ptr<detail::ServerCore> m_Core;
};

// Number of REST requests refused with a 4xx or 5xx status since the process started.
std::uint64_t GetRejectedRequestCount() noexcept;

}  // namespace teka

#endif  // TSRO_PLATFORM_TEKA_SERVER_H
