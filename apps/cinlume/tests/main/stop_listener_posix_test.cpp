// The POSIX stop listener in this process: SIGINT / SIGTERM become a pending stop request.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "main/platform.hpp"

namespace cinlume {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopListener, RequestIsRememberedUntilTheNextWait) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &before), 0);
    {
        StopListener listener;
        const auto t0 = Clock::now();
        const auto first = listener.wait(16ms);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, WaitOutcome::Timer);
        EXPECT_GE(Clock::now() - t0, 16ms);

        // As if Ctrl+C were pressed while a frame was being processed.
        ASSERT_EQ(::raise(SIGINT), 0);
        const auto t1 = Clock::now();
        const auto second = listener.wait(10s);
        ASSERT_TRUE(second);
        EXPECT_EQ(*second, WaitOutcome::Stop);
        EXPECT_LT(Clock::now() - t1, 1s);
        const auto third = listener.wait(0ms);  // still pending
        ASSERT_TRUE(third);
        EXPECT_EQ(*third, WaitOutcome::Stop);
    }
    // The listener gives the console its previous reaction back.
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(StopListener, TerminationRequestEndsARunningWait) {
    StopListener listener;
    ASSERT_TRUE(listener.wait(0ms));  // installs the listener
    std::thread sender([] {
        std::this_thread::sleep_for(50ms);
        ::kill(::getpid(), SIGTERM);
    });
    const auto t0 = Clock::now();
    const auto waited = listener.wait(10s);
    sender.join();
    ASSERT_TRUE(waited);
    EXPECT_EQ(*waited, WaitOutcome::Stop);
    EXPECT_LT(Clock::now() - t0, 2s);
}

// After the stop the process ignores stop requests until it exits, also once the listener is gone.
TEST(StopListenerDeathTest, DeafAfterTheStopUntilExit) {
    EXPECT_EXIT(
        {
            {
                StopListener listener;
                ASSERT_TRUE(listener.wait(0ms));
                listener.stay_deaf();
                ::raise(SIGINT);
            }
            ::raise(SIGTERM);
            ::raise(SIGINT);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace cinlume
