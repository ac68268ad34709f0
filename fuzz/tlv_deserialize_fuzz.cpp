// Feeds arbitrary bytes to the TLV field value reader under the system's settings. The first
// byte picks the record type, the rest is the payload. A value that reads back is serialised and
// read again: the second reading must succeed and give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/deserialization.h"
#include "binding/serialization.h"
#include "interfaces/authentictime/authentictime.h"
#include "interfaces/blinkinglight/blinkinglight.h"
#include "interfaces/drivingprofileselection/drivingprofileselection.h"
#include "interfaces/electricdrive/electricdrive.h"
#include "interfaces/environmentalsensordata/environmentalsensordata.h"
#include "interfaces/lanemarkings/lanemarkings.h"
#include "interfaces/rollingability/rollingability.h"
#include "interfaces/routebasedconsumption/routebasedconsumption.h"
#include "interfaces/sideassist/sideassist.h"
#include "interfaces/timemastersynch/timemastersynch.h"
#include "interfaces/topviewsetup/topviewsetup.h"

namespace {

namespace ser = rk::com::someip::serialization;
using W = ser::Structure_tag::Wire_type;

// The length-delimited and wide member kinds, which the interfaces' records do not use.
struct Delimited_record {
    // Text and label share a type, as do numbers and offsets in kind, but their tags give each a
    // different length field, so one record covers several widths.
    ox::com::optional<std::uint32_t> id;
    ox::com::optional<std::string> text;
    ox::com::optional<std::vector<std::uint32_t>> numbers;
    ox::com::optional<std::vector<std::int32_t>> offsets;
    ox::com::optional<double> scale;
    ox::com::optional<std::uint16_t> code;
    ox::com::optional<bool> flag;
    ox::com::optional<std::string> label;

    // The rows are in the order visit uses them, each pairing a wire type with a data ID. IDs 0 to
    // 6 are dense; 0x0FFF for label is the largest a SOME/IP tag's 12-bit ID can hold.
    static ser::Tag_range get_tlv_tags() {
        static const ser::Structure_tag tags[] = {{W::bits32, 0},   {W::length32, 1},    {W::length_configured, 2},
                                                  {W::length16, 3}, {W::bits64, 4},      {W::bits16, 5},
                                                  {W::bits8, 6},    {W::length8, 0x0FFF}};
        // The range is two pointers into the table, which is static so that they stay valid after
        // the return.
        return {std::begin(tags), std::end(tags)};
    }
    // Members are tied to rows by position alone: a row inserted in the middle without a matching
    // call here would shift every later member onto the wrong wire type and ID.
    template <typename V>
    void visit(V& v) const {
        const auto* tag = get_tlv_tags().first;
        v(id, tag[0]);
        v(text, tag[1]);
        v(numbers, tag[2]);
        v(offsets, tag[3]);
        v(scale, tag[4]);
        v(code, tag[5]);
        v(flag, tag[6]);
        v(label, tag[7]);
    }
};

// Returning means the input was refused or survived the round trip; an abort, or an exception that
// none of the handlers catches, ends the run as a finding.
template <typename Record>
void ReadBack(std::span<const std::uint8_t> payload) {
    std::vector<Record> value;
    try {
        value = ser::deserialize_field_value<Record>(payload);
    } catch (const std::exception&) {
        return;  // malformed input is an error, which is all that is asked of it
    }
    std::vector<std::uint8_t> first;
    try {
        // The member's own tag sets the width here: a 300-byte label that came in through a 16-bit
        // length field exceeds the 255 its 8-bit one can state. Only that overflow is accepted;
        // another exception type escapes.
        ser::detail::serialize_array(first, value, ser::kSerialization_properties);
    } catch (const std::overflow_error&) {
        return;  // read through a wider length field than the member's own: cannot be written back
    }
    std::vector<std::uint8_t> second;
    try {
        // Reading and writing share one try, so even an overflow is fatal here: these bytes came
        // from the writer and must fit its own length fields.
        ser::detail::serialize_array(second, ser::deserialize_field_value<Record>(first),
                                     ser::kSerialization_properties);
    } catch (const std::exception&) {
        std::abort();  // the reader refused what the writer wrote
    }
    // The comparison is with the first writing, not with the payload, since an accepted payload
    // may encode the same value differently, for instance with a wider length field.
    if (first != second) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The selector byte must exist; a single byte is enough and gives the reader an empty payload.
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    namespace topview = nkt::services::topviewsetup::datatypes;
    // The modulus must equal the number of branches: byte 33 gives 16 and lands in default, byte
    // 34 wraps to case 0. A new case needs a larger modulus to be reachable, which also changes
    // the record that saved inputs select.
    switch (data[0] % 17U) {
        case 0:
            ReadBack<Delimited_record>(payload);
            break;
        case 1:
            ReadBack<nkt::services::drivingprofileselection::datatypes::DT_drivingModes_struct>(payload);
            break;
        case 2:
            ReadBack<nkt::services::environmentalsensordata::datatypes::DT_sensorData_struct>(payload);
            break;
        case 3:
            ReadBack<nkt::services::authentictime::datatypes::DT_times_struct>(payload);
            break;
        case 4:
            ReadBack<nkt::services::electricdrive::datatypes::DT_electricDrives_struct>(payload);
            break;
        case 5:
            ReadBack<nkt::services::blinkinglight::datatypes::DT_blinkingModes_struct>(payload);
            break;
        case 6:
            ReadBack<nkt::services::sideassist::datatypes::DT_relevantRearRadarObjects_struct>(payload);
            break;
        case 7:
            ReadBack<nkt::services::lanemarkings::datatypes::DT_lines_struct>(payload);
            break;
        case 8:
            ReadBack<nkt::services::timemastersynch::datatypes::DT_time_struct>(payload);
            break;
        case 9:
            ReadBack<nkt::services::timemastersynch::datatypes::DT_atRequest_struct>(payload);
            break;
        case 10:
            ReadBack<nkt::services::timemastersynch::datatypes::DT_nextDstChange_struct>(payload);
            break;
        case 11:  // a list of enumerations inside a record
            ReadBack<nkt::services::rollingability::datatypes::DT_switchControls_struct>(payload);
            break;
        case 12:
            ReadBack<topview::DT_cameraProperties_struct>(payload);
            break;
        case 13:
            ReadBack<topview::DT_cameraConfigurations_struct>(payload);
            break;
        case 14:
            ReadBack<topview::DT_streamConfigurations_struct>(payload);
            break;
        case 15:
            ReadBack<nkt::services::routebasedconsumption::datatypes::DT_consumptionValues_struct>(payload);
            break;
        // Only remainder 16 arrives here, as 0 to 15 have their own cases.
        default:
            ReadBack<nkt::services::routebasedconsumption::datatypes::DT_status_struct>(payload);
            break;
    }
    // Refused payloads also end in 0, so libFuzzer may keep them in the corpus and mutate them
    // further.
    return 0;
}
