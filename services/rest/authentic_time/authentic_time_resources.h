// The resource tree of the REST service AuthenticTime: the service node "/AuthenticTime", the
// resource "/AuthenticTime/times" and its element class, with their compiled-in interface texts.
#ifndef TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_RESOURCES_H
#define TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_RESOURCES_H

#include <memory>
#include <string>

#include "services/rest/resource_tree.h"

namespace teka::server::authentic_time {

// Both nodes serve as template arguments below, so they must be the same single object in every
// source file. With extern, ElementBase<TimeObject, kTimesNode> is one type throughout the
// program.
extern const tree::ServiceText kAuthenticTimeNode;
extern const tree::NodeText kTimesNode;

// One element of "times". It passes itself and its node to the base as template arguments, which
// ties the class to that resource at compile time.
class TimeObject final : public tree::ElementBase<TimeObject, kTimesNode> {
public:
    TimeObject(const ara::rest::Uri& uri, const ara::rest::Uuid& uuid, std::string name);
    ~TimeObject() override;

    // The bool is the result of the shared helper, so a caller can tell whether the value was
    // taken.
    bool SetYear(long value);
    bool SetMonth(long value);
    bool SetDay(long value);
    bool SetHour(long value);
    bool SetMinute(long value);
    bool SetSecond(long value);
    bool SetUnixDate(long value);
    bool SetQuality(long value);
    bool SetType(const std::string& value);
    bool SetAvailable(const std::string& value);

    void RemoveYear();
    void RemoveMonth();
    void RemoveDay();
    void RemoveHour();
    void RemoveMinute();
    void RemoveSecond();
    void RemoveUnixDate();
    void RemoveQuality();
    void RemoveAvailable();

private:
    // Both lists are filled in the constructor in this order, after the base, and belong to each
    // element separately.
    detail::AllowedList m_AllowedAvailable;
    detail::AllowedList m_AllowedType;
};

using AuthenticTime = tree::ServiceNode<kAuthenticTimeNode>;
using Times = tree::ResourceNode<kTimesNode, TimeObject>;

// The compiled-in interface descriptions (JSON without white space).
const char* AuthenticTimeServiceSpec();
const char* TimesSpec();

}  // namespace teka::server::authentic_time

// The type list starts with the service node, followed by its resource; a further resource would
// be added to the list and get a getter like the ones below.
class AuthenticTimeServer final : public teka::server::tree::ResourceServer<teka::server::authentic_time::AuthenticTime,
                                                                            teka::server::authentic_time::Times> {
public:
    using ResourceServer::ResourceServer;
    std::shared_ptr<teka::server::authentic_time::AuthenticTime> GetAuthenticTime() const { return ServiceNode(); }
    // The resource is selected by its type, not by its path.
    std::shared_ptr<teka::server::authentic_time::Times> GetAuthenticTimeTimes() const {
        return Resource<teka::server::authentic_time::Times>();
    }
};

#endif  // TSRO_SERVICES_REST_AUTHENTIC_TIME_AUTHENTIC_TIME_RESOURCES_H
