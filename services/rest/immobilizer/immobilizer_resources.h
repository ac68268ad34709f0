// The resource tree of the REST service Immobilizer: the service node "/Immobilizer", the
// resources "/Immobilizer/notifications" and "/Immobilizer/info" and their element classes, with
// their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_RESOURCES_H
#define TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::immobilizer {

// The extern matters: a const object at namespace scope would otherwise be local to its source
// file, and the class templates below need one shared object as their argument.
extern const tree::ServiceText kImmobilizerNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::NodeText kInfoNode;

namespace texts {
// Part of the type of NotificationObject, which is bound to this very object and not to a copy of
// its texts.
extern const tree::Texts NotificationType;
}  // namespace texts

using NotificationObject = tree::NotificationElement<kNotificationsNode, texts::NotificationType>;

// Passes itself to its base as a template argument, together with the node it belongs to.
class InfoObject final : public tree::ElementBase<InfoObject, kInfoNode> {
public:
    InfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~InfoObject() override;
    // The service's mapping rows take the addresses of these setters, so an overload with the same
    // name would make &InfoObject::SetIsLocked ambiguous.
    bool SetIsLocked(bool value);
    bool SetLearnedKeyValue(long value);
    bool SetLearningKeyValue(long value);
    bool SetStateOfLife(long value);
    bool SetVehicleIdentificationNumber(const std::string& value);
    long GetElementId() const;
};

using Immobilizer = tree::ServiceNode<kImmobilizerNode>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;
using Info = tree::ResourceNode<kInfoNode, InfoObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* ImmobilizerServiceSpec();
const char* NotificationsSpec();
const char* InfoSpec();

}  // namespace teka::server::immobilizer

// The service node comes first in the argument list, followed by its resources.
class ImmobilizerServer final : public teka::server::tree::ResourceServer<teka::server::immobilizer::Immobilizer,
                                                                          teka::server::immobilizer::Notifications,
                                                                          teka::server::immobilizer::Info> {
public:
    using ResourceServer::ResourceServer;
    // Hands out a shared pointer, so the caller shares ownership of the node while holding it.
    std::shared_ptr<teka::server::immobilizer::Immobilizer> GetImmobilizer() const { return ServiceNode(); }
    std::shared_ptr<teka::server::immobilizer::Notifications> GetImmobilizerNotifications() const {
        return Resource<teka::server::immobilizer::Notifications>();
    }
    // The resource is picked by its type, which works because notifications and info are distinct
    // classes.
    std::shared_ptr<teka::server::immobilizer::Info> GetImmobilizerInfo() const {
        return Resource<teka::server::immobilizer::Info>();
    }
};

#endif  // TSRO_SERVICES_REST_IMMOBILIZER_IMMOBILIZER_RESOURCES_H
