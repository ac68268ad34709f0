/*
 * Declares, as a table built in the constructor, how four signals of one PDU feed two driving
 * modes and two notifications. The constructor registers the elements, the PDU and the rows before
 * it offers the service; later receptions and timeouts go straight to the mapping, which calls
 * back into initObjects to create the elements.
 */
#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"

#include <cstdint>

namespace driving_profile_selection_s2t_service {

namespace lifecycle = teka::server::lifecycle;
namespace mapping = teka::server::mapping;
namespace dps = teka::server::driving_profile_selection;
using teka::server::detail::MapOf;

// The base class gets this callback before the element pointers are constructed, so it may only
// store it at that point.
DrivingProfileSelectionService::DrivingProfileSelectionService(const StringView& name, const StringView& confPath)
    : SampledService("DPS", "DrivingProfileSelection Signal to TeKa", "DrivingProfileSelection", name, confPath,
                     [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Mode = dps::DrivingModeObject;
    using Note = dps::NotificationObject;
    auto& m = m_Mapping;
    // The four pointers are still null here and stay so until initObjects runs.
    m.Element(m_CurrentMode, "DrivingModeObject", mapping::Type{"CurrentDrivingProfile"});
    m.Element(m_LiveTipMode, "DrivingModeObject", mapping::Type{"TargetProfileLiveTip"});
    m.Element(m_Primary, "NotificationObject", mapping::Type{"PrimaryNotifications"});
    m.Element(m_Secondary, "NotificationObject", mapping::Type{"SecondaryNotifications"});
    m.Pdu(70, "UdTuPdu_FPA_1", 1000);
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Mapped<u8>(70, 660, m_CurrentMode, {"value"}, &Mode::SetValue, MapOf(dps::kModes));
    m.Mapped<u8>(70, 663, m_LiveTipMode, {"value"}, &Mode::SetValue, MapOf(dps::kModes));
    // Notification numbers need no text table: a raw 13 reaches SetValue as a number.
    m.Plain<u8> (70, 661, m_Primary,     {"value"}, &Note::SetValue);
    m.Plain<u8> (70, 662, m_Secondary,   {"value"}, &Note::SetValue);
    // clang-format on

    lifecycle::OfferTekaService(m_Logger, __PRETTY_FUNCTION__, *m_Server, *m_Server->GetDrivingProfileSelection(),
                                "0.3.1", *m_Monitoring, m_Name);
}

// Withdraw runs in the destructor body, while the element pointers and the base class still exist.
DrivingProfileSelectionService::~DrivingProfileSelectionService() { Withdraw(__PRETTY_FUNCTION__); }

void DrivingProfileSelectionService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void DrivingProfileSelectionService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace driving_profile_selection_s2t_service
