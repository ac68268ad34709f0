// Test fixture pieces for the REST library over HTTP: a small tree; configuration files in a
// temporary folder, an HTTP client on ::1 and a Server-Sent Events reader from tests/common.
#ifndef TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H
#define TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H

#include <string>

#include <httplib.h>

#include "ara/rest/allocator.h"
#include "ara/rest/serialize/json_serializer.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "teka/server.h"
#include "tests/common/http_client.h"
#include "tests/common/reserved_port.h"
#include "tests/common/sse_reader.h"
#include "tests/common/temp_folder.h"

namespace rest_test {

// Builds a three-level REST tree whose nesting lies in the URIs: the service at /Svc, its resource
// at /Svc/items, and each element at /Svc/items/ followed by its id. None of the constructors
// takes a parent, so the paths alone tie the nodes together here. The resource parses its
// specification text while it is constructed, so it carries that specification from the start. The
// using declarations at the end bring the shared client, port, event reader and folder helpers
// into the same namespace.
inline ara::rest::Uri MakeUri(std::string_view text) {
    return ara::rest::Uri::Builder(text, ara::rest::GetDefaultAllocator()).ToUri();
}

// A resource whose elements accept POST of "switchValue" (required) and "level".
inline constexpr const char* kItemsSpec =
    R"({"items":{"endpoints":{"resource":{"get":{"description":"read all elements in Svc.items","parameters":{}}},)"
    R"("element":{"get":{"description":"read a single element from Svc.items","parameters":{}},)"
    R"("post":{"description":"write","properties":{"switchValue":{"type":"string","enum":["active","notActive","notInUse"]},)"
    R"("level":{"type":"integer","minimum":0,"maximum":10}},"required":["switchValue"]}}},)"
    R"("description":"G","model":{"resource":"Svc.items","name":"itemObject","properties":{)"
    R"("id":{"type":"string","format":"uuid"},"switchValue":{"type":"string"},"level":{"type":"integer"}}},)"
    R"("systemTriggeredEvents":["element","resource"]}})";

// The path and the id are two separate constructor arguments that nothing compares; Make is the
// way to get an element where they agree.
class Item final : public teka::ServerElement {
public:
    Item(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
        : ServerElement(uuid, uri, std::move(name)) {
        // Returns true for each read and leaves the reply untouched, so the callback itself puts
        // no condition on a GET.
        SetPreGetCallback([](std::shared_ptr<teka::BaseXObject>, teka::ServerReply&) { return true; });
    }
    static std::shared_ptr<Item> Make(std::string name) {
        // Taken once and used twice, as the last path segment and as the element's id; a second
        // MakeV4 call would give an element whose URI names another id.
        const auto id = ara::rest::Uuid::MakeV4();
        return ara::rest::MakeSharedPointer<Item>(MakeUri("/Svc/items/" + id.ToString()), id, std::move(name));
    }
};

class Items final : public teka::ServerResource {
public:
    // A version 5 UUID is computed from its input, so the resource has the same id in each run,
    // unlike the random ids of its elements.
    Items() : ServerResource(ara::rest::Uuid::MakeV5("/Svc/items"), MakeUri("/Svc/items"), "items") {
        SetFieldValue<ara::rest::ogm::String>("description", "G", false);
        SetSpec(ara::rest::serialize::JSONSerializer().Deserialize(kItemsSpec));
    }
};

class Svc final : public teka::ServerService {
public:
    Svc() : ServerService(ara::rest::Uuid(), MakeUri("/Svc"), "Svc") {
        SetFieldValue<ara::rest::ogm::String>("description", "This specification describes the Svc service", false);
    }
};

using test_common::HttpClient;
using test_common::ReservedPort;
using test_common::SseReader;
using test_common::TempFolder;

}  // namespace rest_test

#endif  // TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H
