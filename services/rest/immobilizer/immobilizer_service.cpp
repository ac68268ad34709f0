#include "services/rest/immobilizer/immobilizer_service.h"

#include <array>
#include <cstdint>

namespace immobilizer_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::immobilizer::InfoObject;
using teka::server::immobilizer::NotificationObject;

ImmobilizerService::ImmobilizerService(const StringView& name, const StringView& confPath)
    : DirectService("I", "Immobilizer Signal to TeKa", "Immobilizer", name, confPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Vin = std::array<u8, 17>;
    auto& m = m_Mapping;
    // The info element leaves its resource only once both PDUs have timed out.
    m.Element(m_Info, "InfoObject", mapping::ElementId{1});
    m.Element(m_ImmobilizerHint, "NotificationObject", mapping::Type{"ImmobilizerHint"});
    m.Pdu(87, "UdTuPdu_WFS_1");
    m.Pdu(88, "UdTuPdu_WFS_FIXED_LAYOUT_1");
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8> (87, 888, m_Info,            {"isLocked"},                    &InfoObject::SetIsLocked);
    m.Plain<u8> (87, 886, m_Info,            {"learnedKeyValue"},             &InfoObject::SetLearnedKeyValue);
    m.Plain<u8> (87, 887, m_Info,            {"learningKeyValue"},            &InfoObject::SetLearningKeyValue);
    m.Plain<u8> (87, 885, m_Info,            {"stateOfLife"},                 &InfoObject::SetStateOfLife);
    m.Plain<u8> (87, 884, m_ImmobilizerHint, {"value"},                       &NotificationObject::SetValue);
    m.Text<Vin> (88, 889, m_Info,            {"vehicleIdentificationNumber"}, &InfoObject::SetVehicleIdentificationNumber);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetImmobilizer(), "0.3.1");
}

ImmobilizerService::~ImmobilizerService() { Withdraw(__PRETTY_FUNCTION__); }

void ImmobilizerService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void ImmobilizerService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace immobilizer_s2t_service
