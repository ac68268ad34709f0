// The resource tree of the REST service Powertrain: the service node, the resources
// "displayValues", "notifications" and "status" and their element classes, with their interface
// texts.
#ifndef TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_RESOURCES_H
#define TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::powertrain {

// The tree templates take these tables by reference as template arguments, so a table's identity
// is part of the node's type. Without extern, a const at namespace scope would be a separate
// object in each source file, and the node types would differ from file to file.
extern const tree::ServiceText kPowertrainNode;
extern const tree::NodeText kDisplayValuesNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::NodeText kStatusNode;
extern const tree::Texts kNotificationTypes;

// Enumerations in the order of their raw values from 0.
extern const char* const kGearShiftPositions[14];
// The position in the array is the raw value, so eight texts cover raw 0 to 7 and raw 3 means the
// fourth text. Reordering or inserting an entry changes the meaning of received signals.
extern const char* const kRecuperationLevels[8];
extern const char* const kPropulsionStates[3];

// ElementBase::Make builds the object from URI, UUID and name in that order, so the constructor
// has to keep this signature.
class DisplayValueObject final : public tree::ElementBase<DisplayValueObject, kDisplayValuesNode> {
public:
    DisplayValueObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~DisplayValueObject() override;
    bool SetGearShiftPosition(const std::string& value);
    bool SetRecuperationLevel(const std::string& value);
    bool SetIsShiftLockActive(bool value);
    bool SetIsPowertrainActive(bool value);

private:
    detail::AllowedList m_AllowedRecuperationLevel;
    detail::AllowedList m_AllowedGearShiftPosition;
};

// Fed by PDUs 31, 33 and 40, one property each.
class StatusObject final : public tree::ElementBase<StatusObject, kStatusNode> {
public:
    StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~StatusObject() override;
    // Takes texts from a separate table in the service, not from kGearShiftPositions, because its
    // raw values have gaps and run up to 15.
    bool SetGearShiftPositionTarget(const std::string& value);
    bool SetPowertrainAndPropulsionState(const std::string& value);
    bool SetIsKickDown(bool value);

private:
    detail::AllowedList m_AllowedPowertrainAndPropulsionState;
    detail::AllowedList m_AllowedGearShiftPositionTarget;
};

using NotificationObject = tree::NotificationElement<kNotificationsNode, kNotificationTypes>;

using Powertrain = tree::ServiceNode<kPowertrainNode>;
using DisplayValues = tree::ResourceNode<kDisplayValuesNode, DisplayValueObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;
using Status = tree::ResourceNode<kStatusNode, StatusObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* PowertrainServiceSpec();
const char* DisplayValuesSpec();
const char* NotificationsSpec();
const char* StatusSpec();

}  // namespace teka::server::powertrain

// The order of the resources here is the order in which InitServices creates and adds them; the
// destructor releases them in reverse, Status first and the service node last.
class PowertrainServer final : public teka::server::tree::ResourceServer<
                                   teka::server::powertrain::Powertrain, teka::server::powertrain::DisplayValues,
                                   teka::server::powertrain::Notifications, teka::server::powertrain::Status> {
public:
    using ResourceServer::ResourceServer;
    // This and the getters below return null until InitServices has run. The caller receives a
    // share in the ownership.
    std::shared_ptr<teka::server::powertrain::Powertrain> GetPowertrain() const { return ServiceNode(); }
    std::shared_ptr<teka::server::powertrain::DisplayValues> GetPowertrainDisplayValues() const {
        // The lookup goes by type, which works because each resource node is a distinct class.
        return Resource<teka::server::powertrain::DisplayValues>();
    }
    std::shared_ptr<teka::server::powertrain::Notifications> GetPowertrainNotifications() const {
        return Resource<teka::server::powertrain::Notifications>();
    }
    std::shared_ptr<teka::server::powertrain::Status> GetPowertrainStatus() const {
        return Resource<teka::server::powertrain::Status>();
    }
};

#endif  // TSRO_SERVICES_REST_POWERTRAIN_POWERTRAIN_RESOURCES_H
