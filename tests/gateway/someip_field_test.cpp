// Field structs and field vectors on a fake skeleton field that records every published value,
// with mappers fed by the scripted Com_ReceiveSignal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ara/log/testing.h"
#include "gateway/mapping_table.h"
#include "gateway/someip_field.h"
#include "tests/gateway/scripted_com.h"

namespace {

// Members are optional so that a record can be published with some of them absent. a and b come
// from different PDUs, so the tests can see which reception filled which member.
struct FieldRec {
    ox::com::optional<std::uint32_t> type;
    ox::com::optional<std::uint32_t> a;  // signal 241, PDU 36
    ox::com::optional<std::uint32_t> b;  // signal 12, PDU 2
};

// Each Update appends a copy, so published.size() counts the publications and published.back() is
// the latest value.
struct FakeField {
    using FieldType = std::vector<FieldRec>;
    void Update(const FieldType& value) { published.push_back(value); }
    std::vector<FieldType> published;
};
struct FakeSkeleton {
    FakeField field;
};

using namespace gateway::mapping;
using Sut = ServiceFieldVec<FakeSkeleton, FakeField, &FakeSkeleton::field, FieldRec>;

class FieldVecTest : public ::testing::Test {
protected:
    scripted_com::Guard com;
    FakeSkeleton skeleton;
    // Refers into skeleton, which therefore has to be declared first.
    std::vector<FakeField::FieldType>& published = skeleton.field.published;

    // The first record mixes a constant with signals of two PDUs. The second holds only a
    // constant, so it has no reception that could make it valid.
    static std::shared_ptr<SomeipFieldVec<FakeSkeleton>> TwoPduField() {
        return Field<&FakeSkeleton::field>{
            Record<FieldRec>{Const<&FieldRec::type>(1), Signal<&FieldRec::a, unsigned char, 241>(),
                             Signal<&FieldRec::b, unsigned char, 12>()},
            Record<FieldRec>{Const<&FieldRec::type>(2)},
        };
    }
};

// Signals contribute their own PDU and constants contribute kNoRxPduId, so the two Const members
// add a single entry.
TEST_F(FieldVecTest, PduSetIsTheUnionWithTheConstantsPdu) {
    auto sut = TwoPduField();
    EXPECT_EQ(sut->GetRxPdus(), (std::unordered_set<PduIdType>{36, 2, kNoRxPduId}));
}

TEST_F(FieldVecTest, RecordFollowsItsMembersValidityAndPublishesOncePerChange) {
    auto sut = TwoPduField();
    scripted_com::Set<std::uint8_t>(241, 7);
    scripted_com::Set<std::uint8_t>(12, 9);

    // The third argument requests a clear and the fourth marks a timeout. The clear publishes
    // although no PDU was received and the value is still empty.
    sut->UpdateFieldVec(skeleton, 0, true, false);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published.back().empty()) << "clear publishes the empty vector";

    sut->UpdateFieldVec(skeleton, 2, false, true);
    EXPECT_EQ(published.size(), 1u) << "a timeout of a never-received PDU changes nothing";

    // Signal 12 already holds 9 in Com, yet b stays absent: a member becomes valid through a
    // dispatch of its own PDU, not through what Com happens to hold.
    sut->UpdateFieldVec(skeleton, 36, false, false);
    ASSERT_EQ(published.size(), 2u);
    ASSERT_EQ(published.back().size(), 1u) << "the constant-only record never joins the value";
    EXPECT_EQ(*published.back()[0].type, 1u);
    EXPECT_EQ(*published.back()[0].a, 7u);
    EXPECT_FALSE(published.back()[0].b.has_value()) << "PDU 2 not yet received";

    sut->UpdateFieldVec(skeleton, 36, false, false);
    EXPECT_EQ(published.size(), 2u) << "same raw values publish nothing";

    sut->UpdateFieldVec(skeleton, 2, false, false);
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(*published.back()[0].b, 9u);

    // Only the dispatch of PDU 2 follows this change. Since a is already valid, it is read again
    // and goes from 7 to 8 without a reception of PDU 36.
    scripted_com::Set<std::uint8_t>(241, 8);
    sut->UpdateFieldVec(skeleton, 2, false, false);
    ASSERT_EQ(published.size(), 4u) << "a dispatch of PDU 2 re-reads the members of PDU 36";
    EXPECT_EQ(*published.back()[0].a, 8u);

