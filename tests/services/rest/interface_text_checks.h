// Checks of a REST service's compiled-in interface descriptions: the exact text lengths, each
// resource text embedded character for character in the service text, the key order of both, and
// the element model of each resource. Parsed with nlohmann::ordered_json so that order counts.
#ifndef TSRO_TESTS_SERVICES_REST_INTERFACE_TEXT_CHECKS_H
#define TSRO_TESTS_SERVICES_REST_INTERFACE_TEXT_CHECKS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/rest/ogm.h"
#include "ara/rest/uuid.h"
#include "teka/object.h"

namespace rest_services_test {

using OrderedJson = nlohmann::ordered_json;

inline OrderedJson ParseOrdered(const std::string& text) { return OrderedJson::parse(text, nullptr, false); }

inline std::vector<std::string> KeysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    if (object.is_object()) {
        for (const auto& item : object.items()) keys.push_back(item.key());
    }
    return keys;
}

struct ResourceText {
    std::string name;         // e.g. "times"
    std::string text;         // the resource node's JSON text
    std::size_t length;       // its length in characters
    std::string description;  // the resource's description as it stands in the texts
    bool post = false;        // whether the element endpoint offers a POST besides the GET
};

// The service text and every resource text of one service, resources in the order of the tree.
inline void ExpectInterfaceTexts(const std::string& service, const std::string& serviceText, std::size_t serviceLength,
                                 const std::vector<ResourceText>& resources) {
    SCOPED_TRACE(service);
    EXPECT_EQ(serviceText.size(), serviceLength);
    const OrderedJson root = ParseOrdered(serviceText);
    ASSERT_TRUE(root.is_object()) << "service text is not a JSON object";
    EXPECT_EQ(root.dump(), serviceText) << "white space between tokens";
    EXPECT_EQ(KeysOf(root), (std::vector<std::string>{"name", "description", "resources"}));
    EXPECT_EQ(root.value("name", ""), service);
    EXPECT_EQ(root.value("description", ""), "This specification describes the " + service + " service");
    std::vector<std::string> names;
    for (const auto& r : resources) names.push_back(r.name);
    EXPECT_EQ(KeysOf(root["resources"]), names);

    for (const auto& r : resources) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.text.size(), r.length);
        const std::string head = "{\"" + r.name + "\":";
        ASSERT_EQ(r.text.compare(0, head.size(), head), 0) << "resource text is not keyed by its name";
        ASSERT_EQ(r.text.back(), '}');
        const std::string body = r.text.substr(head.size(), r.text.size() - head.size() - 1);
        EXPECT_NE(serviceText.find("\"" + r.name + "\":" + body), serviceText.npos)
            << "the service text does not embed the resource description character for character";
        const OrderedJson own = ParseOrdered(r.text);
        ASSERT_TRUE(own.is_object() && own.size() == 1U);
        const OrderedJson& d = own[r.name];
        EXPECT_EQ(d, root["resources"][r.name]);

        const std::string qualified = service + "." + r.name;
        EXPECT_EQ(KeysOf(d), (std::vector<std::string>{"endpoints", "description", "model", "systemTriggeredEvents"}));
        EXPECT_EQ(d["endpoints"]["resource"], OrderedJson::parse(R"({"get":{"description":"read all elements in )" +
                                                                 qualified + R"(","parameters":{}}})"));
        EXPECT_EQ(
            d["endpoints"]["element"]["get"],
            OrderedJson::parse(R"({"description":"read a single element from )" + qualified + R"(","parameters":{}})"));
        const std::vector<std::string> endpoints =
            r.post ? std::vector<std::string>{"get", "post"} : std::vector<std::string>{"get"};
        EXPECT_EQ(KeysOf(d["endpoints"]["element"]), endpoints);
        EXPECT_EQ(d.value("description", ""), r.description);
        EXPECT_EQ(KeysOf(d["model"]), (std::vector<std::string>{"resource", "name", "properties"}));
        EXPECT_EQ(d["model"].value("resource", ""), qualified);
        EXPECT_EQ(d["systemTriggeredEvents"], OrderedJson::parse(R"(["element","resource"])"));
    }
}

// One property of an element model without its free-prose "description", keys in text order,
// e.g. {"year", R"({"type":"integer","minimum":1,"maximum":4094})"}.
struct ModelProperty {
    std::string name;
    std::string json;
};

// How the expected properties give "description": first in every property (and left out of the
// expected text), or where the expected text lists it (with any value).
enum class DescriptionKey { kFirst, kListed };

// The model of one resource: its name, the properties in order with their type, format, limits and
// enums, a non-empty "description" in each, and the fixed descriptions of "id", "uri", "name".
inline void ExpectModel(const OrderedJson& resource, const std::string& resourceName, const std::string& modelName,
                        const std::vector<ModelProperty>& properties, const std::string& nameDescription = "",
                        DescriptionKey description = DescriptionKey::kFirst) {
    SCOPED_TRACE(resourceName);
    const OrderedJson& model = resource["model"];
    EXPECT_EQ(model.value("name", ""), modelName);
    const OrderedJson& actual = model["properties"];
    std::vector<std::string> names;
    for (const auto& p : properties) names.push_back(p.name);
    ASSERT_EQ(KeysOf(actual), names);
    for (const auto& p : properties) {
        OrderedJson property = actual[p.name];
        OrderedJson expected = OrderedJson::parse(p.json);
        ASSERT_FALSE(KeysOf(property).empty());
        if (description == DescriptionKey::kFirst) {
            EXPECT_EQ(KeysOf(property).front(), "description") << p.name;
        } else {
            EXPECT_EQ(KeysOf(property), KeysOf(expected)) << p.name;
            expected.erase("description");
        }
        EXPECT_FALSE(property.value("description", "").empty()) << p.name;
        property.erase("description");
        EXPECT_EQ(property, expected) << p.name;
    }
    const std::string tail = "of the specific element from the resource " + resourceName;
    EXPECT_EQ(actual["id"].value("description", ""), "uuid " + tail);
    EXPECT_EQ(actual["uri"].value("description", ""), "uri " + tail);
    EXPECT_EQ(actual["name"].value("description", ""), nameDescription.empty() ? "Name " + tail : nameDescription);
}

// A node's fixed identity: the nil UUID for the service node, the name-based UUID of the path for
// a resource node; the path, the name and the "description" property set on the node.
inline void ExpectNode(const teka::BaseXObject& node, const std::string& path, const std::string& name,
                       const std::string& description, bool serviceNode) {
    SCOPED_TRACE(path);
    EXPECT_EQ(node.GetUuid().ToString(), (serviceNode ? ara::rest::Uuid() : ara::rest::Uuid::MakeV5(path)).ToString());
    EXPECT_EQ(node.GetUri().ToString(), path);
    EXPECT_EQ(node.GetName(), name);
    EXPECT_EQ(node.GetFieldValue<ara::rest::ogm::String>("description"), description);
}

// A string setter accepts every text its model property lists and refuses one it does not list.
template <typename Setter>
void ExpectSetterAcceptsTheEnum(const OrderedJson& property, Setter&& setter) {
    ASSERT_TRUE(property.contains("enum"));
    for (const auto& text : property["enum"]) EXPECT_NO_THROW(setter(text.get<std::string>())) << text;
    EXPECT_THROW(setter(std::string("notListed")), std::domain_error);
}

}  // namespace rest_services_test

#endif  // TSRO_TESTS_SERVICES_REST_INTERFACE_TEXT_CHECKS_H
