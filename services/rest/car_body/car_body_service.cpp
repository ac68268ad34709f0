/*
 * Describes how the signals of eight PDUs become properties of four doors and one hatches element.
 * The constructor builds the conversions, registers elements and PDUs, adds the rows that join a
 * signal to a setter, and offers the service once the table is complete. OnPduReceived then only
 * forwards to m_Mapping, and initObjects lets it create the registered elements. The destructor
 * withdraws the service before the element pointers go.
 */
#include "services/rest/car_body/car_body_service.h"

#include <cstdint>

namespace car_body_s2t_service {

namespace mapping = teka::server::mapping;
using teka::server::car_body::DoorObject;
using teka::server::car_body::HatchesAndTrapObject;

// The base is constructed before the door pointers, so the callback may run only after the body
// has registered them.
CarBodyService::CarBodyService(const StringView& name, const StringView& configPath)
    : DirectService("CB", "CarBody Signal to TeKa", "CarBody", name, configPath, [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using Door = DoorObject;
    using Hatch = HatchesAndTrapObject;
    // Window opening in percent: raw 0..200 in steps of 0.5; a raw value above 200 is passed on
    // unscaled and refused by the element.
    const mapping::Scale<u8, double, u8, u8> kWindow{0, 0.5, 0, 200};
    // The sliding roof: 0..100 percent, 126 Init (also the error code), other raw values logical.
    const mapping::ValueType<u8, u8, u8, u8, u8, u8> kRoofType{0, 1, 126, 126, 0, 100};
    // Factor 1 leaves the number as it is: raw 40 gives 40 percent. Raw 126 stays 126, which the
    // element's limit of 100 refuses.
    const mapping::Scale<u8, u8, u8, u8> kRoofWidth{0, 1, 0, 100};
    // Has entries for raw 0 and 1 only; both roof positions use it.
    const teka::server::detail::ValueMap kRoofPosition{{0, "tiltingPosition"}, {1, "slidingPosition"}};
    auto& m = m_Mapping;
    // The doors share one class name, so the type text is what tells them apart.
    m.Element(m_DriverDoor, "DoorObject", mapping::Type{"DriverDoor"});
    m.Element(m_CoDriverDoor, "DoorObject", mapping::Type{"CoDriverDoor"});
    m.Element(m_RearDriverDoor, "DoorObject", mapping::Type{"RearDriverDoor"});
    m.Element(m_RearCoDriverDoor, "DoorObject", mapping::Type{"RearCoDriverDoor"});
    m.Element(m_HatchesAndTrap, "HatchesAndTrapObject", mapping::ElementId{1});
    // clang-format off
    m.Pdu(89, "UdTuPdu_ZVAD_1");
    // Each door has its own window PDU, while PDU 89 above carries the contacts of all four.
    m.Pdu(10, "TSG_FT_01");
    m.Pdu(9,  "TSG_BT_01");
    m.Pdu(13, "TSG_HFS_01");
    m.Pdu(11, "TSG_HBFS_01");
    m.Pdu(59, "BCM_01");
    m.Pdu(90, "UdTuPdu_ZV_1");
    m.Pdu(8,  "SAD_01");
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8>    (89, 891, m_DriverDoor,       {"isDoorOpened"},             &Door::SetIsDoorOpened);
    // A timeout of PDU 10 removes this and the next two properties; isDoorOpened stays, since PDU
    // 89 feeds it.
    m.Plain<u8>    (10, 79,  m_DriverDoor,       {"isWindowInReceptionRange"}, &Door::SetIsWindowInReceptionRange);
    m.Plain<u8>    (10, 82,  m_DriverDoor,       {"isWindowNormed"},           &Door::SetIsWindowNormed);
    // Raw 75 becomes 37.5 percent, which is why the scale yields a double.
    m.Scaled<u8>   (10, 78,  m_DriverDoor,       {"windowOpeningWidth"},       kWindow, &Door::SetWindowOpeningWidth);
    // The contact signals do not count up in the order of the doors: 891, 890, 893, 892.
    m.Plain<u8>    (89, 890, m_CoDriverDoor,     {"isDoorOpened"},             &Door::SetIsDoorOpened);
    m.Plain<u8>    (9,  56,  m_CoDriverDoor,     {"isWindowInReceptionRange"}, &Door::SetIsWindowInReceptionRange);
    m.Plain<u8>    (9,  59,  m_CoDriverDoor,     {"isWindowNormed"},           &Door::SetIsWindowNormed);
    m.Scaled<u8>   (9,  55,  m_CoDriverDoor,     {"windowOpeningWidth"},       kWindow, &Door::SetWindowOpeningWidth);
    m.Plain<u8>    (89, 893, m_RearDriverDoor,   {"isDoorOpened"},             &Door::SetIsDoorOpened);
    m.Plain<u8>    (13, 110, m_RearDriverDoor,   {"isWindowInReceptionRange"}, &Door::SetIsWindowInReceptionRange);
    m.Plain<u8>    (13, 113, m_RearDriverDoor,   {"isWindowNormed"},           &Door::SetIsWindowNormed);
    m.Scaled<u8>   (13, 109, m_RearDriverDoor,   {"windowOpeningWidth"},       kWindow, &Door::SetWindowOpeningWidth);
    m.Plain<u8>    (89, 892, m_RearCoDriverDoor, {"isDoorOpened"},             &Door::SetIsDoorOpened);
    m.Plain<u8>    (11, 94,  m_RearCoDriverDoor, {"isWindowInReceptionRange"}, &Door::SetIsWindowInReceptionRange);
    m.Plain<u8>    (11, 97,  m_RearCoDriverDoor, {"isWindowNormed"},           &Door::SetIsWindowNormed);
    m.Scaled<u8>   (11, 93,  m_RearCoDriverDoor, {"windowOpeningWidth"},       kWindow, &Door::SetWindowOpeningWidth);
    m.Plain<u8>    (59, 574, m_HatchesAndTrap,   {"isFrontLidContactOpened"},  &Hatch::SetIsFrontLidContactOpened);
    m.Plain<u8>    (90, 894, m_HatchesAndTrap,   {"isRearLidOpened"},          &Hatch::SetIsRearLidOpened);
    // Signal 35 feeds three properties through this row and the next. Raw 40 gives "PhysicalValue"
    // and a width of 40; raw 127 lies outside 0 to 100 and is not 126, so it gives "LogicalValue".
    m.ValType<u8>  (8,  35,  m_HatchesAndTrap,   {"slidingRoofOpeningNormingState", "slidingRoofOpeningValueType"}, kRoofType,
                    &Hatch::SetSlidingRoofOpeningNormingState, &Hatch::SetSlidingRoofOpeningValueType);
    m.ScaledInt<u8>(8,  35,  m_HatchesAndTrap,   {"slidingRoofOpeningWidth"},  kRoofWidth, &Hatch::SetSlidingRoofOpeningWidth);
    m.Mapped<u8>   (8,  36,  m_HatchesAndTrap,   {"slidingRoofPosition"},      &Hatch::SetSlidingRoofPosition, kRoofPosition);
    m.Mapped<u8>   (8,  37,  m_HatchesAndTrap,   {"thirdSlidingRoofPosition"}, &Hatch::SetThirdSlidingRoofPosition, kRoofPosition);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetCarBody(), "0.3.0");
}

// Stands in this destructor because the rows refer to pointers that are destroyed right after its
// body.
CarBodyService::~CarBodyService() { Withdraw(__PRETTY_FUNCTION__); }

void CarBodyService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

// Reached through the callback given to the base; until then the element pointers are null.
void CarBodyService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace car_body_s2t_service
