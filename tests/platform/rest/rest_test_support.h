// Test fixture pieces for the REST library over HTTP: a small tree, configuration files in a
// temporary folder, an HTTP client on ::1 and a Server-Sent Events reader.
#ifndef TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H
#define TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "ara/rest/allocator.h"
#include "ara/rest/serialize/json_serializer.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "teka/server.h"

namespace rest_test {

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

class Item final : public teka::ServerElement {
public:
    Item(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
        : ServerElement(uuid, uri, std::move(name)) {
        SetPreGetCallback([](std::shared_ptr<teka::BaseXObject>, teka::ServerReply&) { return true; });
    }
    static std::shared_ptr<Item> Make(std::string name) {
        const auto id = ara::rest::Uuid::MakeV4();
        return ara::rest::MakeSharedPointer<Item>(MakeUri("/Svc/items/" + id.ToString()), id, std::move(name));
    }
};

class Items final : public teka::ServerResource {
public:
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

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tsro_rest_XXXXXX";
        m_Path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(m_Path); }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = m_Path + "/" + name;
        std::ofstream(path) << content;
        return path;
    }
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

inline httplib::Client MakeClient(std::uint16_t port) {
    httplib::Client client("::1", port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    return client;
}

// Reads one event stream on its own thread until stopped.
class SseReader {
public:
    SseReader(std::uint16_t port, std::string path) : m_Client(MakeClient(port)) {
        m_Thread = std::thread([this, path] {
            m_Client.Get(path, httplib::Headers{{"Accept", "text/event-stream"}},
                         [this](const char* data, size_t size) {
                             std::lock_guard lock(m_Mutex);
                             m_Text.append(data, size);
                             m_Changed.notify_all();
                             return !m_Stop;
                         });
            std::lock_guard lock(m_Mutex);
            m_Ended = true;
            m_Changed.notify_all();
        });
    }
    ~SseReader() {
        {
            std::lock_guard lock(m_Mutex);
            m_Stop = true;
        }
        m_Client.stop();
        m_Thread.join();
    }
    // True when `fragment` arrived (counting occurrences) within the timeout.
    bool WaitFor(const std::string& fragment, std::size_t occurrences = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] { return Count(fragment) >= occurrences; });
    }
    bool WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(m_Mutex);
        return m_Changed.wait_for(lock, timeout, [&] { return m_Ended; });
    }
    std::string Text() {
        std::lock_guard lock(m_Mutex);
        return m_Text;
    }

private:
    std::size_t Count(const std::string& fragment) const {
        std::size_t count = 0;
        for (auto at = m_Text.find(fragment); at != std::string::npos; at = m_Text.find(fragment, at + 1)) ++count;
        return count;
    }

    httplib::Client m_Client;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::string m_Text;    // guarded by m_Mutex
    bool m_Stop = false;   // guarded by m_Mutex
    bool m_Ended = false;  // guarded by m_Mutex
    std::thread m_Thread;
};

}  // namespace rest_test

#endif  // TSRO_TESTS_PLATFORM_REST_REST_TEST_SUPPORT_H
