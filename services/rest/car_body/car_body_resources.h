// The resource tree of the REST service CarBody: the service node "/CarBody", the resources
// "/CarBody/doors" and "/CarBody/hatchesAndTraps" and their element classes, with their
// compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_RESOURCES_H
#define TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::car_body {

// A const object at namespace scope is local to its file unless declared extern. These are
// template arguments of the classes below, so all files must mean the same objects, or the class
// types would differ between them.
extern const tree::ServiceText kCarBodyNode;
extern const tree::NodeText kDoorsNode;
extern const tree::NodeText kHatchesAndTrapsNode;

// One class serves all four side doors; they differ in the name given at construction and in the
// text given to SetType.
class DoorObject final : public tree::ElementBase<DoorObject, kDoorsNode> {
public:
    DoorObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~DoorObject() override;
    bool SetType(const std::string& value);
    bool SetIsDoorOpened(bool value);
    bool SetIsWindowInReceptionRange(bool value);
    bool SetIsWindowNormed(bool value);
    // Percent, 0 to 100.
    bool SetWindowOpeningWidth(long double value);
    // Each of these takes the property off the element, so an unknown state need not be shown as
    // false or 0.
    void RemoveIsDoorOpened();
    void RemoveIsWindowInReceptionRange();
    void RemoveIsWindowNormed();
    void RemoveWindowOpeningWidth();
    std::string GetType() const;

private:
    // Filled in the constructor and only read by SetType.
    detail::AllowedList m_AllowedType;
};

// Gathers lids and sliding roofs in a single element, so its properties come from several PDUs.
class HatchesAndTrapObject final : public tree::ElementBase<HatchesAndTrapObject, kHatchesAndTrapsNode> {
public:
    HatchesAndTrapObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~HatchesAndTrapObject() override;
    bool SetIsFrontLidContactOpened(bool value);
    bool SetIsRearLidOpened(bool value);
    bool SetSlidingRoofPosition(const std::string& value);
    bool SetThirdSlidingRoofPosition(const std::string& value);
    // One of "Init", "Error", "LogicalValue" or "PhysicalValue"; it says whether the width or the
    // norming state is to be read.
    bool SetSlidingRoofOpeningValueType(const std::string& value);
    // Whole percent, 0 to 100, while a door's window width may have a fraction.
    bool SetSlidingRoofOpeningWidth(long value);
    bool SetSlidingRoofOpeningNormingState(long value);
    long GetElementId() const;

private:
    detail::AllowedList m_AllowedThirdSlidingRoofPosition;
    detail::AllowedList m_AllowedSlidingRoofPosition;
    detail::AllowedList m_AllowedSlidingRoofOpeningValueType;
};

using CarBody = tree::ServiceNode<kCarBodyNode>;
using Doors = tree::ResourceNode<kDoorsNode, DoorObject>;
using HatchesAndTraps = tree::ResourceNode<kHatchesAndTrapsNode, HatchesAndTrapObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* CarBodyServiceSpec();
const char* DoorsSpec();
const char* HatchesAndTrapsSpec();

}  // namespace teka::server::car_body

// Names the service node type first and then its resource types. The getters select a resource by
// its type, so a further resource needs an entry in this list and a getter.
class CarBodyServer final
    : public teka::server::tree::ResourceServer<teka::server::car_body::CarBody, teka::server::car_body::Doors,
                                                teka::server::car_body::HatchesAndTraps> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::car_body::CarBody> GetCarBody() const { return ServiceNode(); }
    std::shared_ptr<teka::server::car_body::Doors> GetCarBodyDoors() const {
        return Resource<teka::server::car_body::Doors>();
    }
    std::shared_ptr<teka::server::car_body::HatchesAndTraps> GetCarBodyHatchesAndTraps() const {
        return Resource<teka::server::car_body::HatchesAndTraps>();
    }
};

#endif  // TSRO_SERVICES_REST_CAR_BODY_CAR_BODY_RESOURCES_H
