#include "main/frame_hand_off.hpp"

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace cinlume {
namespace {

// A frame that says which one it is by its width.
Frame numbered(std::uint32_t n) {
    return Frame::new_frame(n, 1);
}

// Records the frames it is given; fails on the frame whose number is `fail_on`.
struct Sink {
    std::mutex mutex;
    std::vector<std::uint32_t> written;
    std::uint32_t fail_on = 0;

    FrameHandOff::Write write() {
        return [this](const Frame& frame) -> Result<void> {
            const std::lock_guard<std::mutex> lock(mutex);
            if (frame.width == fail_on)
                return fail("disk full");
            written.push_back(frame.width);
            return {};
        };
    }
};

TEST(FrameHandOff, WritesEveryFrameInOrderBeforeFinishReturns) {
    Sink sink;
    FrameHandOff hand_off(sink.write());
    for (std::uint32_t n = 1; n <= 50; ++n)
        ASSERT_TRUE(hand_off.hand_over(numbered(n)));
    ASSERT_TRUE(hand_off.finish());
    ASSERT_EQ(sink.written.size(), 50u);
    for (std::uint32_t n = 1; n <= 50; ++n)
        EXPECT_EQ(sink.written[n - 1], n);
}

// The failure comes back once, from a later hand-over or from finish, and nothing after the
// failed frame is written.
TEST(FrameHandOff, AFailureIsReportedOnceAndEndsTheWriting) {
    for (const std::uint32_t fail_on : {1u, 3u, 5u}) {
        SCOPED_TRACE(fail_on);
        Sink sink;
        sink.fail_on = fail_on;
        FrameHandOff hand_off(sink.write());
        int failures = 0;
        for (std::uint32_t n = 1; n <= 5; ++n) {
            if (auto handed = hand_off.hand_over(numbered(n)); !handed) {
                EXPECT_EQ(handed.error().message(), "disk full");
                ++failures;
            }
        }
        if (auto finished = hand_off.finish(); !finished) {
            EXPECT_EQ(finished.error().message(), "disk full");
            ++failures;
        }
        EXPECT_EQ(failures, 1);
        ASSERT_EQ(sink.written.size(), fail_on - 1);
        EXPECT_TRUE(hand_off.finish());  // reported already
    }
}

// With one frame being written and one waiting, a third hand-over waits for the writer: the
// frames held never grow with a slow output.
TEST(FrameHandOff, AtMostTwoFramesAreHeld) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> first_started;
    int calls = 0;
    FrameHandOff hand_off([&](const Frame&) -> Result<void> {
        if (calls++ == 0) {
            first_started.set_value();
            released.wait();
        }
        return {};
    });
    ASSERT_TRUE(hand_off.hand_over(numbered(1)));
    first_started.get_future().wait();
    ASSERT_TRUE(hand_off.hand_over(numbered(2)));
    auto third = std::async(std::launch::async, [&] { return hand_off.hand_over(numbered(3)); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(third.get());
    EXPECT_TRUE(hand_off.finish());
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace cinlume
