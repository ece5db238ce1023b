#include "image/processors.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace cinlume {
namespace {

// A thread told to avoid the processor it runs on is moved off it at once; told to avoid one it
// does not run on, or -1, it stays.
TEST(ThreadProcessors, AvoidingAProcessorMovesTheThreadOffIt) {
    if (usable_processors() < 2)
        GTEST_SKIP() << "this process may use one processor only";
    std::thread([] {
        const ThreadProcessors self = ThreadProcessors::of_this_thread();
        const int first = current_processor();
        ASSERT_GE(first, 0);
        self.avoid(first);
        const int second = current_processor();
        EXPECT_NE(second, first);
        self.avoid(-1);
        EXPECT_EQ(current_processor(), second);
        // Moved objects keep the thread; the one moved from does nothing.
        ThreadProcessors moved = ThreadProcessors::of_this_thread();
        ThreadProcessors taken = std::move(moved);
        moved.avoid(second);  // NOLINT(bugprone-use-after-move): a no-op by contract
        EXPECT_EQ(current_processor(), second);
        taken.avoid(second);
        EXPECT_NE(current_processor(), second);
    }).join();
}

}  // namespace
}  // namespace cinlume
