/*
 * Turns the signals of one PDU into properties of REST elements by means of a table instead of
 * code per signal. The constructor fills m_Mapping with the elements, the PDU and one row per
 * signal and target element, and offers the service once the table is complete. From then on the
 * other methods only pass control to that table: initObjects has it create the elements, and
 * OnPduReceived has it write or remove their properties. The element pointers are the shared
 * state: the rows are set up while these are still null, and the elements are created later.
 */
#include "services/rest/driving_range/driving_range_service.h"

#include <cstdint>

namespace driving_range_s2t_service {

namespace mapping = teka::server::mapping;
namespace dr = teka::server::driving_range;
using teka::server::detail::ValueMap;

// The base gets the lambda before m_Mapping's rows and this class's pointer members exist. It must
// therefore not be run until the rows are in place, or there would be no elements to create.
DrivingRangeService::DrivingRangeService(const StringView& name, const StringView& configurationPath)
    : DirectService("DR", "DrivingRange Signal to TeKa", "DrivingRange", name, configurationPath,
                    [this] { initObjects(); }) {
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using Note = dr::NotificationObject;
    using Cons = dr::RangeCalcConsumptionObject;
    using Range = dr::RangeObject;
    using Status = dr::StatusObject;
    // Consumptions: raw 0..2044 in steps of 0.1, 2047 Init (also the error code).
    const mapping::ValueType<u8, double, u16, u16, u8, u16> kConsumption{0, 0.1, 2047, 2047, 0, 2044};
    // Ranges: raw 0..2044 as they are, 2045 the one logical value, 2046 Init, 2047 Error.
    const mapping::ValueType<u8, u8, u16, u16, u8, u16> kRange{0, 1, 2046, 2047, 0, 2044};
    // The three properties fed by one raw range value. Raw 350 is within 0..2044 and has step 1,
    // so it belongs in physicalValue as 350; raw 2045 belongs in logicalValue.
    const mapping::Properties kRangeValue{"valueType", "physicalValue", "logicalValue"};
    // The keys are raw signal values, so raw 1 gives "kWhPer100km". The texts must match the
    // element's allowed units exactly, as the shared text check throws std::domain_error for
    // others.
    const ValueMap consumptionUnit{{0, "literPer100km"}, {1, "kWhPer100km"}, {2, "kgPer100km"}};
    // Codes 0, 4 and 5 are published as texts like the rest; raw 0 gives "notInstalled" rather
    // than a missing property.
    const ValueMap engineType{{0, "notInstalled"}, {1, "petrol"},  {2, "gas"},
                              {3, "electric"},     {4, "unknown"}, {5, "notSupported"}};
    // The unit only labels the number. kRange has the fixed step 1 for both units, so raw 300
    // stays 300 whether this signal says "km" or "mi".
    const ValueMap distanceUnit{{0, "km"}, {1, "mi"}};
    auto& m = m_Mapping;
    // clang-format off
    m.Element(m_PrimaryRangeLowNotificationEarlyWarning, "NotificationObject",         mapping::Type{"PrimaryRangeLowNotification_earlyWarning"});
    // The type text tells apart elements of the same class. It is the published name and need not
    // equal the member's name: here it has an underscore that the member lacks.
    m.Element(m_PrimaryRangeLowNotificationLateWarning,  "NotificationObject",         mapping::Type{"PrimaryRangeLowNotification_lateWarning"});
    m.Element(m_PrimaryRangeCurrentConsumption,          "RangeCalcConsumptionObject", mapping::Type{"PrimaryRangeCurrentConsumption"});
    m.Element(m_SecondaryRangeCurrentConsumption,        "RangeCalcConsumptionObject", mapping::Type{"SecondaryRangeCurrentConsumption"});
    // The class name given as text has to agree with the pointer's element type; the eight range
    // members are all RangeObject.
    m.Element(m_PrimaryRange,                            "RangeObject",                mapping::Type{"PrimaryRange"});
    m.Element(m_SecondaryRange,                          "RangeObject",                mapping::Type{"SecondaryRange"});
    m.Element(m_TotalRange,                              "RangeObject",                mapping::Type{"TotalRange"});
    m.Element(m_PrimaryStaticRange,                      "RangeObject",                mapping::Type{"PrimaryStaticRange"});
    m.Element(m_PrimaryRouteBasedRange,                  "RangeObject",                mapping::Type{"PrimaryRouteBasedRange"});
    m.Element(m_PrimaryRouteBasedLeftoverRange,          "RangeObject",                mapping::Type{"PrimaryRouteBasedLeftoverRange"});
    m.Element(m_PrimaryRouteBasedTotalRange,             "RangeObject",                mapping::Type{"PrimaryRouteBasedTotalRange"});
    m.Element(m_PrimaryMaxRange,                         "RangeObject",                mapping::Type{"PrimaryMaxRange"});
    m.Element(m_RouteBasedRangeStatus,                   "StatusObject",               mapping::Type{"RouteBasedRangeStatus"});
    // The signal rows below all carry this PDU's id, so a single reception or timeout concerns
    // every element of the table.
    m.Pdu(85, "UdTuPdu_RWB_1");
    // PDU, signal, element, the properties written (and removed by the PDU's timeout), conversion;
    // the template argument is the Com type of the row's cache.
    m.Plain<u8>   (85, 877, m_PrimaryRangeLowNotificationEarlyWarning, {"value"},                      &Note::SetValue);
    m.Plain<u8>   (85, 842, m_PrimaryRangeLowNotificationLateWarning,  {"value"},                      &Note::SetValue);
    // Raw 75 becomes 7.5 by the step of 0.1. The cache is u16 because raw values reach 2047,
    // beyond the 255 of a u8. The value setter comes before the value type setter here, the
    // reverse of the Values rows.
    m.ValType<u16>(85, 724, m_PrimaryRangeCurrentConsumption,          {"valueType", "physicalValue"}, kConsumption, &Cons::SetPhysicalValue, &Cons::SetValueType);
    // The unit arrives in a signal of its own, so it has its own row and the value row above
    // leaves it alone.
    m.Mapped<u8>  (85, 840, m_PrimaryRangeCurrentConsumption,          {"unit"},                       &Cons::SetUnit, consumptionUnit);
    m.ValType<u16>(85, 730, m_SecondaryRangeCurrentConsumption,        {"valueType", "physicalValue"}, kConsumption, &Cons::SetPhysicalValue, &Cons::SetValueType);
    m.Mapped<u8>  (85, 843, m_SecondaryRangeCurrentConsumption,        {"unit"},                       &Cons::SetUnit, consumptionUnit);
    // Of the eight ranges, only the primary one gets an engine type from this table.
    m.Mapped<u8>  (85, 856, m_PrimaryRange,                            {"engineType"},                 &Range::SetEngineType, engineType);
    m.Values<u16> (85, 729, m_PrimaryRange,                            kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    // Signal 876 gives the unit for all eight ranges. A row names one element, so the signal is
    // repeated for each; a new range needs its own unit row besides its value row.
    m.Mapped<u8>  (85, 876, m_PrimaryRange,                            {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_SecondaryRange,                          {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_TotalRange,                              {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_PrimaryStaticRange,                      {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_PrimaryRouteBasedRange,                  {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_PrimaryRouteBasedLeftoverRange,          {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_PrimaryRouteBasedTotalRange,             {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Mapped<u8>  (85, 876, m_PrimaryMaxRange,                         {"unit"},                       &Range::SetUnit, distanceUnit);
    m.Values<u16> (85, 731, m_SecondaryRange,                          kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 722, m_TotalRange,                              kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 728, m_PrimaryStaticRange,                      kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 725, m_PrimaryRouteBasedRange,                  kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 727, m_PrimaryRouteBasedLeftoverRange,          kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 726, m_PrimaryRouteBasedTotalRange,             kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    m.Values<u16> (85, 723, m_PrimaryMaxRange,                         kRangeValue,                    kRange, &Range::SetValueType, &Range::SetPhysicalValue, &Range::SetLogicalValue);
    // The setter takes a bool; a u8 converted to bool is false for 0 and true for any other value.
    m.Plain<u8>   (85, 841, m_RouteBasedRangeStatus,                   {"isActive"},                   &Status::SetIsActive);
    // clang-format on

    Offer(__PRETTY_FUNCTION__, *m_Server->GetDrivingRange(), "0.3.0");
}

// Withdrawing in the destructor's body comes before the element pointers and the base are
// destroyed, so the service is withdrawn while this object still holds its elements.
DrivingRangeService::~DrivingRangeService() { Withdraw(__PRETTY_FUNCTION__); }

// Receptions and timeouts share this entry, and the flag tells them apart. A timeout of PDU 85
// takes away properties named in the signal rows, such as "unit"; "type" is in none of those rows.
void DrivingRangeService::OnPduReceived(PduIdType id, ara::stdtypes::Boolean timeout) {
    m_Mapping.OnPduReceived(id, timeout, __PRETTY_FUNCTION__);
}

// Fills the element pointers named in the Element rows; until it has run, a reception finds no
// elements to update.
void DrivingRangeService::initObjects() { m_Mapping.CreateElements(__PRETTY_FUNCTION__); }

}  // namespace driving_range_s2t_service
