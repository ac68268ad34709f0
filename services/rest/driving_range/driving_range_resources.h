// The resource tree of the REST service DrivingRange: the service node "/DrivingRange", its four
// resources "ranges", "rangeCalcConsumptions", "notifications" and "status" and their element
// classes, with their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_RESOURCES_H
#define TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::driving_range {

// The node texts serve as template arguments below by identity, not by value, since their contents
// are not visible here. A const at namespace scope has internal linkage by default; extern makes
// all translation units share one object and therefore one set of class types.
extern const tree::ServiceText kDrivingRangeNode;
extern const tree::NodeText kRangesNode;
extern const tree::NodeText kRangeCalcConsumptionsNode;
extern const tree::NodeText kNotificationsNode;
extern const tree::NodeText kStatusNode;

namespace texts {
// Goes into NotificationElement together with the node text, so notifications take their element
// class from that template and none is written out here.
extern const tree::Texts NotificationType;
}  // namespace texts

// One range with its unit and kinds. The number is split over two fields: 0 to 2044 fits the
// physical value, while 2045 is accepted only as the logical value, so a caller has to choose the
// setter by the number.
class RangeObject final : public tree::ElementBase<RangeObject, kRangesNode> {
public:
    RangeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~RangeObject() override;
    bool SetType(const std::string& value);
    bool SetUnit(const std::string& value);
    bool SetValueType(const std::string& value);
    bool SetEngineType(const std::string& value);
    // 0 to 2044.
    bool SetPhysicalValue(long value);
    // Only 2045.
    bool SetLogicalValue(long value);
    // The Remove methods let a caller drop a stale field, so that an old physical value need not
    // stay beside a logical one.
    void RemovePhysicalValue();
    void RemoveUnit();
    void RemoveLogicalValue();
    void RemoveValueType();
    std::string GetType() const;

private:
    // Each list holds the texts that one property may take. The shared helper SetText checks
    // before it writes and throws std::domain_error, so a refused text neither adds the field nor
    // changes it.
    detail::AllowedList m_AllowedUnit;
    detail::AllowedList m_AllowedValueType;
    detail::AllowedList m_AllowedEngineType;
    detail::AllowedList m_AllowedType;
};

// Unlike a range, a consumption has no logical value and its number is real: in steps of 0.1, raw
// 2044 gives 204.4, the upper limit.
class RangeCalcConsumptionObject final
    : public tree::ElementBase<RangeCalcConsumptionObject, kRangeCalcConsumptionsNode> {
public:
    RangeCalcConsumptionObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~RangeCalcConsumptionObject() override;
    bool SetType(const std::string& value);
    bool SetUnit(const std::string& value);
    bool SetValueType(const std::string& value);
    // 0 to 204.4 (the double), in steps of 0.1.
    bool SetPhysicalValue(long double value);
    void RemovePhysicalValue();
    void RemoveUnit();
    void RemoveValueType();
    std::string GetType() const;

private:
    detail::AllowedList m_AllowedUnit;
    detail::AllowedList m_AllowedValueType;
    detail::AllowedList m_AllowedType;
};

using NotificationObject = tree::NotificationElement<kNotificationsNode, texts::NotificationType>;

// A bool has no limits or texts to check, so the type is the one property here that needs an
// allowed list.
class StatusObject final : public tree::ElementBase<StatusObject, kStatusNode> {
public:
    StatusObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~StatusObject() override;
    bool SetType(const std::string& value);
    bool SetIsActive(bool value);

private:
    detail::AllowedList m_AllowedType;
};

using DrivingRange = tree::ServiceNode<kDrivingRangeNode>;
using Ranges = tree::ResourceNode<kRangesNode, RangeObject>;
using RangeCalcConsumptions = tree::ResourceNode<kRangeCalcConsumptionsNode, RangeCalcConsumptionObject>;
using Notifications = tree::ResourceNode<kNotificationsNode, NotificationObject>;
using Status = tree::ResourceNode<kStatusNode, StatusObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* DrivingRangeServiceSpec();
const char* RangesSpec();
const char* RangeCalcConsumptionsSpec();
const char* NotificationsSpec();
const char* StatusSpec();

}  // namespace teka::server::driving_range

// Joins the service node and the four resources in one server type. The getters pick a resource by
// its type, not its position, so a new resource needs its own type in the base's list as well as a
// getter.
class DrivingRangeServer final : public teka::server::tree::ResourceServer<
                                     teka::server::driving_range::DrivingRange, teka::server::driving_range::Ranges,
                                     teka::server::driving_range::RangeCalcConsumptions,
                                     teka::server::driving_range::Notifications, teka::server::driving_range::Status> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::driving_range::DrivingRange> GetDrivingRange() const { return ServiceNode(); }
    std::shared_ptr<teka::server::driving_range::Ranges> GetDrivingRangeRanges() const {
        return Resource<teka::server::driving_range::Ranges>();
    }
    std::shared_ptr<teka::server::driving_range::RangeCalcConsumptions> GetDrivingRangeRangeCalcConsumptions() const {
        return Resource<teka::server::driving_range::RangeCalcConsumptions>();
    }
    std::shared_ptr<teka::server::driving_range::Notifications> GetDrivingRangeNotifications() const {
        return Resource<teka::server::driving_range::Notifications>();
    }
    std::shared_ptr<teka::server::driving_range::Status> GetDrivingRangeStatus() const {
        return Resource<teka::server::driving_range::Status>();
    }
};

#endif  // TSRO_SERVICES_REST_DRIVING_RANGE_DRIVING_RANGE_RESOURCES_H
