/*
 * Connects the six notification signals of one PDU to six elements of the LaneAssist REST service.
 * The constructor fills the mapping table and then offers the service; from then on receptions and
 * timeouts are passed to that table, which writes the elements. The destructor withdraws the
 * service.
 */
#include "services/rest/lane_assist/lane_assist_service.h"

#include <cstdint>

namespace lane_assist_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::lane_assist::NotificationObject;

// The lambda reaches the base before this class's members exist, so it may run only later, once
// the rows below are registered.
LaneAssistService::LaneAssistService(const StringView& name, const StringView& confPath)
    : DirectService("LA", "LaneAssist Signal to TeKa", "LaneAssist", name, confPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    auto& m = m_Mapping;
    // The type text has to be one of the names in texts::NotificationType.
    m.Element(m_LaneAssistNotification, "NotificationObject", mapping::Type{"LaneAssistNotification"});
    m.Element(m_SideDependingLearningMode, "NotificationObject", mapping::Type{"SideDependingLearningMode"});
    m.Element(m_StatusYellowLED, "NotificationObject", mapping::Type{"StatusYellowLED"});
    m.Element(m_StatusGreenLED, "NotificationObject", mapping::Type{"StatusGreenLED"});
    // fixed text
    m.Element(m_LaneAssistAccusticNotification, "NotificationObject", mapping::Type{"LaneAssistAccusticNotification"});
    m.Element(m_LaneAssistStatusGrid, "NotificationObject", mapping::Type{"LaneAssistStatusGrid"});
    m.Pdu(49, "LDW_02");
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8>(49, 418, m_LaneAssistNotification,         {"value"}, &NotificationObject::SetValue);
    // All six rows write a property called "value", but each on its own element, so they don't
    // collide. Signal 423, for instance, ends up in m_StatusYellowLED.
    m.Plain<u8>(49, 420, m_SideDependingLearningMode,      {"value"}, &NotificationObject::SetValue);
    m.Plain<u8>(49, 423, m_StatusYellowLED,                {"value"}, &NotificationObject::SetValue);
    m.Plain<u8>(49, 424, m_StatusGreenLED,                 {"value"}, &NotificationObject::SetValue);
    m.Plain<u8>(49, 417, m_LaneAssistAccusticNotification, {"value"}, &NotificationObject::SetValue);  // fixed text
    m.Plain<u8>(49, 422, m_LaneAssistStatusGrid,           {"value"}, &NotificationObject::SetValue);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetLaneAssist(), "0.2.0");
}

// Runs before the element pointers and the base are destroyed, so both still exist during the
// withdrawal.
LaneAssistService::~LaneAssistService() { Withdraw(__PRETTY_FUNCTION__); }

void LaneAssistService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void LaneAssistService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace lane_assist_s2t_service
