/*
 * Checks PduMonitor by comparing its texts, character for character, with what a known number of
 * receptions should give. Before the body of a fixture test runs, First() takes the first monitor
 * of the process through its whole life, because the periodic prints belong to that monitor and
 * would otherwise mix into the captured lines. After that a test counts into its own local
 * monitors and reads either a returned text or the "PMon" lines of its capture. Monitors leave the
 * static prints when they are destroyed, so each test sees just its own ids.
 */
#include "monitoring/pdu_monitor.h"

#include <gtest/gtest.h>

#include <set>

#include "ara/log/testing.h"
#include "monitoring/pdu_to_id_mapping.h"
#include "monitoring_test_support.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_services::PduMonitor;
using monitoring_services::PduToIdMapping;
using monitoring_test::Eventually;

// The two counts are independent, so a test can record a processed PDU without a new reception, as
// Count(awv, 0, 1) does.
void Count(PduMonitor& monitor, unsigned received, unsigned processed) {
    for (unsigned i = 0; i < received; ++i) {
        monitor.IncrementReceived();
    }
    for (unsigned i = 0; i < processed; ++i) {
        monitor.IncrementProcessed();
    }
}

// "PMon" lines around the first monitor of the process, which starts both periodic prints (each
// runs at once) and, when destroyed, stops them for good. Every test goes through here first, so
// the prints never run while a test calls them directly.
struct FirstMonitor {
    std::vector<std::string> startTexts;
    std::vector<std::string> textsAfterStop;
};
// The static local runs the scenario once per process; later calls return the stored result
// without waiting.
const FirstMonitor& First() {
    static const FirstMonitor first = [] {
        FirstMonitor result;
        LogCapture capture;
        {
            // The id must have a name in the table: for an unnamed id such as 25 the name print
            // writes no line, and the wait below would not be met.
            PduMonitor monitor(44);
            Eventually([&] {
                return capture.Contains(" no Pdu's have been received", "PMon") &&
                       capture.Contains("is PDU name =", "PMon");
            });
            // Copied while the monitor is still alive, so both prints have run and nothing from
            // its destruction is included.
            result.startTexts = capture.Texts("PMon");
        }
        // Drops everything logged up to the end of the first monitor, so whatever is captured from
        // here on comes from a print that should have stopped or was started again.
        capture.Clear();
        PduMonitor later(45);
        // Gives a print that is still running something to report. A restarted print would run at
        // once and so show up within the 200 ms.
        Count(later, 1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        result.textsAfterStop = capture.Texts("PMon");
        return result;
    }();
    return first;
}

class PduMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { First(); }
    LogCapture capture;
};

TEST_F(PduMonitorTest, FirstMonitorStartsBothPrintsAtOnceAndItsDestructionStopsThem) {
    const auto& first = First();
    EXPECT_EQ(std::count(first.startTexts.begin(), first.startTexts.end(), " no Pdu's have been received"), 1);
    EXPECT_EQ(std::count(first.startTexts.begin(), first.startTexts.end(), " PDU_id:  0044  is PDU name =  AWV_02"), 1);
    // A later monitor starts nothing again.
    EXPECT_TRUE(first.textsAfterStop.empty());
}

TEST_F(PduMonitorTest, CompactLineListsOnlyPdusReceivedSinceThePreviousLine) {
    PduMonitor awv(44);
    PduMonitor heavy(3);
    PduMonitor quiet(50);
    Count(awv, 500, 10);
    Count(heavy, 12345, 12345);

    // The first print lists id 3 before 44 although 44 was created first, and leaves out 50, which
    // has no receptions. 12345 needs five digits and is dashed, yet its share still comes from the
    // real counts: 100%. For 44 it is 10 / 500 = 2%. The second print shows only the one new
    // reception, the third has nothing left.
    PduMonitor::PrintAllLogs();
    Count(awv, 1, 0);
    PduMonitor::PrintAllLogs();
    PduMonitor::PrintAllLogs();

    EXPECT_EQ(capture.Texts("PMon"),
              (std::vector<std::string>{"ID: 0003 REC:---- PROC:---- (100%);  ID: 0044 REC:0500 PROC:0010 (002%);  ",
                                        "ID: 0044 REC:0001 PROC:0000 (000%);  ", " no Pdu's have been received"}));
}

