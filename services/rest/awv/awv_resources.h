// The resource tree of the REST service AWV: the service node "/AWV", the resources
// "/AWV/notifications" and "/AWV/info" and their element classes, with their compiled-in
// interface texts.
#ifndef TSRO_SERVICES_REST_AWV_AWV_RESOURCES_H
#define TSRO_SERVICES_REST_AWV_AWV_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::awv {

extern const tree::ServiceText kAWVNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::NodeText kInfoNode;

namespace texts {
// The notification types, in the order of the elements.
extern const tree::Texts NotificationType;
}  // namespace texts

using NotificationObject = tree::UnboundedNotificationElement<kNotificationsNode, texts::NotificationType>;

class InfoObject final : public tree::ElementBase<InfoObject, kInfoNode> {
public:
    InfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~InfoObject() override;
    bool SetTimeGap(long value);
    bool SetCameraObjectId(long value);
    bool SetCameraObjectIdValueType(const std::string& value);
    long GetElementId() const;

private:
    detail::AllowedList m_AllowedCameraObjectIdValueType;
};

using AWV = tree::ServiceNode<kAWVNode>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;
using Info = tree::ResourceNode<kInfoNode, InfoObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* AWVServiceSpec();
const char* NotificationsSpec();
const char* InfoSpec();

}  // namespace teka::server::awv

class AWVServer final
    : public teka::server::tree::ResourceServer<teka::server::awv::AWV, teka::server::awv::Notifications,
                                                teka::server::awv::Info> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::awv::AWV> GetAWV() const { return ServiceNode(); }
    std::shared_ptr<teka::server::awv::Notifications> GetAWVNotifications() const {
        return Resource<teka::server::awv::Notifications>();
    }
    std::shared_ptr<teka::server::awv::Info> GetAWVInfo() const { return Resource<teka::server::awv::Info>(); }
};

#endif  // TSRO_SERVICES_REST_AWV_AWV_RESOURCES_H
