/*
 * Sends messages through real loggers and compares what a LogCapture collected with the expected
 * text, from the full line format down to single arguments. A capture has to exist before the
 * messages are logged, and a stream has to be flushed or destroyed before its text is read back.
 * Loggers are shared by id and keep their level between calls, so the level tests each use an id
 * of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"

namespace {

using ara::log::LogLevel;
using ara::log::testing::LogCapture;

TEST(LogLineTest, HasTimeAppContextLevelAndText) {
    ara::log::InitLogging("Tsro", "Tessaroline", LogLevel::kInfo, ara::log::LogMode::kRemote, "");
    LogCapture capture;
    // The temporary stream dies at the end of this statement, which writes the line before it is
    // read below.
    ara::log::CreateLogger("LTST", "log test").LogWarn() << "Received signal no:" << 15;
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"([0-9]+\.[0-9]{6} Tsro LTST warn Received signal no: 15)")))
        << lines[0];
}

// One case: `write` streams the arguments into an open stream, and `text` is the exact message
// expected.
struct Rendering {
    const char* name;
    std::function<void(ara::log::LogStream&)> write;
    const char* text;
};

class LogRenderingTest : public ::testing::TestWithParam<Rendering> {};

TEST_P(LogRenderingTest, RendersEachArgumentJoinedByOneSpace) {
    LogCapture capture;
    {
        // The inner block ends the stream's life, so its message is complete before the capture is
        // read.
        auto stream = ara::log::CreateLogger("LTST", "log test").LogInfo();
        GetParam().write(stream);
    }
    ASSERT_EQ(capture.Texts("LTST").size(), 1u);
    EXPECT_EQ(capture.Texts("LTST")[0], GetParam().text);
}

const std::uint8_t kRaw[] = {0x88, 0x04, 0x00, 0x0a};

// The separator is added even where a text has its own space, so "Tessaroline " and "5.17.0" end
// up two spaces apart. A std::uint8_t of 50 must print as 50, not as the character '2', and
// LogHex64 pads to 16 digits. GoogleTest needs the names unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LogRenderingTest,
    ::testing::Values(
        Rendering{"texts",
                  [](auto& s) {
                      s << "Tessaroline "
                        << "5.17.0"
                        << " is starting up";
                  },
                  "Tessaroline  5.17.0  is starting up"},
        Rendering{"uint8_as_number", [](auto& s) { s << "Sent tick" << std::uint32_t{1} << ". " << std::uint8_t{50}; },
                  "Sent tick 1 .  50"},
        Rendering{"signed", [](auto& s) { s << std::int8_t{-5} << std::int16_t{-300} << std::int64_t{-1}; },
                  "-5 -300 -1"},
        Rendering{"unsigned_64", [](auto& s) { s << std::uint64_t{18446744073709551615ull}; }, "18446744073709551615"},
        Rendering{"hex64", [](auto& s) { s << ara::log::LogHex64{0xabcdef}; }, "0x0000000000abcdef"},
        Rendering{"raw_buffer", [](auto& s) { s << ara::log::MakeLogRawBuffer(kRaw, sizeof kRaw); }, "88 04 00 0a"},
        Rendering{"bool_and_float", [](auto& s) { s << true << 0.5f; }, "true 0.5"},
        Rendering{"std_string", [](auto& s) { s << std::string("a") << std::string_view("b"); }, "a b"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LogLevelTest, ContextLevelFiltersMessagesAndIsLogEnabledAgrees) {
    auto& logger = ara::log::CreateLogger("LLVL", "level test", LogLevel::kInfo);
    LogCapture capture(LogLevel::kOff);  // no override: the context's own level decides
    logger.LogInfo() << "shown";
    logger.LogDebug() << "hidden";
    logger.LogVerbose() << "hidden";
    logger.LogError() << "shown too";
    EXPECT_TRUE(logger.IsLogEnabled(LogLevel::kInfo));
    EXPECT_FALSE(logger.IsLogEnabled(LogLevel::kDebug));
    EXPECT_EQ(capture.Texts("LLVL"), (std::vector<std::string>{"shown", "shown too"}));
}

// A stream keeps the decision it was made with, whatever the level does meanwhile; a moved stream
// writes its text once, from where it went; Flush writes and goes on at the same level.
TEST(LogLevelTest, AStreamKeepsTheLevelDecisionItWasMadeWith) {
    auto& logger = ara::log::CreateLogger("LKEP", "level test", LogLevel::kInfo);
    LogCapture capture(LogLevel::kOff);
    {
        auto hidden = logger.LogDebug();
        // The open stream was made at kInfo, so raising the level now must not let its arguments
        // or its Flush through.
        logger.SetLogLevel(LogLevel::kVerbose);
        hidden << "raised while open" << std::uint32_t{1} << ara::log::MakeLogRawBuffer(kRaw, sizeof kRaw);
        hidden.Flush();
    }
    logger.LogDebug() << "made after the change";
    {
        auto shown = logger.LogDebug();
        // The reverse case: made at kVerbose, this stream still writes after the level drops, both
        // at Flush and again when it is destroyed. The text after Flush starts afresh, giving two
        // messages.
        logger.SetLogLevel(LogLevel::kInfo);
        shown << "lowered while open" << 2;
        shown.Flush();
        shown << "after flush";
    }
    logger.LogDebug() << "hidden again";
    {
        auto first = logger.LogInfo();
        first << "moved";
        ara::log::LogStream second(std::move(first));
        second << "once";
        // Streaming into the moved-from object must add nothing: "left behind" appears in no
        // expected message.
        first << "left behind";
        auto disabled = logger.LogDebug();
        ara::log::LogStream stillDisabled(std::move(disabled));
        stillDisabled << "never";
    }
    EXPECT_EQ(capture.Texts("LKEP"),
              (std::vector<std::string>{"made after the change", "lowered while open 2", "after flush", "moved once"}));
}

TEST(LogLevelTest, CaptureLevelLiftsEveryContext) {
    auto& logger = ara::log::CreateLogger("LLV2", "level test", LogLevel::kInfo);
    // The context stays at kInfo, yet its verbose line arrives, because the capture's level
    // overrides it; kOff in the tests above leaves the context's own level in force.
    LogCapture capture(LogLevel::kVerbose);
    logger.LogVerbose() << "visible while captured";
    EXPECT_EQ(capture.Count("visible while captured", "LLV2"), 1u);
}

TEST(LogLoggerTest, SameIdGivesTheSameLogger) {
    auto& first = ara::log::CreateLogger("LSAM", "one");
    auto& second = ara::log::CreateLogger("LSAM", "two");
    // Addresses are compared: a different description with a known id must not make a second
    // logger.
    EXPECT_EQ(&first, &second);
}

TEST(LogDefaultContextTest, FreeFunctionsUseTheDefaultContext) {
    LogCapture capture;
    ara::log::LogWarn() << "Received SIGTERM"
                        << "Tessaroline will shut down.";
    EXPECT_EQ(capture.Texts("DFLT"), (std::vector<std::string>{"Received SIGTERM Tessaroline will shut down."}));
}

TEST(LogConcurrencyTest, LinesOfTwoThreadsNeverInterleave) {
    LogCapture capture;
    auto& logger = ara::log::CreateLogger("LTHR", "thread test");
    constexpr int kLines = 2000;
    auto writer = [&logger](const char* word) {
        for (int i = 0; i < kLines; ++i) {
            // Four arguments make up each line, so a logger that wrote them one by one could mix
            // the two threads' words.
            logger.LogInfo() << word << word << word << i;
        }
    };
    std::thread a(writer, "aaaa");
    std::thread b(writer, "bbbb");
    // Both threads must have finished before the texts are read, or the count of 4000 would not
    // hold.
    a.join();
    b.join();
    const auto texts = capture.Texts("LTHR");
    ASSERT_EQ(texts.size(), 2u * kLines);
    // A mixed line such as "aaaa bbbb aaaa 7" fails the match. The order of whole lines between
    // the threads is left open.
    const std::regex whole(R"((aaaa aaaa aaaa|bbbb bbbb bbbb) [0-9]+)");
    for (const auto& text : texts) {
        ASSERT_TRUE(std::regex_match(text, whole)) << text;
    }
}

}  // namespace
