/*
 * Binds the signals of PDU 68 to two time records, the current time and the last authentication.
 * The constructor declares both elements, the PDU and one row per signal, and offers the service
 * only when this table is complete. After that, PDU events go straight to the mapping, which works
 * from the rows. The elements themselves are created later through the callback given to the base,
 * and the destructor withdraws the service.
 */
#include "services/rest/authentic_time/authentic_time_service.h"

#include <cstdint>

namespace authentic_time_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::authentic_time::TimeObject;

// The base is constructed before m_Current and m_Authentication, so the callback, which captures
// this, must not run until these members exist and their elements are declared in the body.
AuthenticTimeService::AuthenticTimeService(const StringView& name, const StringView& configurationPath)
    : SampledService("AT", "AuthenticTime Signal to TeKa", "AuthenticTime", name, configurationPath,
                     [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;
    // "available" and "quality" of both records come from signal 639: 255 is Init, 0..254 the quality.
    const mapping::ValueType<u8, u8, u8, u8, u8, u8> k639{0, 1, 255, 255, 0, 254};
    auto& m = m_Mapping;
    // Both pointers are still null here, so nothing in this body may dereference them.
    m.Element(m_Current, "TimeObject", mapping::Type{"CurrentAuthenticTime"});
    m.Element(m_Authentication, "TimeObject", mapping::Type{"AuthenticationTime"});
    // The last argument is the sampling period in milliseconds.
    m.Pdu(68, "SOK_UdTuPdu_TMbase_AT_Current", 1000);
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.ValType<u8>(68, 639, m_Current,        {"available", "quality"}, k639, &TimeObject::SetQuality, &TimeObject::SetAvailable);
    // Signal 639 is bound a second time because both records share one quality: a raw 17 gives
    // quality 17 and PhysicalValue on both, a raw 255 gives Init on both.
    m.ValType<u8>(68, 639, m_Authentication, {"available", "quality"}, k639, &TimeObject::SetQuality, &TimeObject::SetAvailable);
    m.Plain<u8>  (68, 640, m_Current,        {"day"},                  &TimeObject::SetDay);
    m.Plain<u8>  (68, 641, m_Current,        {"hour"},                 &TimeObject::SetHour);
    m.Plain<u8>  (68, 642, m_Current,        {"minute"},               &TimeObject::SetMinute);
    m.Plain<u8>  (68, 643, m_Current,        {"month"},                &TimeObject::SetMonth);
    m.Plain<u8>  (68, 644, m_Current,        {"second"},               &TimeObject::SetSecond);
    m.Plain<u32> (68, 631, m_Current,        {"unixDate"},             &TimeObject::SetUnixDate);
    // A year needs 16 bits; cut to 8 bits, 2024 would become 232.
    m.Plain<u16> (68, 633, m_Current,        {"year"},                 &TimeObject::SetYear);
    // Apart from 639, the authentication record has its own signals, so a row copied from above
    // needs both a new signal and a new element.
    m.Plain<u8>  (68, 634, m_Authentication, {"day"},                  &TimeObject::SetDay);
    m.Plain<u8>  (68, 635, m_Authentication, {"hour"},                 &TimeObject::SetHour);
    m.Plain<u8>  (68, 636, m_Authentication, {"minute"},               &TimeObject::SetMinute);
    m.Plain<u8>  (68, 637, m_Authentication, {"month"},                &TimeObject::SetMonth);
    m.Plain<u8>  (68, 638, m_Authentication, {"second"},               &TimeObject::SetSecond);
    m.Plain<u32> (68, 630, m_Authentication, {"unixDate"},             &TimeObject::SetUnixDate);
    m.Plain<u16> (68, 632, m_Authentication, {"year"},                 &TimeObject::SetYear);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetAuthenticTime(), "0.1.0");
}

// The body runs before the members are destroyed, so the service is withdrawn while both elements
// still exist.
AuthenticTimeService::~AuthenticTimeService() { Withdraw(__PRETTY_FUNCTION__); }

// The timeout flag is passed on unchanged; on a timeout the properties listed in the rows are
// removed.
void AuthenticTimeService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void AuthenticTimeService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace authentic_time_s2t_service
