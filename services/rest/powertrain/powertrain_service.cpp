/*
 * Ties vehicle signals to the properties of the Powertrain elements by means of a table filled
 * once in the constructor. Each row names a PDU, a signal, a target element and a setter, so a new
 * signal normally needs only a new row. Receptions and timeouts go straight to the mapping, which
 * works through these rows. Elements, PDUs and rows are registered before the service is offered,
 * and the destructor withdraws it.
 */
#include "services/rest/powertrain/powertrain_service.h"

#include <cstdint>

namespace powertrain_s2t_service {

namespace mapping = teka::server::mapping;
namespace pt = teka::server::powertrain;
using teka::server::detail::MapOf;

// The base receives the callback before this class's element pointers are constructed, so it may
// run only after the base constructor has finished and the Element rows are in place.
PowertrainService::PowertrainService(const StringView& name, const StringView& confPath)
    : SampledService("P", "Powertrain Signal to TeKa", "Powertrain", name, confPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Display = pt::DisplayValueObject;
    using Status = pt::StatusObject;
    using Note = pt::NotificationObject;
    // Raw values 2, 3, 4, 11 and 12 have no target position.
    const teka::server::detail::ValueMap target{{0, "intermediate"}, {1, "init"},        {5, "position_P"},
                                                {6, "position_R"},   {7, "position_N"},  {8, "position_D"},
                                                {9, "position_S"},   {10, "efficiency"}, {13, "tipp_in_S"},
                                                {14, "tipp_in_D"},   {15, "error"}};
    auto& m = m_Mapping;
    m.Element(m_DisplayValues, "DisplayValueObject", mapping::ElementId{1});
    // The three notifications share one class and one resource; the type text tells them apart.
    m.Element(m_ErrorNotification, "NotificationObject", mapping::Type{"PowertrainError"});
    m.Element(m_GearLeverNotification, "NotificationObject", mapping::Type{"PowertrainGearLeverWBAText"});
    m.Element(m_ActivationNotification, "NotificationObject", mapping::Type{"PowerTrainActivation"});
    m.Element(m_Status, "StatusObject", mapping::ElementId{1});
    // clang-format off
    m.Pdu(43, "WBA_03",      200);
    // The last argument is the sampling period. The rows below refer to these ids: 43 feeds three
    // rows, 39 two and the others one each.
    m.Pdu(39, "Motor_53",    1000);
    m.Pdu(36, "Motor_41",    200);
    m.Pdu(34, "Motor_18",    1000);
    m.Pdu(31, "Getriebe_11", 1000);
    m.Pdu(33, "Motor_14",    1000);
    m.Pdu(40, "Motor_54",    1000);
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Mapped<u8>(43, 322, m_DisplayValues,          {"gearShiftPosition"},            &Display::SetGearShiftPosition, MapOf(pt::kGearShiftPositions));
    m.Plain<u8> (43, 326, m_DisplayValues,          {"isShiftLockActive"},            &Display::SetIsShiftLockActive);
    // A u8 holds 0 to 255, exactly the default range of NotificationElement, so no raw value can
    // be out of range here.
    m.Plain<u8> (43, 324, m_GearLeverNotification,  {"value"},                        &Note::SetValue);
    // A timeout of PDU 39 removes this property but leaves those from PDUs 43 and 36 on the same
    // element.
    m.Plain<u8> (39, 286, m_DisplayValues,          {"isPowertrainActive"},           &Display::SetIsPowertrainActive);
    m.Plain<u8> (39, 287, m_ActivationNotification, {"value"},                        &Note::SetValue);
    m.Mapped<u8>(36, 238, m_DisplayValues,          {"recuperationLevel"},            &Display::SetRecuperationLevel, MapOf(pt::kRecuperationLevels));
    m.Plain<u8> (34, 232, m_ErrorNotification,      {"value"},                        &Note::SetValue);
    // Needs an explicit table because the raw values are not contiguous: 1 is "init", 5 is
    // "position_P" and nothing lies between.
    m.Mapped<u8>(31, 5,   m_Status,                 {"gearShiftPositionTarget"},      &Status::SetGearShiftPositionTarget, target);
    m.Plain<u8> (33, 230, m_Status,                 {"isKickDown"},                   &Status::SetIsKickDown);
    m.Mapped<u8>(40, 296, m_Status,                 {"powertrainAndPropulsionState"}, &Status::SetPowertrainAndPropulsionState, MapOf(pt::kPropulsionStates));
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetPowertrain(), "0.2.1");
}

// Runs before the element pointers and the base are destroyed, so both still exist during the
// withdrawal.
PowertrainService::~PowertrainService() { Withdraw(__PRETTY_FUNCTION__); }

void PowertrainService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void PowertrainService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace powertrain_s2t_service
