// The resource tree of the REST service ClampControl: the service node "/ClampControl", the
// resources "/ClampControl/clamps", "/ClampControl/specialStates" and
// "/ClampControl/notifications" and their element classes, with their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_RESOURCES_H
#define TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::clamp_control {

// The nodes are passed below as template arguments by reference, which needs objects with linkage.
// Each one also makes its class a type of its own, so Clamps and SpecialStates stay distinct for
// the lookup by type.
extern const tree::ServiceText kClampControlNode;
extern const tree::NodeText kClampsNode;
extern const tree::NodeText kSpecialStatesNode;
extern const tree::NodeText kNotificationsNode;

namespace texts {
extern const tree::Texts NotificationType;
}  // namespace texts

// The three clamps share this class and the property isSwitchedOn; what tells them apart is the
// type text given in their mapping rows, such as Clamp15 or ClampS.
class ClampObject final : public tree::ElementBase<ClampObject, kClampsNode> {
public:
    ClampObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~ClampObject() override;
    // SetSignalValue casts the raw byte to this bool parameter, so raw 0 gives false while raw 1
    // and raw 2 both give true.
    bool SetIsSwitchedOn(bool value);
    void RemoveIsSwitchedOn();
    bool SetType(const std::string& value);
    std::string GetType() const;

private:
    detail::AllowedList m_AllowedType;
};

// Its three properties are removed by name when their PDU times out.
class SpecialStateObject final : public tree::ElementBase<SpecialStateObject, kSpecialStatesNode> {
public:
    SpecialStateObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~SpecialStateObject() override;
    // The texts come from the requestingFunction table in the ClampControlService constructor; a
    // text added there also has to be admitted by m_AllowedRequestingFunction.
    bool SetRequestingFunction(const std::string& value);
    bool SetImmobilizerRequest(const std::string& value);
    bool SetFunctionStatus(const std::string& value);

private:
    detail::AllowedList m_AllowedRequestingFunction;
    detail::AllowedList m_AllowedImmobilizerRequest;
    detail::AllowedList m_AllowedFunctionStatus;
};

using NotificationObject = tree::NotificationElement<kNotificationsNode, texts::NotificationType>;

using ClampControl = tree::ServiceNode<kClampControlNode>;
using Clamps = tree::ResourceNode<kClampsNode, ClampObject>;
using SpecialStates = tree::ResourceNode<kSpecialStatesNode, SpecialStateObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* ClampControlServiceSpec();
// The pointers refer to compiled-in text, so the caller does not own or free them.
const char* ClampsSpec();
const char* SpecialStatesSpec();
const char* NotificationsSpec();

}  // namespace teka::server::clamp_control

// The first template argument is the service node, the others are its resources. The accessors
// select a resource by its type, so two resources of one type could not be told apart.
class ClampControlServer final
    : public teka::server::tree::ResourceServer<
          teka::server::clamp_control::ClampControl, teka::server::clamp_control::Clamps,
          teka::server::clamp_control::SpecialStates, teka::server::clamp_control::Notifications> {
public:
    using ResourceServer::ResourceServer;
    // The ClampControlService constructor dereferences this result for Offer, so the service node
    // has to exist by then.
    std::shared_ptr<teka::server::clamp_control::ClampControl> GetClampControl() const { return ServiceNode(); }
    std::shared_ptr<teka::server::clamp_control::Clamps> GetClampControlClamps() const {
        return Resource<teka::server::clamp_control::Clamps>();
    }
    std::shared_ptr<teka::server::clamp_control::SpecialStates> GetClampControlSpecialStates() const {
        return Resource<teka::server::clamp_control::SpecialStates>();
    }
    std::shared_ptr<teka::server::clamp_control::Notifications> GetClampControlNotifications() const {
        return Resource<teka::server::clamp_control::Notifications>();
    }
};

#endif  // TSRO_SERVICES_REST_CLAMP_CONTROL_CLAMP_CONTROL_RESOURCES_H
