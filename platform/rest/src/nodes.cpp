/*
 * Implements the server's node tree: replies that accept one answer, endpoints that pass their
 * requests to the shared default handling, and the service, resource and element levels above
 * them. A parent owns its children through shared pointers, while the link upwards is a weak
 * pointer in the child's state, along which events climb to the server. Child lists are changed
 * under the parent's mutex and the link under the child's, one after the other and not nested.
 * Server itself forwards to a shared core.
 */
#include <algorithm>

#include "server_core.h"
#include "teka/server.h"

namespace teka {

// ---- ServerReply ----

void ServerReply::SendError(const std::string& message, std::uint16_t statusCode) {
    // The first answer stands: later calls leave status, message and body untouched.
    if (m_Sent) return;
    m_Sent = true;
    // Status codes outside 400 to 599 become 500, so SendError(message, 200) cannot produce an
    // error body under a success code.
    m_Status = (statusCode >= 400 && statusCode <= 599) ? statusCode : 500;
    m_Message = message;
    ara::rest::detail::Json body = {{"status", m_Status}, {"message", message}};
    // The message may hold bytes that are not valid UTF-8; the replace handler substitutes them,
    // where the default strict handler would throw.
    m_Body = body.dump(-1, ' ', false, ara::rest::detail::Json::error_handler_t::replace);
}

// The status is taken unchecked and the body must already be JSON text, as nothing here escapes or
// parses it.
void ServerReply::Send(std::string jsonBody, std::uint16_t statusCode) {
    if (m_Sent) return;
    m_Sent = true;
    m_Status = statusCode;
    m_Body = std::move(jsonBody);
}

// ---- ServerXObject and endpoints ----

ServerXObject::ServerXObject(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : BaseXObject(uuid, uri, std::move(name)) {}

void ServerXObject::SetPreGetCallback(PreGetCallback callback) {
    // Request handling copies the callback under this mutex and calls the copy, so a replacement
    // applies from the next request on while a running call keeps the old one.
    std::lock_guard lock(State()->mutex);
    State()->preGet = std::move(callback);
}

void ServerXObject::SetPreUpdateCallback(PreUpdateCallback callback) {
    std::lock_guard lock(State()->mutex);
    State()->preUpdate = std::move(callback);
}

void XObjectEndpoint::OnGet(ServerReply& reply) { detail::ServeGet(*this, reply); }

void XObjectEndpoint::OnPost(const ara::rest::ogm::Object& body, ServerReply& reply) {
    detail::ServePost(*this, body, reply);
}

void XObjectEndpoint::OnPut(const ara::rest::ogm::Object&, ServerReply& reply) {
    reply.SendError("Method Not Allowed", 405);
}

void XObjectEndpoint::OnDelete(ServerReply& reply) { reply.SendError("Method Not Allowed", 405); }

// ServePost calls this with updateMutex held but without the object's mutex, which ApplyUpdate
// takes itself. The result decides whether an update event is due.
bool XObjectEndpoint::OnUpdate(const ara::rest::ogm::Object& update) { return detail::ApplyUpdate(*this, update); }

ServerElement::ServerElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : XObjectEndpoint(uuid, uri, std::move(name)) {}

// ---- ServerResource ----

ServerResource::ServerResource(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : XObjectEndpoint(uuid, uri, std::move(name)) {}

ServerResource::~ServerResource() = default;

// An element with a known UUID is replaced in its place, so the list order stays. The parent link
// has to be set before the create event goes out, because the event climbs to the server along
// that link.
void ServerResource::Add(const std::shared_ptr<ServerElement>& element) {
    if (!element) return;
    std::shared_ptr<ServerElement> replaced;
    {
        std::lock_guard lock(State()->mutex);
        auto it = std::find_if(m_Elements.begin(), m_Elements.end(),
                               [&](const auto& e) { return e->GetUuid() == element->GetUuid(); });
        if (it != m_Elements.end()) {
            // Adding the very same object again changes nothing and sends no second create event.
            if (*it == element) return;
            replaced = *it;
            *it = element;
        } else {
            m_Elements.push_back(element);
        }
    }
    // Without this the replaced element would go on sending its changes to the subscribers above
    // this resource.
    if (replaced) {
        std::lock_guard lock(replaced->State()->mutex);
        replaced->State()->parent.reset();
    }
    {
        std::lock_guard lock(element->State()->mutex);
        element->State()->parent = State();
    }
    // Render locks the element's mutex, which is not recursive, so the block above must have
    // ended.
    const std::string rendered = detail::Dump(detail::Render(*element->State()));
    detail::PublishChange(element->State(), "create", rendered);
}

void ServerResource::Remove(const ara::rest::Uuid& uuid) {
    std::shared_ptr<ServerElement> removed;
    {
        std::lock_guard lock(State()->mutex);
        auto it =
            std::find_if(m_Elements.begin(), m_Elements.end(), [&](const auto& e) { return e->GetUuid() == uuid; });
        // An unknown UUID is ignored and sends no event.
        if (it == m_Elements.end()) return;
        removed = *it;
        m_Elements.erase(it);
    }
    ara::rest::detail::Json identity;
    {
        std::lock_guard lock(removed->State()->mutex);
        // The link is cleared only while it still points here, as the element may have been added
        // to another resource in the meantime.
        if (removed->State()->parent.lock() == State()) removed->State()->parent.reset();
        identity = {
            {"id", uuid.ToString()}, {"uri", removed->State()->uri.ToString()}, {"name", removed->State()->name}};
    }
    // The element is already cut off from the tree, so the event starts at this resource and
    // carries the element's path separately.
    detail::PublishVia(State(), std::string(removed->GetUri().GetPath()), "delete",
                       identity.dump(-1, ' ', false, ara::rest::detail::Json::error_handler_t::replace));
}

std::vector<std::shared_ptr<ServerElement>> ServerResource::GetElements() const {
    std::lock_guard lock(State()->mutex);
    // Callers get a copy to walk without the lock; an element removed meanwhile stays alive
    // through their pointer.
    return m_Elements;
}

std::shared_ptr<ServerElement> ServerResource::FindElement(const ara::rest::Uuid& uuid) const {
    std::lock_guard lock(State()->mutex);
    for (const auto& element : m_Elements) {
        if (element->GetUuid() == uuid) return element;
    }
    return nullptr;
}

// The new element is not in the list and has no parent until it is passed to Add.
std::shared_ptr<ServerElement> ServerResource::MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                           std::string name) {
    return ara::rest::MakeSharedPointer<ServerElement>(uuid, uri, std::move(name));
}

// ---- ServerService ----

ServerService::ServerService(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri, std::string name)
    : XObjectEndpoint(uuid, uri, std::move(name)) {}

ServerService::~ServerService() = default;

void ServerService::AddVersion(const std::string& version) {
    std::lock_guard lock(State()->mutex);
    if (std::find(m_Versions.begin(), m_Versions.end(), version) == m_Versions.end()) {
        m_Versions.push_back(version);
    }
}

std::vector<std::string> ServerService::GetVersions() const {
    std::lock_guard lock(State()->mutex);
    return m_Versions;
}

void ServerService::Add(const std::shared_ptr<ServerResource>& resource) {
    if (!resource) return;
    {
        std::lock_guard lock(State()->mutex);
        // Resources are matched by pointer, not by UUID as elements are, and adding one sends no
        // event.
        if (std::find(m_Resources.begin(), m_Resources.end(), resource) != m_Resources.end()) return;
        m_Resources.push_back(resource);
    }
    std::lock_guard lock(resource->State()->mutex);
    resource->State()->parent = State();
}

std::vector<std::shared_ptr<ServerResource>> ServerService::GetResources() const {
    std::lock_guard lock(State()->mutex);
    return m_Resources;
}

// ---- Server ----

Server::Server(const std::string& name, const std::string& configurationPath)
    : m_Core(std::make_shared<detail::ServerCore>(name, configurationPath)) {}

Server::~Server() {
    // An exception leaving a destructor would terminate the process, so a failing Stop is
    // swallowed here.
    try {
        m_Core->Stop(true);
    } catch (...) {
        // Destruction goes on; the core stops what it can.
    }
}

void Server::Add(const std::shared_ptr<ServerService>& service) { m_Core->Add(service); }

void Server::Start(bool block) {
    m_Core->Start();
    if (block) {
        // Waits by polling, so the return can come some 50 ms after the server has stopped.
        while (m_Core->IsStarted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

void Server::Stop(bool wait) { m_Core->Stop(wait); }

void Server::Notify(const std::shared_ptr<BaseXObject>& object, int /*type*/) {
    if (!object) return;
    // Called from a post-update callback of the same object, this tells ServePost that the event
    // is already out, so that it does not send a second one.
    detail::NoteNotified(object->State().get());
    const std::string rendered = detail::Dump(detail::Render(*object->State()));
    detail::PublishChange(object->State(), "update", rendered);
}

const std::string& Server::GetName() const noexcept { return m_Core->name; }
const std::string& Server::GetAddress() const noexcept { return m_Core->config.address; }
std::uint16_t Server::GetPort() const noexcept { return m_Core->BoundPort(); }
bool Server::IsStarted() const { return m_Core->IsStarted(); }

}  // namespace teka
