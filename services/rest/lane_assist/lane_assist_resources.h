// The resource tree of the REST service LaneAssist: the service node "/LaneAssist", the resource
// "/LaneAssist/notifications" and its element class, with their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_RESOURCES_H
#define TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_RESOURCES_H

#include <memory>

#include "services/rest/resource_tree.h"

namespace teka::server::lane_assist {

extern const tree::ServiceText kLaneAssistNode;
extern const tree::NodeText kNotificationsNode;

namespace texts {
// The notification types, in the order of the elements.
extern const tree::Texts NotificationType;
}  // namespace texts

using NotificationObject = tree::UnboundedNotificationElement<kNotificationsNode, texts::NotificationType>;

using LaneAssist = tree::ServiceNode<kLaneAssistNode>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* LaneAssistServiceSpec();
const char* NotificationsSpec();

}  // namespace teka::server::lane_assist

class LaneAssistServer final : public teka::server::tree::ResourceServer<teka::server::lane_assist::LaneAssist,
                                                                         teka::server::lane_assist::Notifications> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::lane_assist::LaneAssist> GetLaneAssist() const { return ServiceNode(); }
    std::shared_ptr<teka::server::lane_assist::Notifications> GetLaneAssistNotifications() const {
        return Resource<teka::server::lane_assist::Notifications>();
    }
};

#endif  // TSRO_SERVICES_REST_LANE_ASSIST_LANE_ASSIST_RESOURCES_H
