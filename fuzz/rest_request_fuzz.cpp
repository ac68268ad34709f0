// Feeds arbitrary requests to the REST library's request handling (path check, server and node
// lookup, GET/POST/PUT/DELETE dispatch, JSON body parsing, property validation, SSE subscribe)
// on a listener that never binds a socket. The input reads like a small HTTP request:
//   "<method> <path>\n" then "<name>: <value>\n" header lines up to an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ara/log/logging.h"
#include "ara/rest/allocator.h"
#include "ara/rest/serialize/json_serializer.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "server_core.h"
#include "teka/server.h"

namespace {

ara::rest::Uri MakeUri(std::string_view text) {
    return ara::rest::Uri::Builder(text, ara::rest::GetDefaultAllocator()).ToUri();
}

// Shaped like a switch resource of a real service: an enumerated required property, a bounded
// integer and a real, with both resource and element events.
constexpr const char* kSwitchesSpec =
    R"({"switches":{"endpoints":{"resource":{"get":{"description":"read all elements in Svc.switches","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from Svc.switches","parameters":{}},)"
    R"("post":{"description":"request a switch value","properties":{"switchValue":{"type":"string","enum":["active","notActive","notInUse"]},)"
    R"("level":{"type":"integer","minimum":0,"maximum":10},"ratio":{"type":"number","minimum":-1.5,"maximum":1.5}},)"
    R"("required":["switchValue"]}}},)"
    R"("description":"Switches","model":{"resource":"Svc.switches","name":"switchObject","properties":{)"
    R"("id":{"type":"string","format":"uuid"},"switchValue":{"type":"string"},"level":{"type":"integer"},"ratio":{"type":"number"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

constexpr const char* kViewsSpec =
    R"({"views":{"endpoints":{"resource":{"get":{"description":"read all elements in Svc.views","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from Svc.views","parameters":{}}}},)"
    R"("description":"Views","model":{"resource":"Svc.views","name":"viewObject","properties":{)"
    R"("id":{"type":"string","format":"uuid"},"state":{"type":"string"}}},"systemTriggeredEvents":["element"]}})";

class Element final : public teka::ServerElement {
public:
    Element(const std::string& path, bool guarded)
        : ServerElement(ara::rest::Uuid::MakeV5(path), MakeUri(path), path.substr(path.rfind('/') + 1)) {
        SetPreGetCallback([guarded](std::shared_ptr<teka::BaseXObject>, teka::ServerReply& reply) {
            if (!guarded) return true;
            reply.SendError("Forbidden", 403);
            return false;
        });
        // Refuses one value the description allows, as a service whose state forbids it would.
        SetPreUpdateCallback(
            [](std::shared_ptr<teka::BaseXObject>, const ara::rest::ogm::Object& body, teka::ServerReply& reply) {
                const auto* value = body.GetField("switchValue");
                const auto* text = dynamic_cast<const ara::rest::ogm::String*>(value);
                if (text != nullptr && text->GetValue() == "notInUse") {
                    reply.SendError("Bad Request: switch not in use", 400);
                    return false;
                }
                return true;
            });
        SetFieldValue<ara::rest::ogm::String>("switchValue", "notActive", false);
        SetFieldValue<ara::rest::ogm::Int>("level", 3, false);
        SetFieldValue<ara::rest::ogm::Real>("ratio", 0.5, false);
    }
};

class Resource final : public teka::ServerResource {
public:
    Resource(const std::string& path, const char* spec)
        : ServerResource(ara::rest::Uuid::MakeV5(path), MakeUri(path), path.substr(path.rfind('/') + 1)) {
        SetFieldValue<ara::rest::ogm::String>("description", "fuzzed resource", false);
        SetSpec(ara::rest::serialize::JSONSerializer().Deserialize(spec));
    }
};

class Service final : public teka::ServerService {
public:
    Service() : ServerService(ara::rest::Uuid(), MakeUri("/Svc"), "Svc") {
        SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the Svc service", false);
        AddVersion("0.2.2");
    }
};

struct Tree {
    std::shared_ptr<teka::detail::Listener> listener;
    std::shared_ptr<teka::detail::ServerCore> core;
};

Tree& Served() {
    static Tree tree = [] {
        ara::log::InitLogging("Tsro", "fuzz", ara::log::LogLevel::kOff, ara::log::LogMode::kConsole);
        Tree t;
        t.listener = std::make_shared<teka::detail::Listener>("fuzz", "::1");
        t.core = std::make_shared<teka::detail::ServerCore>("fuzz", "/nonexistent/rest_fuzz.json");
        auto service = ara::rest::MakeSharedPointer<Service>();
        auto switches = ara::rest::MakeSharedPointer<Resource>("/Svc/switches", kSwitchesSpec);
        switches->Add(ara::rest::MakeSharedPointer<Element>("/Svc/switches/front", false));
        switches->Add(ara::rest::MakeSharedPointer<Element>("/Svc/switches/rear", false));
        auto views = ara::rest::MakeSharedPointer<Resource>("/Svc/views", kViewsSpec);
        views->Add(ara::rest::MakeSharedPointer<Element>("/Svc/views/locked", true));
        service->Add(switches);
        service->Add(views);
        t.core->Add(service);
        t.core->StartOn(t.listener);
        return t;
    }();
    return tree;
}

// Splits off one line ending in '\n' (or the rest); false when nothing is left.
bool TakeLine(std::string_view& rest, std::string_view& line) {
    if (rest.empty()) return false;
    const auto end = rest.find('\n');
    line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Tree& tree = Served();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view line;
    if (!TakeLine(rest, line)) return 0;
    httplib::Request request;
    const auto space = line.find(' ');
    request.method = std::string(line.substr(0, space));
    request.path = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
    while (TakeLine(rest, line) && !line.empty()) {
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos) {
            request.headers.emplace(std::string(line), std::string());
        } else {
            request.headers.emplace(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        }
    }
    request.body = std::string(rest);

    httplib::Response response;
    tree.listener->Route(request, response);
    // Every answer but a stream is a real status with a JSON body (or none, for an unknown
    // server path); a stream gets its status from the HTTP server.
    if (!response.content_provider_ && (response.status < 200 || response.status > 599 ||
                                        (!response.body.empty() && !nlohmann::json::accept(response.body)))) {
        std::abort();
    }
    if (response.content_provider_) {
        // An accepted subscription: its first write is the greeting. Later ones wait for events.
        httplib::DataSink sink;
        std::string written;
        sink.write = [&written](const char* bytes, std::size_t length) {
            written.append(bytes, length);
            return true;
        };
        sink.done = [] {};
        sink.is_writable = [] { return true; };
        (void)response.content_provider_(0, 0, sink);
        response.content_provider_success_ = true;
    }
    return 0;
}
