// The SetTest service as a construction function would build it, for the tests, the fuzz target
// and the benchmark: status from receive signal 241 (PDU 36); offset key 1 into transmit signals
// 23 and 24 and key 0 into 32; dst key 1 into 25..31 (Tx I-PDU 4, as a time-zone change would
// be); response key 1 into the character arrays 62 and 63 (Tx I-PDU 11); selection by enumeration
// key 2 into 32.
#ifndef TSRO_TESTS_GATEWAY_SETTEST_SERVICE_H
#define TSRO_TESTS_GATEWAY_SETTEST_SERVICE_H

#include <memory>

#include "gateway/mapping_table.h"
#include "tests/interfaces/settest/settest_skeleton.h"

namespace settest_service {

inline constexpr const char* kInstance = tsro_test::settest::SetTest::instance_id;

using Skel = tsro_test::settest::skeleton::SetTestSkeleton;
using Status = tsro_test::settest::datatypes::DT_status_struct;
using Offset = tsro_test::settest::datatypes::DT_offset_struct;
using Dst = tsro_test::settest::datatypes::DT_dst_struct;
using Rsp = tsro_test::settest::datatypes::DT_response_struct;
using Sel = tsro_test::settest::datatypes::DT_selection_struct;
using Kind = tsro_test::settest::datatypes::DT_SetTest_selection_kind;

// clang-format off
// The writers of a dst record (key 1).
inline gateway::mapping::TxRecord<Dst> DstWriters() {
    using namespace gateway::mapping;
    return {TxSignal<&Dst::year,   unsigned short, 25, 4095>(),
            TxSignal<&Dst::month,  unsigned char,  26, 15>(),
            TxSignal<&Dst::day,    unsigned char,  27, 0>(),
            TxSignal<&Dst::hour,   unsigned char,  28, 31>(),
            TxSignal<&Dst::minute, unsigned char,  29, 63>(),
            TxSignal<&Dst::second, unsigned char,  30, 63>(),
            TxScaled<&Dst::byMinutes, unsigned char, 31, signed char>(1, -60, -60, 60, 127)};
}

inline std::shared_ptr<SomeIpService<Skel>> Make() {
    using namespace gateway::mapping;
    return MakeService<Skel>(kInstance, {
        Field<&Skel::status>{
            Record<Status>{Const<&Status::elementId>(1), Signal<&Status::value, unsigned char, 241>()},
        },
        SetOnlyField<&Skel::offset, &Offset::elementId>()
            .Key(1, {TxSignal<&Offset::sequenceNr, unsigned int,  23, 0>(),
                     TxSignal<&Offset::bySeconds,  unsigned int,  24, 0>()})
            .Key(0, {TxSignal<&Offset::sequenceNr, unsigned char, 32, 0>()}),
        SetOnlyField<&Skel::dst, &Dst::elementId>().Key(1, DstWriters()),
        SetOnlyField<&Skel::response, &Rsp::elementId>()
            .Key(1, {TxString<&Rsp::challenge,     62, 44>(),
                     TxString<&Rsp::authenticTime, 63, 20>()}),
        SetOnlyField<&Skel::selection, &Sel::kind>()
            .Key(static_cast<Kind>(2), {TxSignal<&Sel::level, unsigned char, 32, 0>()}),
    });
}
// clang-format on

}  // namespace settest_service

#endif  // TSRO_TESTS_GATEWAY_SETTEST_SERVICE_H
