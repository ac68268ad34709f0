// The resource tree of the REST service CruiseControl: the service node, its five resources and
// their element classes, with their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_RESOURCES_H
#define TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::cruise_control {

// The nodes are template arguments of the element and resource classes below. Such an argument
// stands for the object itself and not for its contents, so every node needs a single definition
// in the program, and its texts can stay out of this header.
extern const tree::ServiceText kCruiseControlNode;
extern const tree::NodeText kSystemStatusForHMINode;
extern const tree::NodeText kSpeedLimitInfoNode;
extern const tree::NodeText kParameterizedNotificationsNode;
extern const tree::NodeText kFunctionOnDemandStatesNode;
extern const tree::NodeText kNotificationsNode;

// The enumerations, each in the order of its raw values from 0; the element classes accept
// exactly these.
namespace texts {
// Position is the contract here: the service hands these lists to MapOf to turn raw signal values
// into texts, so raw 0 gives the first entry and raw 2 the third. An entry inserted in the middle
// shifts the meaning of all later raw values. NotificationType is used differently: the service
// takes its entries by index as the types of its notification elements.
extern const tree::Texts FunctionState, IsaPredSpeedNotification, SpeedLimitOverrideType, SpeedLimitUnit, WarningLevel,
    DisplayStatus, IsaControlActive, IsaControlReasonActivation, IsaFunctionStatus, IsaNextEventType,
    IsaSpeedLimitWarning, LimiterDisplay, MainSwitch, ValueType, NotificationType;
}  // namespace texts

// Collects properties that the service fills from three PDUs (40, 39 and 37), so parts of one
// element can disappear while others stay. The base receives the class itself and its node as
// template arguments. Each setter that takes a string has its own allowed list below; the two
// numeric setters have none.
class SystemStatusForHMIObject final : public tree::ElementBase<SystemStatusForHMIObject, kSystemStatusForHMINode> {
public:
    SystemStatusForHMIObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SystemStatusForHMIObject() override;
    // Forms a group with the logical value and the value type: the service feeds all three from
    // signal 269 and removes all three when PDU 39 times out.
    bool SetRequestedSpeed(long double value);
    bool SetRequestedSpeedLogicalValue(long value);
    bool SetRequestedSpeedValueType(const std::string& value);
    // Not fed by a signal. The service sets "kmPerHour" when the element is created, so that text
    // has to stay among the allowed ones.
    bool SetRequestedSpeedUnit(const std::string& value);
    bool SetDisplayStatus(const std::string& value);
    bool SetMainSwitch(const std::string& value);
    bool SetLimiterDisplay(const std::string& value);
    bool SetIsaControlActive(const std::string& value);
    bool SetIsaControlReasonActivation(const std::string& value);
    bool SetIsaFunctionStatus(const std::string& value);
    bool SetIsaSpeedLimitWarning(const std::string& value);
    bool SetIsaNextEventType(const std::string& value);
    long GetElementId() const;

private:
    // Held per element, one list for each string setter. A new string property needs its setter,
    // its list here and a row in the service's table.
    detail::AllowedList m_AllowedRequestedSpeedValueType;
    detail::AllowedList m_AllowedRequestedSpeedUnit;
    detail::AllowedList m_AllowedDisplayStatus;
    detail::AllowedList m_AllowedMainSwitch;
    detail::AllowedList m_AllowedLimiterDisplay;
    detail::AllowedList m_AllowedIsaControlActive;
    detail::AllowedList m_AllowedIsaControlReasonActivation;
    detail::AllowedList m_AllowedIsaFunctionStatus;
    detail::AllowedList m_AllowedIsaSpeedLimitWarning;
    detail::AllowedList m_AllowedIsaNextEventType;
};

// Filled from PDU 36 alone, so a timeout of that PDU removes all five properties together.
class SpeedLimitInfoObject final : public tree::ElementBase<SpeedLimitInfoObject, kSpeedLimitInfoNode> {
public:
    SpeedLimitInfoObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SpeedLimitInfoObject() override;
    // Takes a whole number, and there is no separate logical value as there is for the requested
    // speed. Signal 244 supplies both this property and its value type.
    bool SetSpeedLimit(long value);
    bool SetSpeedLimitValueType(const std::string& value);
    // Comes from signal 239, unlike the fixed unit of the requested speed, and is therefore
    // removed by a timeout.
    bool SetSpeedLimitUnit(const std::string& value);
    bool SetSpeedLimitOverrideType(const std::string& value);
    bool SetWarningLevel(const std::string& value);

private:
    detail::AllowedList m_AllowedSpeedLimitValueType;
    detail::AllowedList m_AllowedSpeedLimitUnit;
    detail::AllowedList m_AllowedSpeedLimitOverrideType;
    detail::AllowedList m_AllowedWarningLevel;
};