TEST_F(PduMonitorTest, ShareOfPassedOnReceptionsIsRoundedToTheNearestPercent) {
    struct Case {
        unsigned received, processed;
        const char* percent;
    };
    // 2 of 3 is 66.7% and gives 067, 1 of 3 is 33.3% and gives 033. 1 of 8 is exactly 12.5% and
    // gives 013, so a half goes up.
    for (const Case& c : {Case{1, 1, "(100%)"}, Case{3, 1, "(033%)"}, Case{3, 2, "(067%)"}, Case{8, 1, "(013%)"},
                          Case{7, 0, "(000%)"}, Case{2, 1, "(050%)"}}) {
        PduMonitor monitor(7);
        Count(monitor, c.received, c.processed);
        EXPECT_NE(monitor.GetShortLog().find(c.percent), std::string::npos) << c.received << "/" << c.processed;
        // The call before moved the baseline, so without new receptions the text is empty.
        EXPECT_EQ(monitor.GetShortLog(), "");
    }
}

TEST_F(PduMonitorTest, CompactLineIsFlushedWheneverItExceeds1000Characters) {
    // Each part is 37 characters: 27 parts stay below 1000, the 28th crosses it.
    for (unsigned monitors : {28U, 40U}) {
        capture.Clear();
        // Declared inside the loop so that the monitors of one round are gone before the next
        // round uses the same ids.
        std::vector<std::unique_ptr<PduMonitor>> all;
        for (unsigned short id = 0; id < monitors; ++id) {
            all.push_back(std::make_unique<PduMonitor>(id));
            Count(*all.back(), 1, 1);
        }
        PduMonitor::PrintAllLogs();
        const auto texts = capture.Texts("PMon");
        // 28 parts make 1036 characters and are flushed as one line, with no empty remainder after
        // it. With 40 monitors the other 12 parts follow in a second line.
        ASSERT_EQ(texts.size(), monitors == 28 ? 1U : 2U) << monitors;
        EXPECT_EQ(texts.front().size(), 28U * 37U);
        std::size_t parts = 0;
        for (const auto& text : texts) {
            for (std::size_t at = text.find("ID: "); at != std::string::npos; at = text.find("ID: ", at + 1)) {
                ++parts;
            }
        }
        EXPECT_EQ(parts, monitors);
    }
}

TEST_F(PduMonitorTest, LongTextShowsBothCountersUntilNeitherMoves) {
    PduMonitor awv(44);
    PduMonitor unnamed(25);
    Count(awv, 3, 2);
    EXPECT_EQ(awv.GetLogs(), " PDU_id: 0044 PDU name = AWV_02 Received: 0003 and Processed: 0002 PDUs since last call");
    EXPECT_EQ(awv.GetLogs(), "");
    // A processed PDU alone is enough to produce the long text again; its received count is then
    // 0000.
    Count(awv, 0, 1);
    EXPECT_EQ(awv.GetLogs(), " PDU_id: 0044 PDU name = AWV_02 Received: 0000 and Processed: 0001 PDUs since last call");

    // The long and the compact text keep their own "last" counts.
    EXPECT_EQ(awv.GetShortLog(), "ID: 0044 REC:0003 PROC:0003 (100%);  ");

    // Id 25 has no name, which leaves two spaces in a row in the text. The second PrintLogs finds
    // no growth and writes nothing.
    Count(unnamed, 1, 0);
    unnamed.PrintLogs();
    unnamed.PrintLogs();
    EXPECT_EQ(capture.Texts("PMon"),
              (std::vector<std::string>{
                  " PDU_id: 0025 PDU name =  Received: 0001 and Processed: 0000 PDUs since last call"}));
}