    // The timeout invalidates a alone. The record stays in the value because b is still valid.
    sut->UpdateFieldVec(skeleton, 36, false, true);
    ASSERT_EQ(published.size(), 5u);
    ASSERT_EQ(published.back().size(), 1u);
    EXPECT_FALSE(published.back()[0].a.has_value());
    EXPECT_EQ(*published.back()[0].b, 9u);

    // With b gone too, only the constant is left, and a constant does not keep a record in the
    // value. The vector shrinks from one record to none, which counts as a change.
    sut->UpdateFieldVec(skeleton, 2, false, true);
    ASSERT_EQ(published.size(), 6u);
    EXPECT_TRUE(published.back().empty()) << "losing the record is a change";

    sut->UpdateFieldVec(skeleton, 0, true, false);
    EXPECT_EQ(published.size(), 7u) << "clear publishes even when already empty";
}

// storeUpdateFieldVec has no skeleton to publish to: it evaluates the signals and keeps the result
// until UpdateWithStoredFieldVec is given one.
TEST_F(FieldVecTest, StoreAndReplay) {
    auto sut = TwoPduField();
    scripted_com::Set<std::uint8_t>(241, 7);
    sut->storeUpdateFieldVec(36, false, false);
    // An unchanged evaluation must not discard the vector that is still waiting, or the replay
    // below would publish nothing.
    sut->storeUpdateFieldVec(36, false, false);  // no change: the stored vector stays
    EXPECT_TRUE(published.empty());
    sut->UpdateWithStoredFieldVec(skeleton);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(*published.back()[0].a, 7u);
    sut->UpdateWithStoredFieldVec(skeleton);
    EXPECT_EQ(published.size(), 1u) << "the stored vector is sent once";

    sut->storeUpdateFieldVec(0, true, false);
    sut->UpdateWithStoredFieldVec(skeleton);
    EXPECT_EQ(published.size(), 1u) << "a stored clear request is never replayed";
}

// The null list is reported once, by the constructor. After that the struct adds no PDU and no
// record, so a dispatch leaves the value empty and unchanged.
TEST_F(FieldVecTest, MissingMemberListIsReportedAndContributesNothing) {
    ara::log::testing::LogCapture capture;
    auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpFieldStruct<FieldRec>>>>();
    list->push_back(std::make_unique<SomeIpFieldStruct<FieldRec>>(nullptr));
    Sut sut(std::move(list));
    EXPECT_EQ(capture.Count(" members == nullptr", "S2S"), 1u);
    EXPECT_TRUE(sut.GetRxPdus().empty());
    sut.UpdateFieldVec(skeleton, 36, false, false);
    EXPECT_TRUE(published.empty());
}

// An empty struct or mapper entry is passed over without a line; the others build the value.
TEST_F(FieldVecTest, EmptyEntriesAreSkippedSilently) {
    auto members = std::make_unique<std::vector<std::unique_ptr<SomeIpStructMember<FieldRec>>>>();
    // The null entry comes first, so the signal after it is found only if the loop goes on past
    // it. The struct list below is built the same way.
    members->push_back(nullptr);
    members->push_back(Signal<&FieldRec::a, unsigned char, 241>());
    auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpFieldStruct<FieldRec>>>>();
    list->push_back(nullptr);
    list->push_back(std::make_unique<SomeIpFieldStruct<FieldRec>>(std::move(members)));
    Sut sut(std::move(list));
    scripted_com::Set<std::uint8_t>(241, 7);
    // Capturing starts after construction, so the final check covers GetRxPdus and UpdateFieldVec
    // but not the constructor.
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    EXPECT_EQ(sut.GetRxPdus(), (std::unordered_set<PduIdType>{36}));
    sut.UpdateFieldVec(skeleton, 36, false, false);
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published.back().size(), 1u);
    EXPECT_EQ(*published.back()[0].a, 7u);
    EXPECT_TRUE(capture.Lines().empty());
}

// Without structs a dispatch yields an empty vector, equal to the initial value, so there is no
// change to publish. A clear skips that comparison.
TEST_F(FieldVecTest, EmptyStructListPublishesOnlyTheClear) {
    Sut sut(std::make_unique<std::vector<std::unique_ptr<SomeIpFieldStruct<FieldRec>>>>());
    sut.UpdateFieldVec(skeleton, 36, false, false);
    EXPECT_TRUE(published.empty());
    sut.UpdateFieldVec(skeleton, 0, true, false);
    EXPECT_EQ(published.size(), 1u);
}

}  // namespace
