/*
 * Turns four PDUs into REST elements by declaring a table and leaving the work to m_Mapping. The
 * constructor registers the elements, then the PDUs, then one row per signal that ties a signal to
 * an element setter, and offers the service once the table is complete. Creating the elements is a
 * separate step: initObjects is handed to the base as a callback and fills the element pointers
 * that the rows refer to. Receptions and timeouts both enter through OnPduReceived, and the
 * destructor withdraws the offer.
 */
#include "services/rest/clamp_control/clamp_control_service.h"

#include <cstdint>

namespace clamp_control_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::clamp_control::ClampObject;
using teka::server::clamp_control::NotificationObject;
using teka::server::clamp_control::SpecialStateObject;
using teka::server::detail::ValueMap;

// The callback captures this while the base is being built, before the element pointers of this
// class are constructed and before the body below fills the table. The base may therefore store it
// during its construction but must not call it yet.
ClampControlService::ClampControlService(const StringView& name, const StringView& confPath)
    : DirectService("CC", "ClampControl Signal to TeKa", "ClampControl", name, confPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Clamp = ClampObject;
    using Note = NotificationObject;
    using State = SpecialStateObject;
    const ValueMap functionStatus{{0, "init"}, {1, "transitionNewState"}, {2, "active"}, {3, "error"}};
    // Raw 2 becomes "limited"; raw 3 and above have no entry and so no text.
    const ValueMap immobilizerRequest{{0, "none"}, {1, "unlimited"}, {2, "limited"}};
    // "error" is raw 31; 12..30 are not mapped.
    const ValueMap requestingFunction{{0, "init"},
                                      {1, "remoteStart"},
                                      {2, "remoteParkAssist"},
                                      {3, "intelligentParkAssist"},
                                      {4, "parkingRouteMemory"},
                                      {5, "onlineRemoteUpdate"},
                                      {6, "freezeProtection"},
                                      {7, "clamp15Diag"},
                                      {8, "rearLidSafetyPDC"},
                                      {9, "autoPark"},
                                      {10, "trailerHitchAssist"},
                                      {11, "ignitionBypass"},
                                      {31, "error"}};
    auto& m = m_Mapping;
    m.Element(m_Clamp15, "ClampObject", mapping::Type{"Clamp15"});
    m.Element(m_ClampS, "ClampObject", mapping::Type{"ClampS"});
    m.Element(m_Clamp75X, "ClampObject", mapping::Type{"Clamp75_X"});
    m.Element(m_WorkshopRequest, "NotificationObject", mapping::Type{"WorkshopRequest"});
    m.Element(m_EmergencyDeactivation, "NotificationObject", mapping::Type{"EmergencyDeactivation"});
    m.Element(m_DriverInfo, "NotificationObject", mapping::Type{"DriverInfo"});
    m.Element(m_IgnitionWarning, "NotificationObject", mapping::Type{"IgnitionWarning"});
    // The special state is the single element of its resource and is identified by elementId 1,
    // where the clamps and notifications carry a type instead.
    m.Element(m_SpecialState, "SpecialStateObject", mapping::ElementId{1});
    // clang-format off
    m.Pdu(81, "UdTuPdu_KLS_2");
    // PDU 80 feeds two elements, m_Clamp75X and m_SpecialState, so its timeout affects both, while
    // m_Clamp15 and m_ClampS depend on PDU 81 and can stay valid.
    m.Pdu(80, "UdTuPdu_KLS_1");
    m.Pdu(79, "UdTuPdu_SPN_1");
    m.Pdu(82, "UdTuPdu_KLSQM_1");
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8> (81, 706, m_Clamp15,               {"isSwitchedOn"},       &Clamp::SetIsSwitchedOn);
    m.Plain<u8> (81, 707, m_ClampS,                {"isSwitchedOn"},       &Clamp::SetIsSwitchedOn);
    m.Plain<u8> (80, 705, m_Clamp75X,              {"isSwitchedOn"},       &Clamp::SetIsSwitchedOn);
    // Three rows write to the same element, each to a property of its own, so one signal without a
    // mapped text leaves the other two properties usable.
    m.Mapped<u8>(80, 703, m_SpecialState,          {"functionStatus"},     &State::SetFunctionStatus, functionStatus);
    m.Mapped<u8>(80, 704, m_SpecialState,          {"immobilizerRequest"}, &State::SetImmobilizerRequest, immobilizerRequest);
    m.Mapped<u8>(80, 702, m_SpecialState,          {"requestingFunction"}, &State::SetRequestingFunction, requestingFunction);
    m.Plain<u8> (79, 701, m_WorkshopRequest,       {"value"},              &Note::SetValue);
    m.Plain<u8> (79, 700, m_EmergencyDeactivation, {"value"},              &Note::SetValue);
    m.Plain<u8> (79, 699, m_DriverInfo,            {"value"},              &Note::SetValue);
    m.Plain<u8> (82, 708, m_IgnitionWarning,       {"value"},              &Note::SetValue);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetClampControl(), "0.4.0");
}

// The body runs before the element pointers are released, so the offer ends while the elements
// still exist.
ClampControlService::~ClampControlService() { Withdraw(__PRETTY_FUNCTION__); }

// One entry point serves receptions and timeouts; the flag tells the mapping whether to convert
// the rows of this PDU or to remove their properties.
void ClampControlService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void ClampControlService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace clamp_control_s2t_service
