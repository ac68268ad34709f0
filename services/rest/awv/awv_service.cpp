/*
 * Feeds the REST elements of AWV from the signals of one PDU through a table of rows. The
 * constructor fills the table in m_Mapping, first the elements, then the PDU, then one row per
 * signal, and offers the service last. From then on OnPduReceived hands receptions and timeouts to
 * the table, whose rows name the setters to use. The destructor withdraws the service while the
 * element pointers still exist.
 */
#include "services/rest/awv/awv_service.h"

#include <cstdint>

namespace awv_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::awv::InfoObject;
using teka::server::awv::NotificationObject;

// The base is constructed before the element pointers of this class, so the callback given to it
// may run only later, once the body has registered them.
AWVService::AWVService(const StringView& name, const StringView& confPath)
    : DirectService("AWV", "AWV Signal to TeKa", "AWV", name, confPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Note = NotificationObject;
    // The camera object id: raw 0 is Init (and no id), 1..255 the id itself.
    const mapping::ValueType<u8, u8, u8, u8, u8, u8> k335{0, 1, 0, 0, 1, 255};
    auto& m = m_Mapping;
    m.Element(m_Info, "InfoObject", mapping::ElementId{1});
    // fixed text
    m.Element(m_StoppingDistanceShortiningWarning, "NotificationObject",
              mapping::Type{"StoppingDistanceShortiningWarning"});
    // fixed text
    m.Element(m_StoppingDistanceShortiningNotification, "NotificationObject",
              mapping::Type{"StoppingDistanceShortiningNotification"});
    m.Element(m_VehicleIntervalWarningPrimaryNotification, "NotificationObject",
              mapping::Type{"VehicleIntervalWarningPrimaryNotification"});
    m.Element(m_VehicleIntervalWarningSecondaryNotification, "NotificationObject",
              mapping::Type{"VehicleIntervalWarningSecondaryNotification"});
    m.Element(m_StoppingDistanceShorteningWarningDirection, "NotificationObject",
              mapping::Type{"StoppingDistanceShorteningWarningDirection"});
    m.Pdu(44, "AWV_02");
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.ValType<u8>(44, 335, m_Info,                                        {"cameraObjectIdValueType", "cameraObjectId"}, k335,
                  &InfoObject::SetCameraObjectId, &InfoObject::SetCameraObjectIdValueType);
    // A Plain row has no conversion argument, so the setter is given the signal's raw number: a
    // raw 12 arrives as 12.
    m.Plain<u8>  (44, 331, m_Info,                                        {"timeGap"}, &InfoObject::SetTimeGap);
    m.Plain<u8>  (44, 328, m_StoppingDistanceShortiningWarning,           {"value"},   &Note::SetValue);  // fixed text
    m.Plain<u8>  (44, 329, m_StoppingDistanceShortiningNotification,      {"value"},   &Note::SetValue);  // fixed text
    m.Plain<u8>  (44, 332, m_VehicleIntervalWarningPrimaryNotification,   {"value"},   &Note::SetValue);
    m.Plain<u8>  (44, 333, m_VehicleIntervalWarningSecondaryNotification, {"value"},   &Note::SetValue);
    m.Plain<u8>  (44, 334, m_StoppingDistanceShorteningWarningDirection,  {"value"},   &Note::SetValue);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetAWV(), "0.3.1");
}

// The body runs before the element pointers are destroyed, and the base with m_Mapping goes after
// them, so withdrawing belongs here.
AWVService::~AWVService() { Withdraw(__PRETTY_FUNCTION__); }

void AWVService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void AWVService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace awv_s2t_service