// Signal 289 supplies the speed, its logical value and its value type; signal 270 supplies the
// notification text. Both arrive in PDU 39, so its timeout clears the four properties.
class ParameterizedNotificationObject final
    : public tree::ElementBase<ParameterizedNotificationObject, kParameterizedNotificationsNode> {
public:
    ParameterizedNotificationObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~ParameterizedNotificationObject() override;
    bool SetIsaPredSpeed(long double value);
    bool SetIsaPredSpeedLogicalValue(long value);
    bool SetIsaPredSpeedValueType(const std::string& value);
    bool SetIsaPredSpeedNotification(const std::string& value);

private:
    detail::AllowedList m_AllowedIsaPredSpeedValueType;
    detail::AllowedList m_AllowedIsaPredSpeedNotification;
};

// Has a single property, written from signal 295 of PDU 40.
class FunctionOnDemandStateObject final
    : public tree::ElementBase<FunctionOnDemandStateObject, kFunctionOnDemandStatesNode> {
public:
    FunctionOnDemandStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~FunctionOnDemandStateObject() override;
    bool SetFunctionState(const std::string& value);

private:
    detail::AllowedList m_AllowedFunctionState;
};

using NotificationObject = tree::NotificationElement<kNotificationsNode, texts::NotificationType>;

using CruiseControl = tree::ServiceNode<kCruiseControlNode>;
using SystemStatusForHMI = tree::ResourceNode<kSystemStatusForHMINode, SystemStatusForHMIObject>;
using SpeedLimitInfo = tree::ResourceNode<kSpeedLimitInfoNode, SpeedLimitInfoObject>;
using ParameterizedNotifications = tree::ResourceNode<kParameterizedNotificationsNode, ParameterizedNotificationObject>;
using FunctionOnDemandStates = tree::ResourceNode<kFunctionOnDemandStatesNode, FunctionOnDemandStateObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* CruiseControlServiceSpec();
// Returns compiled-in text, so the caller must not free it.
const char* SystemStatusForHMISpec();
const char* SpeedLimitInfoSpec();
const char* ParameterizedNotificationsSpec();
const char* FunctionOnDemandStatesSpec();
const char* NotificationsSpec();

}  // namespace teka::server::cruise_control

// Ties the service node and the five resources into one server. The node comes first in the base's
// argument list and the resources follow. The getters look a resource up by its type, so each type
// may stand in the list only once, and a new resource needs both an entry there and a getter here.
class CruiseControlServer final
    : public teka::server::tree::ResourceServer<
          teka::server::cruise_control::CruiseControl, teka::server::cruise_control::SystemStatusForHMI,
          teka::server::cruise_control::SpeedLimitInfo, teka::server::cruise_control::ParameterizedNotifications,
          teka::server::cruise_control::FunctionOnDemandStates, teka::server::cruise_control::Notifications> {
public:
    using ResourceServer::ResourceServer;
    // The service dereferences this result in its constructor to offer the node, so the node must
    // exist as soon as the server does.
    std::shared_ptr<teka::server::cruise_control::CruiseControl> GetCruiseControl() const { return ServiceNode(); }
    // The type alone selects the resource; the returned pointer shares ownership with the caller.
    std::shared_ptr<teka::server::cruise_control::SystemStatusForHMI> GetCruiseControlSystemStatusForHMI() const {
        return Resource<teka::server::cruise_control::SystemStatusForHMI>();
    }
    std::shared_ptr<teka::server::cruise_control::SpeedLimitInfo> GetCruiseControlSpeedLimitInfo() const {
        return Resource<teka::server::cruise_control::SpeedLimitInfo>();
    }
    std::shared_ptr<teka::server::cruise_control::ParameterizedNotifications>
    GetCruiseControlParameterizedNotifications() const {
        return Resource<teka::server::cruise_control::ParameterizedNotifications>();
    }
    std::shared_ptr<teka::server::cruise_control::FunctionOnDemandStates> GetCruiseControlFunctionOnDemandStates()
        const {
        return Resource<teka::server::cruise_control::FunctionOnDemandStates>();
    }
    std::shared_ptr<teka::server::cruise_control::Notifications> GetCruiseControlNotifications() const {
        return Resource<teka::server::cruise_control::Notifications>();
    }
};

#endif  // TSRO_SERVICES_REST_CRUISE_CONTROL_CRUISE_CONTROL_RESOURCES_H
