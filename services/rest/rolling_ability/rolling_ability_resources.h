// The resource tree of the REST service RollingAbility: the service node, the resources
// "switchControls", "notifications" and "views" and their element classes, with their interface
// texts. A switch element checks a POST of its switchValue before the library applies it.
#ifndef TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_RESOURCES_H
#define TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_RESOURCES_H

#include <memory>
#include <string>
#include <vector>

#include "services/rest/resource_tree.h"

namespace teka::server::rolling_ability {

// Declared extern because these objects serve as template arguments below: a const at namespace
// scope would otherwise have internal linkage, and each translation unit would get its own,
// different node types.
extern const tree::ServiceText kRollingAbilityNode;
extern const tree::NodeText kSwitchControlsNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::NodeText kViewsNode;
extern const tree::Texts kNotificationTypes;

using NotificationObject = tree::NotificationElement<kNotificationsNode, kNotificationTypes>;

// One switch with two separate values: realSwitchValue is what the received PDU reports,
// switchValue is what a client asks for by POST. The two can differ until the bus reports the
// requested state.
class SwitchControlObject final : public tree::ElementBase<SwitchControlObject, kSwitchControlsNode> {
public:
    SwitchControlObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SwitchControlObject() override;
    // Passed as a member pointer to the mapping rows in rolling_ability_service.cpp, as are
    // SetRestrictionReason and ViewObject::SetContent, so a change of parameter or return type
    // also has to fit those rows.
    bool SetRealSwitchValue(const std::string& value);
    bool SetRestrictionReason(const std::string& value);
    // The service calls this for both switches with "active", "notActive" and "notInUse", the same
    // three texts that its WriteSwitch can turn into a signal.
    bool SetSwitchValueConfiguration(const std::vector<std::string>& values);
    // The timeout of the PDU does not come through here: MappingTable::TimeOut removes the
    // property by the name given in the mapping row.
    void RemoveRealSwitchValue();

private:
    // Const, so checking a body leaves the element's own members as they are; a refusal is told
    // through `reply` and the result.
    bool ValidatePost(const ara::rest::ogm::Object& body, teka::ServerReply& reply) const;

    detail::AllowedList m_AllowedConfiguration;
    detail::AllowedList m_AllowedRealSwitchValue;
    detail::AllowedList m_AllowedSwitchValue;
    detail::AllowedList m_AllowedRestrictionReason;
    detail::AllowedList m_PostProperties;
};

class ViewObject final : public tree::ElementBase<ViewObject, kViewsNode> {
public:
    ViewObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~ViewObject() override;
    // Receives the text that the service's content map gives for the signal, for example
    // "requestedRequirementsMissing" for a raw 1.
    bool SetContent(const std::string& value);

private:
    detail::AllowedList m_AllowedContent;
};

using RollingAbility = tree::ServiceNode<kRollingAbilityNode>;
using SwitchControls = tree::ResourceNode<kSwitchControlsNode, SwitchControlObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;
using Views = tree::ResourceNode<kViewsNode, ViewObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* RollingAbilityServiceSpec();
const char* SwitchControlsSpec();
const char* NotificationsSpec();
const char* ViewsSpec();

}  // namespace teka::server::rolling_ability

// The inherited constructors matter: MakeServer creates this class with just a name and a
// configuration path. The tree behind the getters is built later by InitServices, which
// SampledService calls in its own constructor.
class RollingAbilityServer final
    : public teka::server::tree::ResourceServer<
          teka::server::rolling_ability::RollingAbility, teka::server::rolling_ability::SwitchControls,
          teka::server::rolling_ability::Notifications, teka::server::rolling_ability::Views> {
public:
    using ResourceServer::ResourceServer;
    // The service constructor dereferences this result without a null test, so it may be used that
    // way only after InitServices.
    std::shared_ptr<teka::server::rolling_ability::RollingAbility> GetRollingAbility() const { return ServiceNode(); }
    std::shared_ptr<teka::server::rolling_ability::SwitchControls> GetRollingAbilitySwitchControls() const {
        return Resource<teka::server::rolling_ability::SwitchControls>();
    }
    std::shared_ptr<teka::server::rolling_ability::Notifications> GetRollingAbilityNotifications() const {
        return Resource<teka::server::rolling_ability::Notifications>();
    }
    std::shared_ptr<teka::server::rolling_ability::Views> GetRollingAbilityViews() const {
        return Resource<teka::server::rolling_ability::Views>();
    }
};

#endif  // TSRO_SERVICES_REST_ROLLING_ABILITY_ROLLING_ABILITY_RESOURCES_H
