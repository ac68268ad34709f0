// The fixture of the REST services that update at each reception: the service on an ephemeral
// port, its PDUs built from the Com matrix positions, its elements by member index, the
// "Added [" labels of a log capture and the events of a subscription as JSON.
#ifndef TSRO_TESTS_SERVICES_REST_DIRECT_SERVICE_FIXTURE_H
#define TSRO_TESTS_SERVICES_REST_DIRECT_SERVICE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "rest_services_test_support.h"
#include "teka/object.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/common/sse_reader.h"

namespace rest_services_test {

using Json = nlohmann::json;
using Values = std::initializer_list<std::pair<unsigned, std::uint64_t>>;

// Model properties with their keys in text order, for ExpectModel with DescriptionKey::kListed.
inline std::string Plain(const std::string& type) { return R"({"description":"","type":")" + type + "\"}"; }
inline std::string Formatted(const std::string& format) {
    return R"({"format":")" + format + R"(","description":"","type":"string"})";
}
inline std::string Enum(const std::string& values) {
    return R"({"description":"","type":"string","enum":)" + values + "}";
}
inline std::string Limited(const std::string& type, const std::string& min, const std::string& max) {
    return R"({"description":"","maximum":)" + max + R"(,"type":")" + type + R"(","minimum":)" + min + "}";
}

// The labels of the "Added [" lines, in order.
inline std::vector<std::string> AddedLabels(const ara::log::testing::LogCapture& capture) {
    std::vector<std::string> labels;
    const std::string head = "Added [ ";
    const std::string tail = " ] object to TeKa service";
    for (const std::string& text : capture.Texts()) {
        const auto at = text.find(head);
        const auto end = text.find(tail);
        if (at != std::string::npos && end != std::string::npos) {
            labels.push_back(text.substr(at + head.size(), end - at - head.size()));
        }
    }
    return labels;
}

// The events of a subscription, their data as JSON.
struct JsonEvent {
    std::string type;  // create, update, delete
    Json data;
};
inline std::vector<JsonEvent> JsonEvents(const test_common::SseReader& reader) {
    std::vector<JsonEvent> events;
    for (const auto& e : reader.Events()) events.push_back(JsonEvent{e.type, Json::parse(e.data, nullptr, false)});
    return events;
}

template <typename Service>
class DirectServiceTest : public ::testing::Test {
protected:
    explicit DirectServiceTest(std::string name) : m_Name(std::move(name)) {}

    void SetUp() override {
        StartCom();
        sut = std::make_shared<Service>(m_Name, conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    // A fresh service, for a case that must start from the beginning.
    void Restart() {
        sut.reset();
        sut = std::make_shared<Service>(m_Name, conf.Path());
        port = sut->GetServer()->GetPort();
    }

    static const com_matrix::Matrix& Matrix() { return com_matrix::Matrix::Build(); }
    // One reception of the PDU carrying these raw values (the other signals 0).
    void Send(unsigned pdu, Values values = {}) { Send(pdu, Matrix().Payload(pdu, values)); }
    void Send(unsigned pdu, std::vector<std::uint8_t> payload) {
        Receive(*sut, static_cast<PduIdType>(pdu), std::move(payload));
    }
    void TimeOut(unsigned pdu) { Timeout(*sut, static_cast<PduIdType>(pdu)); }

    // The element at this place of the member order (created by the first reception).
    teka::BaseXObject& Element(std::size_t index) const {
        teka::BaseXObject* element = sut->GetMapping().ElementObject(index);
        if (element == nullptr) throw std::logic_error("element not created");
        return *element;
    }
    std::string PathOf(std::size_t index) const { return Element(index).GetUri().ToString(); }
    // The element as served, null while it is in no resource.
    Json Served(std::size_t index) const { return GetJson(port, PathOf(index)); }
    std::size_t Count(const std::string& resource) const {
        const Json body = GetJson(port, resource);
        return body.is_object() ? body["elements"].size() : 0U;
    }
    // The element's own properties, sorted: what it carries besides the library's name, id and uri.
    std::vector<std::string> FieldsOf(std::size_t index) const {
        std::vector<std::string> names;
        for (const auto& name : Element(index).GetFieldNames()) {
            if (name != "name" && name != "id" && name != "uri") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ConfigFile conf;
    std::shared_ptr<Service> sut;
    std::uint16_t port = 0;

private:
    std::string m_Name;
};

}  // namespace rest_services_test

#endif  // TSRO_TESTS_SERVICES_REST_DIRECT_SERVICE_FIXTURE_H
