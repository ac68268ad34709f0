// The resource tree of a REST service: the service node, one node per resource, the element
// classes and the server that holds them. A service writes out only its element classes with
// their own properties; its nodes and its server are these templates over its text tables (the
// fixed identities, descriptions and compiled-in interface texts).
#ifndef TSRO_SERVICES_REST_RESOURCE_TREE_H
#define TSRO_SERVICES_REST_RESOURCE_TREE_H

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "services/rest/element_support.h"
#include "teka/server.h"

namespace teka::server::tree {

// The identity and texts of one node.
struct NodeText {
    const char* path;         // "/AuthenticTime" or "/AuthenticTime/times"
    const char* name;         // "AuthenticTime" or "times"
    const char* description;  // the node's "description" property
    const char* spec;         // the compiled-in interface text
};

// A service node's texts, and the error text when there is no memory for a node of its tree.
struct ServiceText {
    NodeText node;
    const char* noMemory;
};

// The texts one enumerated property allows.
using Texts = std::span<const char* const>;

template <const ServiceText& Text>
class ServiceNode final : public teka::ServerService {
public:
    static constexpr const ServiceText& kText = Text;

    ServiceNode() : ServerService(ara::rest::Uuid(), detail::MakeUri(Text.node.path), Text.node.name) {
        SetFieldValue<ara::rest::ogm::String>("description", Text.node.description, false);
        SetSpec(detail::Spec(Text.node.spec));
    }
};

template <const NodeText& Text, typename E>
class ResourceNode final : public teka::ServerResource {
public:
    using Element = E;

    ResourceNode() : ServerResource(ara::rest::Uuid::MakeV5(Text.path), detail::MakeUri(Text.path), Text.name) {
        SetFieldValue<ara::rest::ogm::String>("description", Text.description, false);
        SetSpec(detail::Spec(Text.spec));
        SetPreGetCallback(&detail::AcceptGet);
    }

    std::shared_ptr<teka::ServerElement> MakeElement(const ara::rest::Uuid& uuid, const ara::rest::Uri& uri,
                                                     std::string name) override {
        return E::Make(std::move(name), uuid, uri);
    }
};

// The base of the element classes of one resource: the library element with every read let
// through, and the factory that gives an element without a URI its path under the resource.
template <typename Derived, const NodeText& Resource>
class ElementBase : public teka::ServerElement {
public:
    ElementBase(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
        : ServerElement(uuid, uri, std::move(name)) {
        SetPreGetCallback(&detail::AcceptGet);
    }

    static std::shared_ptr<Derived> Make(std::string name, const ara::rest::Uuid& uuid, const ara::rest::Uri& uri) {
        return ara::rest::MakeSharedPointer<Derived>(detail::ElementUri(uri, Resource.path, uuid), uuid,
                                                     std::move(name));
    }
};

// A notification: a "type" out of the resource's list, set once, and an integer "value" in
// [Min, Max] fed by one signal.
template <const NodeText& Resource, const Texts& Types, long Min = 0, long Max = 255>
class NotificationElement final : public ElementBase<NotificationElement<Resource, Types, Min, Max>, Resource> {
    using Base = ElementBase<NotificationElement<Resource, Types, Min, Max>, Resource>;

public:
    NotificationElement(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name)
        : Base(uri, uuid, std::move(name)), m_AllowedType(detail::MakeList(Types)) {}

    bool SetType(const std::string& value) { return detail::SetText(*this, "type", value, m_AllowedType); }
    bool SetValue(long value) { return detail::SetInt(*this, "value", value, Min, Max); }
    // The `type` property, "" when absent.
    std::string GetType() const { return detail::TextOf(*this, "type"); }
    void RemoveValue() { detail::Remove(*this, "value"); }

private:
    detail::AllowedList m_AllowedType;
};

// The server of one service: the service node and its resources in the order of the interface
// text. Add and Remove take an element to or from the resource of its class.
template <typename Service, typename... Resources>
class ResourceServer : public teka::Server {
public:
    ResourceServer(const std::string& name, const std::string& configurationPath)
        : teka::Server(name, configurationPath) {}

    ~ResourceServer() override {
        ReleaseResources(std::index_sequence_for<Resources...>());
        m_Service.reset();
    }

    // The service node is added to the server after each resource; the last Add carries the
    // complete tree.
    void InitServices() {
        m_Service = detail::MakeNode<Service>(Service::kText.noMemory);
        (AddResource<Resources>(), ...);
    }

    template <typename E>
    void Add(const std::shared_ptr<E>& element) {
        std::get<ResourceIndex<E>()>(m_Resources)->Add(element);
    }
    template <typename E>
    void Remove(const std::shared_ptr<E>& element) {
        std::get<ResourceIndex<E>()>(m_Resources)->Remove(element->GetUuid());
    }

protected:
    std::shared_ptr<Service> ServiceNode() const { return m_Service; }
    template <typename R>
    std::shared_ptr<R> Resource() const {
        return std::get<std::shared_ptr<R>>(m_Resources);
    }

private:
    template <typename R>
    void AddResource() {
        auto& resource = std::get<std::shared_ptr<R>>(m_Resources);
        resource = detail::MakeNode<R>(Service::kText.noMemory);
        m_Service->Add(resource);
        teka::Server::Add(m_Service);
    }

    template <std::size_t... I>
    void ReleaseResources(std::index_sequence<I...>) {
        (std::get<sizeof...(I) - 1 - I>(m_Resources).reset(), ...);
    }

    template <typename E>
    static constexpr std::size_t ResourceIndex() {
        constexpr bool holds[] = {std::is_same_v<typename Resources::Element, E>...};
        std::size_t index = 0;
        while (index < sizeof...(Resources) && !holds[index]) ++index;
        static_assert(((std::is_same_v<typename Resources::Element, E> ? 1 : 0) + ...) == 1,
                      "exactly one resource holds elements of this class");
        return index;
    }

    std::shared_ptr<Service> m_Service;
    std::tuple<std::shared_ptr<Resources>...> m_Resources;
};

}  // namespace teka::server::tree

#endif  // TSRO_SERVICES_REST_RESOURCE_TREE_H
