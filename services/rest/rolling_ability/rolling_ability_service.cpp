/*
 * Connects the signals of PDU 86 with five REST elements and carries client writes of the two
 * switches back to the bus. The constructor fills the mapping tables and only then offers the
 * server; the first reception creates the elements through initObjects, and periodic passes then
 * copy the signals into them. In the other direction a POST reaches one of two post-update
 * callbacks, which both end in WriteSwitch with their own transmit signal. Passes and WriteSwitch
 * take the same stack mutex. The destructor withdraws the service before its elements go away.
 */
#include "services/rest/rolling_ability/rolling_ability_service.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"

namespace rolling_ability_s2t_service {

namespace mapping = teka::server::mapping;
namespace ra = teka::server::rolling_ability;

// The lambda captures `this` before the element members are constructed. That works because the
// base only hands it on to be kept; it runs with the first reception.
RollingAbilityService::RollingAbilityService(const StringView& name, const StringView& confPath)
    : SampledService("RA", "RollingAbility Signal to TeKa", "RollingAbility", name, confPath,
                     [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Note = ra::NotificationObject;
    using Switch = ra::SwitchControlObject;
    // Applied to both switches, so they offer the same choices. The three texts have to stay in
    // step with switchState below and with the comparisons in WriteSwitch.
    const auto configure = [](Switch& created) {
        created.SetSwitchValueConfiguration(std::vector<std::string>{"active", "notActive", "notInUse"});
    };
    // The switches are served from their creation on and stay when PDU 86 times out.
    const mapping::Presence kStays = mapping::Presence::kFromCreation;
    // Elements and the PDU come before the rows, because a row refers to entries already in the
    // table: ElementAt and Link throw std::logic_error for an unknown element or PDU.
    auto& m = m_Mapping;
    m.Element(m_LeavingWarning, "NotificationObject", mapping::Type{"vehicleLeavingWarning"});
    m.Element(m_RollingModeWarning, "NotificationObject", mapping::Type{"warningRollingAbilityMode"});
    m.Element<Switch>(m_ConfirmationSwitch, "SwitchControlObject", mapping::Name{"confirmationPopupSwitch"}, kStays,
                      configure);
    m.Element<Switch>(m_RollingAbilitySwitch, "SwitchControlObject", mapping::Name{"rollingAbilitySwitch"}, kStays,
                      configure);
    m.Element(m_View, "ViewObject", mapping::Name{"nGearEngaged"});
    // The one sampled PDU. All six rows belong to it, so a single pass reads them under one hold
    // of the stack mutex.
    m.Pdu(86, "UdTuPdu_VLK_1", 200);
    const teka::server::detail::ValueMap switchState{{0, "active"}, {1, "notActive"}, {2, "notInUse"}};
    const teka::server::detail::ValueMap restriction{{0, "noReason"}, {1, "temporaryNotAvailable"}};
    const teka::server::detail::ValueMap content{
        {0, "initOrNoRequest"}, {1, "requestedRequirementsMissing"}, {2, "requestedRequirementsFulfilled"}};
    // clang-format off
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8> (86, 881, m_LeavingWarning,       {"value"},             &Note::SetValue);
    m.Plain<u8> (86, 879, m_RollingModeWarning,   {"value"},             &Note::SetValue);
    // The property names must match what the setter writes, since the timeout removes properties
    // by these names; a name that differs would leave an old value standing.
    m.Mapped<u8>(86, 880, m_ConfirmationSwitch,   {"realSwitchValue"},   &Switch::SetRealSwitchValue, switchState);
    // Second row for the same switch. Both rows share the element's one transaction in a pass, so
    // a changed state and a changed reason are committed together.
    m.Mapped<u8>(86, 883, m_ConfirmationSwitch,   {"restrictionReason"}, &Switch::SetRestrictionReason, restriction);
    m.Mapped<u8>(86, 882, m_RollingAbilitySwitch, {"realSwitchValue"},   &Switch::SetRealSwitchValue, switchState);
    m.Mapped<u8>(86, 878, m_View,                 {"content"},           &ra::ViewObject::SetContent, content);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetRollingAbility(), "0.2.2");
}

// Withdrawal belongs here and not in the base destructor: the element members of this class are
// destroyed before the base is, and a pass still running would use them.
RollingAbilityService::~RollingAbilityService() { Withdraw(__PRETTY_FUNCTION__); }

void RollingAbilityService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

void RollingAbilityService::initObjects() {
    // The callbacks are set in the function handed over here because it runs after the creation of
    // the elements; before that both switch pointers are null.
    m_Mapping.CreateElements(__PRETTY_FUNCTION__, [this] {
        if (m_ConfirmationSwitch) {
            // Captures `this` unguarded. The destructor's Withdraw stops the server and waits for
            // requests in flight, so no callback outlives the service.
            m_ConfirmationSwitch->SetPostUpdateCallback(teka::BaseXObject::CheckedPostUpdateCallback(
                [this](std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply) {
                    SwitchControlsObject0CallbackPostUpdate(std::move(element), reply);
                }));
        }
        if (m_RollingAbilitySwitch) {
            m_RollingAbilitySwitch->SetPostUpdateCallback(teka::BaseXObject::CheckedPostUpdateCallback(
                [this](std::shared_ptr<teka::BaseXObject> element, teka::ServerReply& reply) {
                    SwitchControlsObject1CallbackPostUpdate(std::move(element), reply);
                }));
        }
    });
}

void RollingAbilityService::SwitchControlsObject0CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element,
                                                                    teka::ServerReply& reply) {
    // Signal 32 transmits the confirmation switch, whose reported state comes back as signal 880.
    WriteSwitch("SwitchControlsObject0CallbackPostUpdate", 32, element, reply);
}

