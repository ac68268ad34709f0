// Feeds arbitrary requests through the REST library's request path (the HTTP parser with its
// limits, path check, server and node lookup, GET/POST/PUT/DELETE dispatch, JSON body parsing,
// property validation, SSE subscribe, the answer's bytes) on a listener that never binds a
// socket. The input reads like a small HTTP request, made into one with CRLF line ends and a
// Content-Length:
//   "<method> <path>\n" then "<name>: <value>\n" header lines up to an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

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

// The status of the answer at the start of `answer` and its body; false when it is no answer.
bool ReadAnswer(std::string_view answer, int& status, std::string_view& body, bool& stream) {
    if (answer.substr(0, 9) != "HTTP/1.1 " || answer.size() < 12) return false;
    status = std::atoi(std::string(answer.substr(9, 3)).c_str());
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    const std::string_view head = answer.substr(0, end);
    stream = head.find("Transfer-Encoding: chunked") != std::string_view::npos;
    const auto length = head.find("Content-Length: ");
    body = {};
    if (!stream && length != std::string_view::npos) {
        const auto size = static_cast<std::size_t>(std::atol(std::string(head.substr(length + 16)).c_str()));
        body = answer.substr(end + 4, size);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Tree& tree = Served();
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view line;
    if (!TakeLine(rest, line)) return 0;
    std::string request(line);
    request += " HTTP/1.1\r\n";
    while (TakeLine(rest, line) && !line.empty()) {
        request += line;
        request += "\r\n";
    }
    request += "Content-Length: " + std::to_string(rest.size()) + "\r\n\r\n";
    request += rest;

    const std::string answer = tree.listener->ServeBytes(request);
    // A request the parser takes whole is answered, with a real status and a JSON body unless
    // it is a stream (or a HEAD).
    int status = 0;
    std::string_view body;
    bool stream = false;
    if (!answer.empty()) {
        if (!ReadAnswer(answer, status, body, stream) || status < 100 || status > 599) std::abort();
        if (!body.empty() && !nlohmann::json::accept(body)) std::abort();
    }
    return 0;
}
