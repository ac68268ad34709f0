/*
 * Feeds the CruiseControl REST elements from vehicle signals by means of a table instead of code
 * per signal. The constructor registers the elements, then the four PDUs, then one row per signal
 * that names the target element, its properties, the setters and the conversion, and offers the
 * service once the table is complete. From then on OnPduReceived only passes receptions and
 * timeouts to the mapping, which applies the rows. The elements themselves are created through
 * initObjects, which the base class gets as a callback. The destructor withdraws the offer.
 */
#include "services/rest/cruise_control/cruise_control_service.h"

#include <cstdint>

namespace cruise_control_s2t_service {

namespace mapping = teka::server::mapping;
namespace cc = teka::server::cruise_control;
namespace texts = cc::texts;
using teka::server::detail::MapOf;

// A reference to the same list that NotificationObject takes as template argument, so the types
// given to the elements and the types of the element class cannot drift apart.
const teka::server::tree::Texts& CruiseControlService::kNotificationTypes = texts::NotificationType;

// The callback is handed over before the body has filled the table, so it must not run until the
// elements below are registered.
CruiseControlService::CruiseControlService(const StringView& name, const StringView& confPath)
    : SampledService("CrC", "CruiseControl Signal to TeKa", "CruiseControl", name, confPath,
                     [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using Status = cc::SystemStatusForHMIObject;
    using Limit = cc::SpeedLimitInfoObject;
    using Pred = cc::ParameterizedNotificationObject;
    using Note = cc::NotificationObject;
    using Fod = cc::FunctionOnDemandStateObject;
    // The value-type constants of signals 289, 269 and 244.
    const mapping::ValueType<u8, double, u16, u16, u8, u16> k289{0, 0.32, 1022, 1022, 0, 1021};
    // The template arguments follow the constants: 1021 does not fit into a u8, so the last one is
    // u16, while the zeros need only u8. In k289 the 1022 needs u16 as well.
    const mapping::ValueType<u8, double, u8, u8, u8, u16> k269{0, 0.32, 0, 0, 0, 1021};
    // All constants fit into u8, 255 being its largest value.
    const mapping::ValueType<u8, u8, u8, u8, u8, u8> k244{15, 1, 0, 0, 1, 255};
    // The three properties that the value type of 289 and of 269 writes, removed together.
    const mapping::Properties kPredSpeed{"isaPredSpeed", "isaPredSpeedLogicalValue", "isaPredSpeedValueType"};
    // requestedSpeedUnit is left out because no signal would write it again after a timeout had
    // removed it.
    const mapping::Properties kRequestedSpeed{"requestedSpeed", "requestedSpeedLogicalValue",
                                              "requestedSpeedValueType"};

    auto& m = m_Mapping;
    m.Element(m_FunctionOnDemandState, "FunctionOnDemandStateObject", mapping::ElementId{1});
    // Element i gets type text i, and the rows of PDU 39 below rely on that index. Those rows use
    // indices 0 to 6, and the count must not exceed the length of the type list.
    for (std::size_t i = 0; i < kNotificationCount; ++i) {
        m.Element(m_Notifications[i], "NotificationObject", mapping::Type{kNotificationTypes[i]});
    }
    m.Element(m_ParameterizedNotification, "ParameterizedNotificationObject", mapping::ElementId{1});
    m.Element(m_SpeedLimitInfo, "SpeedLimitInfoObject", mapping::ElementId{1});
    // Served from the first reception of any PDU on, with its fixed unit.
    m.Element<Status>(m_SystemStatus, "SystemStatusForHMIObject", mapping::ElementId{1},
                      mapping::Presence::kFromCreation, [](Status& e) { e.SetRequestedSpeedUnit("kmPerHour"); });
    // The ids in the first column of the rows below are exactly these four.
    m.Pdu(40, "Motor_54", 100);
    m.Pdu(39, "Motor_53", 100);
    m.Pdu(36, "Motor_41", 100);
    m.Pdu(37, "Motor_51_Auth", 100);
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Mapped<u8> (40, 295, m_FunctionOnDemandState,     {"functionState"},                     &Fod::SetFunctionState, MapOf(texts::FunctionState));
    // A timeout of PDU 40 removes this property and those of the next two rows from the status
    // element, while its properties from PDUs 39 and 37 stay.
    m.Mapped<u8> (40, 292, m_SystemStatus,              {"isaControlActive"},                  &Status::SetIsaControlActive, MapOf(texts::IsaControlActive));
    m.Mapped<u8> (40, 291, m_SystemStatus,              {"isaFunctionStatus"},                 &Status::SetIsaFunctionStatus, MapOf(texts::IsaFunctionStatus));
    m.Mapped<u8> (40, 293, m_SystemStatus,              {"isaSpeedLimitWarning"},              &Status::SetIsaSpeedLimitWarning, MapOf(texts::IsaSpeedLimitWarning));
    // The signal numbers do not follow the index, so the pairing matters: signal 277 belongs to
    // type 1 and signal 276 to type 2. A timeout removes only the value; the type is not listed
    // and stays.
    m.Plain<u8>  (39, 275, m_Notifications[0],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 277, m_Notifications[1],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 276, m_Notifications[2],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 274, m_Notifications[3],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 280, m_Notifications[4],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 279, m_Notifications[5],          {"value"},                             &Note::SetValue);
    m.Plain<u8>  (39, 272, m_Notifications[6],          {"value"},                             &Note::SetValue);
    m.Values<u16>(39, 289, m_ParameterizedNotification, kPredSpeed,                            k289,
                  &Pred::SetIsaPredSpeedValueType, &Pred::SetIsaPredSpeed, &Pred::SetIsaPredSpeedLogicalValue);
    m.Mapped<u8> (39, 270, m_ParameterizedNotification, {"isaPredSpeedNotification"},          &Pred::SetIsaPredSpeedNotification, MapOf(texts::IsaPredSpeedNotification));
    m.Mapped<u8> (39, 283, m_SystemStatus,              {"displayStatus"},                     &Status::SetDisplayStatus, MapOf(texts::DisplayStatus));
    m.Mapped<u8> (39, 273, m_SystemStatus,              {"isaControlReasonActivation"},        &Status::SetIsaControlReasonActivation, MapOf(texts::IsaControlReasonActivation));
    m.Mapped<u8> (39, 271, m_SystemStatus,              {"isaNextEventType"},                  &Status::SetIsaNextEventType, MapOf(texts::IsaNextEventType));
    m.Mapped<u8> (39, 278, m_SystemStatus,              {"limiterDisplay"},                    &Status::SetLimiterDisplay, MapOf(texts::LimiterDisplay));
    // The setters are passed as value type, number, logical value, although the property list
    // starts with the number. The cache is u16 since k269 contains 1021.
    m.Values<u16>(39, 269, m_SystemStatus,              kRequestedSpeed,                       k269,
                  &Status::SetRequestedSpeedValueType, &Status::SetRequestedSpeed, &Status::SetRequestedSpeedLogicalValue);
    // Here the number's setter comes before that of the value type, the reverse of the Values
    // rows.
    m.ValType<u8>(36, 244, m_SpeedLimitInfo,            {"speedLimit", "speedLimitValueType"}, k244, &Limit::SetSpeedLimit, &Limit::SetSpeedLimitValueType);
    m.Mapped<u8> (36, 237, m_SpeedLimitInfo,            {"speedLimitOverrideType"},            &Limit::SetSpeedLimitOverrideType, MapOf(texts::SpeedLimitOverrideType));
    m.Mapped<u8> (36, 239, m_SpeedLimitInfo,            {"speedLimitUnit"},                    &Limit::SetSpeedLimitUnit, MapOf(texts::SpeedLimitUnit));
    m.Mapped<u8> (36, 240, m_SpeedLimitInfo,            {"warningLevel"},                      &Limit::SetWarningLevel, MapOf(texts::WarningLevel));
    // The only row of PDU 37, so its timeout removes just mainSwitch.
    m.Mapped<u8> (37, 259, m_SystemStatus,              {"mainSwitch"},                        &Status::SetMainSwitch, MapOf(texts::MainSwitch));
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetCruiseControl(), "0.2.2");
}

// The body runs before the members are destroyed, so the offer ends while they still exist.
CruiseControlService::~CruiseControlService() { Withdraw(__PRETTY_FUNCTION__); }

// Receptions and timeouts take the same path, told apart by the flag.
void CruiseControlService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void CruiseControlService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace cruise_control_s2t_service