// The monitors are created out of order on purpose. Ids 25 and 98 have no table entry and are
// skipped without a line.
TEST_F(PduMonitorTest, NamePrintListsMonitoredPdusWithANameInIdOrder) {
    PduMonitor rtm(97);
    PduMonitor awv(44);
    PduMonitor noName(25);
    PduMonitor beyondTable(98);
    PduMonitor first(0);
    PduMonitor::PrintPduNames();
    EXPECT_EQ(capture.Texts("PMon"), (std::vector<std::string>{" PDU_id:  0000  is PDU name =  EBKV_03",
                                                               " PDU_id:  0044  is PDU name =  AWV_02",
                                                               " PDU_id:  0097  is PDU name =  RTM_05"}));
}

// The notice comes from the constructor. Counting still works for such an id; only its place in
// the text is dashed.
TEST_F(PduMonitorTest, IdAbove9999IsReportedAsNotDisplayable) {
    PduMonitor big(12345);
    EXPECT_TRUE(capture.Contains("This PDU_id:  12345  cannot be displayed in statistic", "PMon"));
    Count(big, 1, 1);
    EXPECT_EQ(big.GetShortLog(), "ID: ---- REC:0001 PROC:0001 (100%);  ");
}

TEST_F(PduMonitorTest, SecondMonitorOfAnIdLeavesTheFirstListed) {
    PduMonitor original(60);
    { PduMonitor duplicate(60); }
    // Both the creation and the destruction of the duplicate must leave the original's entry
    // alone; without that entry the print would report that nothing was received.
    Count(original, 2, 1);
    PduMonitor::PrintAllLogs();
    EXPECT_EQ(capture.Texts("PMon"), (std::vector<std::string>{"ID: 0060 REC:0002 PROC:0001 (050%);  "}));
}

TEST_F(PduMonitorTest, CountsBeyondTheirWidthAreDashed) {
    const PduMonitor sut(1);
    struct Case {
        std::uint64_t value;
        const char* four;
        const char* three;
    };
    // The limits are tested on both sides: 999 and 1000 for three digits, 9999 and 10000 for four.
    // 65536 catches a value cut to 16 bits, which would become 0 and print as 0000 instead of
    // dashes.
    for (const Case& c : {Case{0, "0000", "000"}, Case{7, "0007", "007"}, Case{999, "0999", "999"},
                          Case{1000, "1000", "---"}, Case{9999, "9999", "---"}, Case{10000, "----", "---"},
                          Case{65536, "----", "---"}, Case{UINT64_MAX, "----", "---"}}) {
        EXPECT_EQ(sut.FourDigitsToString(c.value), c.four) << c.value;
        EXPECT_EQ(sut.ThreeDigitsToString(c.value), c.three) << c.value;
    }
}

TEST(PduToIdMappingTest, NamesEveryReceivePduFrom0To97Except25And26) {
    const auto& table = PduToIdMapping::pduIdToString;
    // Ids 0 to 97 are 98 values; without 25 and 26 that leaves 96.
    EXPECT_EQ(table.size(), 96U);
    std::set<unsigned short> expected;
    for (unsigned short id = 0; id <= 97; ++id) {
        if (id != 25 && id != 26) {
            expected.insert(id);
        }
    }
    std::set<unsigned short> ids;
    for (const auto& [id, name] : table) {
        ids.insert(id);
        EXPECT_FALSE(name.empty()) << id;
    }
    EXPECT_EQ(ids, expected);
    // Spot checks at both ends and on either side of the gap, where names shifted by one or two
    // ids would show.
    for (const auto& [id, name] :
         std::vector<std::pair<unsigned short, std::string>>{{0, "EBKV_03"},
                                                             {24, "Airbag_06"},
                                                             {27, "EM1_01"},
                                                             {65, "UdTuPdu_Version_FIXED_LAYOUT_Tolvex"},
                                                             {68, "SOK_UdTuPdu_TMbase_AT_Current"},
                                                             {91, "UdTuPdu_Version_FIXED_LAYOUT_R7"},
                                                             {97, "RTM_05"}}) {
        EXPECT_EQ(table.at(id), name) << id;
    }
}

}  // namespace
