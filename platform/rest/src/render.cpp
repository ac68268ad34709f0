// The GET path: an object's committed state rendered as JSON, and the default read of a node,
// which a node's pre-get callback may refuse.
#include "server_core.h"

namespace teka::detail {

using ara::rest::detail::Json;

Json RenderLocked(const ObjectState& state) {
    Json json = Json::object();
    json["id"] = state.uuid.ToString();
    json["uri"] = state.uri.ToString();
    json["name"] = state.name;
    for (const auto& field : state.fields) {
        // The identity keys are the library's; a property cannot hide them.
        if (field.name == "id" || field.name == "uri" || field.name == "name") continue;
        json[field.name] = ara::rest::detail::ToJson(*field.value);
    }
    return json;
}

// Must not be called with the object's mutex held, since that mutex is not recursive; RenderLocked
// is for that case.
Json Render(const ObjectState& state) {
    std::lock_guard lock(state.mutex);
    return RenderLocked(state);
}

std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool PreGetAllows(const std::shared_ptr<BaseXObject>& node, ServerReply& reply) {
    ServerXObject::PreGetCallback preGet;
    {
        // The callback is copied under the mutex and called after its release, so it may itself
        // read or change the node.
        std::lock_guard lock(node->State()->mutex);
        preGet = node->State()->preGet;
    }
    if (preGet && !preGet(node, reply)) {
        // A callback that refuses without answering gets 403 as its reply; one it has set itself
        // stays.
        if (!reply.IsSent()) reply.SendError("Forbidden", 403);
        return false;
    }
    return true;
}

void ServeGet(XObjectEndpoint& node, ServerReply& reply) {
    // A callback may also allow the read and yet have answered it; that reply then stands.
    if (!PreGetAllows(node.shared_from_this(), reply) || reply.IsSent()) return;
    Json json = Render(*node.State());
    if (auto* resource = dynamic_cast<ServerResource*>(&node)) {
        Json elements = Json::array();
        // Elements are locked one at a time, so the answer is no snapshot across them: one may
        // change while another is rendered.
        for (const auto& element : resource->GetElements()) elements.push_back(Render(*element->State()));
        // Set after the properties, so it overrides a property of the same name.
        json["elements"] = std::move(elements);
    } else if (auto* service = dynamic_cast<ServerService*>(&node)) {
        json["versions"] = service->GetVersions();
        Json resources = Json::array();
        // A service lists its resources by identity only, whereas a resource carries its elements
        // in full.
        for (const auto& r : service->GetResources()) {
            resources.push_back(
                {{"id", r->GetUuid().ToString()}, {"uri", r->GetUri().ToString()}, {"name", r->GetName()}});
        }
        json["resources"] = std::move(resources);
    }
    reply.Send(Dump(json));
}

}  // namespace teka::detail