void RollingAbilityService::SwitchControlsObject1CallbackPostUpdate(std::shared_ptr<teka::BaseXObject> element,
                                                                    teka::ServerReply& reply) {
    // Signal 33 transmits the rolling ability switch, whose reported state comes back as signal
    // 882.
    WriteSwitch("SwitchControlsObject1CallbackPostUpdate", 33, element, reply);
}

// Runs on a library thread after the update was applied; an error reply makes the library undo
// the update, so the client hears OK only when the signal was written.
void RollingAbilityService::WriteSwitch(const char* handler, std::uint16_t signalId,
                                        const std::shared_ptr<teka::BaseXObject>& element, teka::ServerReply& reply) {
    if (!element) return;
    // An update without switchValue yields an empty text, which matches no state and so ends in
    // the 400 branch.
    const std::string value = element->HasField("switchValue")
                                  ? element->GetFieldValue<ara::rest::ogm::String>("switchValue")
                                  : std::string();
    m_Logger.LogDebug() << "prop_val:" << value;
    // The inverse of switchState in the constructor. A POST of "notActive" to the confirmation
    // switch gives raw 1 on signal 32, and a received 1 on signal 880 reads "notActive" again.
    // Change both places together.
    std::uint8_t raw = 0;
    if (value == "active") {
        raw = 0;
    } else if (value == "notActive") {
        raw = 1;
    } else if (value == "notInUse") {
        raw = 2;
    } else {
        m_Logger.LogDebug() << "TeKa: Could not map unknown value to signal";
        reply.SendError("Bad Request: value not in allowed range", 400);
        return;
    }
    // Taken only after the text was converted, so a rejected value never waits for the stack. It
    // is held to the end of the function, including Notify.
    asr::StackLock const lock;
    // Any result other than zero counts as not written. The return below then skips Notify, so it
    // is not called for a value about to be undone.
    if (Com_SendSignal(signalId, &raw) != 0U) {
        m_Logger.LogWarn() << "Warning in" << handler
                           << ": COM_SERVICE_NOT_AVAILABLE Com is disabled, no valid value passed over for signal: "
                           << signalId;
        reply.SendError("Service Unavailable: signal not written", 503);
        return;
    }
    m_Server->Notify(element, 0);
    m_Logger.LogVerbose() << "Sent signal: " << raw;
}

}  // namespace rolling_ability_s2t_service
