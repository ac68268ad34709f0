// RollingAbility: PDU 86's six signals in three fields; switchControls records carry a constant
// list of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "interfaces/rollingability/rollingability_skeleton.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/someip_services.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using Bytes_t = std::vector<std::uint8_t>;
namespace ra = nkt::services::rollingability::datatypes;

// The parameters are in signal order. 878 feeds views, 881 and 879 the two notifications, and 880,
// 882 and 883 the switchControls records.
Bytes_t Vlk(std::uint32_t s878, std::uint32_t s879, std::uint32_t s880, std::uint32_t s881, std::uint32_t s882,
            std::uint32_t s883) {
    return PduOf(5, {{878, s878}, {879, s879}, {880, s880}, {881, s881}, {882, s882}, {883, s883}});
}

// Separates the three fields by changing their signals in turn, then checks that they leave and
// return together with PDU 86.
TEST_F(ServiceTest, RollingAbilityPublishesThreeFieldsOfOnePdu) {
    auto sut = someip_services::MakeRollingAbility();
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{86, kNoRxPduId}));
    rk::com::transport::In_process_client client(nkt::services::rollingability::RollingAbility::service_id,
                                                 nkt::services::rollingability::RollingAbility::instance_id);
    auto notes = client.subscribe(0);
    auto switches = client.subscribe(1);
    auto views = client.subscribe(2);
    const Bytes_t empty{0, 0, 0, 0};
    for (auto* e : {&notes, &switches, &views}) EXPECT_EQ((*e)->next(2s), empty);

    const auto first = Vlk(4, 7, 2, 200, 0, 1);
    Receive(sut, 86, first);
    // The first record carries 200 (0xC8) from signal 881 and the second 7 from 879, so the record
    // order is the reverse of the signal order.
    EXPECT_EQ(notes->next(2s), (Bytes_t{0, 0,    0, 0x20, 0, 0,    0,    0x0C, 0x20, 0, 0, 0, 0,    1, 0x20, 1, 0, 0,
                                        0, 0xC8, 0, 0,    0, 0x0C, 0x20, 0,    0,    0, 0, 2, 0x20, 1, 0,    0, 0, 7}));
    // The constant list has a 2-byte tag, a length of 12 counted in bytes, and the three 4-byte
    // entries 0, 1 and 2: 18 bytes in all.
    const Bytes_t config{0x70, 2, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2};
    // The first record takes 6 bytes for its id, 18 for the list and 6 for each of two more
    // members, 36 (0x24). The second lacks tag 4 and has 30 (0x1E). With both length fields the
    // array is 40 + 34 = 74 (0x4A).
    Bytes_t sw{0, 0, 0, 0x4A, 0, 0, 0, 0x24, 0x20, 0, 0, 0, 0, 0};
    sw.insert(sw.end(), config.begin(), config.end());
    // Tag 3 is 2 from signal 880 and tag 4 is 1 from 883. The second record then begins, and its
    // tag 3 comes from 882.
    sw.insert(sw.end(), {0x20, 3, 0, 0, 0, 2, 0x20, 4, 0, 0, 0, 1, 0, 0, 0, 0x1E, 0x20, 0, 0, 0, 0, 1});
    sw.insert(sw.end(), config.begin(), config.end());
    sw.insert(sw.end(), {0x20, 3, 0, 0, 0, 0});
    EXPECT_EQ(switches->next(2s), sw) << "switchValue never set; restrictionReason only in the first record";
    EXPECT_EQ(views->next(2s), (Bytes_t{0, 0, 0, 0x10, 0, 0, 0, 0x0C, 0x20, 0, 0, 0, 0, 0, 0x20, 1, 0, 0, 0, 4}));

    // Only 878 changes: views alone.
    Receive(sut, 86, Vlk(200, 7, 2, 200, 0, 1));
    EXPECT_EQ(static_cast<std::uint32_t>(*ValueOf(sut->Skeleton().views)[0].content), 200u);
    EXPECT_TRUE(views->next(2s).has_value());
    EXPECT_FALSE(notes->next(200ms).has_value());
    // The wait on notes has already covered the time an unwanted event would need.
    EXPECT_FALSE(switches->next(0ms).has_value());
    // The bits of 882 and 883 reach their records; 881 at 255.
    Receive(sut, 86, Vlk(200, 7, 2, 255, 1, 0));
    const auto s = ValueOf(sut->Skeleton().switchControls);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(static_cast<std::uint32_t>(*s[0].restrictionReason), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(*s[1].realSwitchValue), 1u);
    using Config = ra::DT_RollingAbility_switchControls_switchValueConfiguration;
    // The list comes from no signal, so both records must still hold 0, 1, 2 after the changes
    // above.
    for (const auto& r : s)
        EXPECT_EQ(*r.switchValueConfiguration, (std::vector<Config>{Config{0}, Config{1}, Config{2}}));
    EXPECT_EQ(*ValueOf(sut->Skeleton().notifications)[0].value, 255u);
    // Both events are taken off their queues here, so the next value read after the timeout is the
    // empty array.
    for (auto* e : {&notes, &switches}) EXPECT_TRUE((*e)->next(2s).has_value());

    sut->OnPduReceived(86, true);
    for (auto* e : {&notes, &switches, &views}) EXPECT_EQ((*e)->next(2s), empty);
    Receive(sut, 86, Vlk(200, 7, 2, 255, 1, 0));
    for (auto* e : {&notes, &switches, &views}) {
        EXPECT_TRUE((*e)->next(2s).has_value()) << "the same payload after a timeout publishes all three";
    }
}

// Checks the record layout without a service: an empty vector is still written, while an absent
// member takes no bytes at all.
TEST(RollingAbilityRecords, AVectorMemberCountsBytesAndAnEmptyOneKeepsItsTag) {
    ra::DT_switchControls_struct r;
    r.switchValueConfiguration = std::vector<ra::DT_RollingAbility_switchControls_switchValueConfiguration>{};
    // The empty list leaves its 2-byte tag and a 4-byte length of 0, so the record length is 6 and
    // the array length 10.
    EXPECT_EQ(Bytes(std::vector{r}), (Bytes_t{0, 0, 0, 0x0A, 0, 0, 0, 6, 0x70, 2, 0, 0, 0, 0}));
    // A record without members still counts: its length field of 0 takes 4 bytes, so the array
    // length is 4 and not 0.
    EXPECT_EQ(Bytes(std::vector{ra::DT_switchControls_struct{}}), (Bytes_t{0, 0, 0, 4, 0, 0, 0, 0}));
}

}  // namespace
