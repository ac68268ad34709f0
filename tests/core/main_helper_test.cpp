/*
 * Checks two helpers of the process's main function: a unique_ptr whose deleter logs before and
 * after the deletion, and a signal handler that records the signal and requests the stop. The
 * handler works on globals and on the process's signal actions, so its test sets the flag first
 * and puts the default actions back at the end.
 */
#include "core/main_helper.h"

#include <gtest/gtest.h>

#include <csignal>

#include "ara/log/testing.h"

namespace {

struct Tracked {
    explicit Tracked(int v) : value(v) {}
    int value;
};

TEST(GenVerboseUniquePtrTest, DeleterLogsAroundTheDeletionAndAnEmptyPointerLogsNothing) {
    ara::log::testing::LogCapture capture;
    auto& logger = ara::log::CreateLogger("MTST", "main helper test");
    {
        auto object = main_helper::genVerboseUniquePtr<Tracked>(logger, "Tracked", 7);
        EXPECT_EQ(object->value, 7);
        // unique_ptr does not call its deleter for a null pointer, so "Empty" must not show up in
        // the captured lines.
        main_helper::VerboseUniquePtr<Tracked> empty(nullptr, {logger, "Empty"});
    }
    EXPECT_EQ(capture.Texts("MTST"),
              (std::vector<std::string>{"preparing delete of  Tracked", "successfully deleted  Tracked"}));
}

TEST(SigHandlerTest, RecordsTheSignalSetsTheFlagAndRestoresTheDefaultAction) {
    main_helper::g_shutdownRequested = false;
    std::signal(SIGUSR1, main_helper::sig_handler);
    main_helper::sig_handler(SIGUSR1);
    EXPECT_FALSE(main_helper::g_shutdownRequested);  // only SIGTERM and SIGINT request the stop
    EXPECT_EQ(main_helper::g_receivedSignal, SIGUSR1);

    std::signal(SIGTERM, main_helper::sig_handler);
    // raise returns only after the handler has run, so the globals can be checked at once.
    std::raise(SIGTERM);
    EXPECT_TRUE(main_helper::g_shutdownRequested);
    EXPECT_EQ(main_helper::g_receivedSignal, SIGTERM);
    // std::signal returns the action it replaces, which is how the test reads that the handler
    // went back to SIG_DFL.
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    EXPECT_EQ(previous, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
