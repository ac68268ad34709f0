// The resource tree of the REST service DrivingProfileSelection: the service node, the resources
// "drivingModes" and "notifications" and their element classes, with their interface texts.
#ifndef TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_RESOURCES_H
#define TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_RESOURCES_H

#include <cstddef>
#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::driving_profile_selection {

// The node texts and the type list are template arguments of the classes and aliases below. Such
// arguments have to be objects with linkage, so they are declared extern here and defined once in
// the source file.
extern const tree::ServiceText kDrivingProfileSelectionNode;
extern const tree::NodeText kDrivingModesNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::Texts kNotificationTypes;

// The driving modes in the order of their raw values 0 ... 19.
inline constexpr std::size_t kModeCount = 20;
// The bound is part of the type, so code that takes the array by reference can derive its length
// without a separate count.
extern const char* const kModes[kModeCount];

// Both driving modes use this one class; the type property tells the driver's profile from the
// live tip's.
class DrivingModeObject final : public tree::ElementBase<DrivingModeObject, kDrivingModesNode> {
public:
    DrivingModeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~DrivingModeObject() override;
    bool SetType(const std::string& value);
    // The service puts the address of this method into its mapping rows, so its signature has to
    // keep fitting them, and an overload could make that address ambiguous.
    bool SetValue(const std::string& value);
    void RemoveValue();

private:
    // Filled in the constructor and passed to the setters; each object has its own lists.
    detail::AllowedList m_AllowedType;
    detail::AllowedList m_AllowedValue;
};

using NotificationObject = tree::NotificationElement<kNotificationsNode, kNotificationTypes>;

using DrivingProfileSelection = tree::ServiceNode<kDrivingProfileSelectionNode>;
using DrivingModes = tree::ResourceNode<kDrivingModesNode, DrivingModeObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* DrivingProfileSelectionServiceSpec();
const char* DrivingModesSpec();
const char* NotificationsSpec();

}  // namespace teka::server::driving_profile_selection

// The template arguments name the service node first and then the resources. The getters pick a
// resource by its type, not by its position.
class DrivingProfileSelectionServer final
    : public teka::server::tree::ResourceServer<teka::server::driving_profile_selection::DrivingProfileSelection,
                                                teka::server::driving_profile_selection::DrivingModes,
                                                teka::server::driving_profile_selection::Notifications> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::driving_profile_selection::DrivingProfileSelection> GetDrivingProfileSelection()
        const {
        // The service's constructor dereferences this result when it offers the service, so the
        // node has to exist by then.
        return ServiceNode();
    }
    std::shared_ptr<teka::server::driving_profile_selection::DrivingModes> GetDrivingProfileSelectionDrivingModes()
        const {
        return Resource<teka::server::driving_profile_selection::DrivingModes>();
    }
    std::shared_ptr<teka::server::driving_profile_selection::Notifications> GetDrivingProfileSelectionNotifications()
        const {
        return Resource<teka::server::driving_profile_selection::Notifications>();
    }
};

#endif  // TSRO_SERVICES_REST_DRIVING_PROFILE_SELECTION_DRIVING_PROFILE_SELECTION_RESOURCES_H
