// Footage from a pipe whose writer goes silent. POSIX only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "capture/capture_interrupt.hpp"
#include "footage/footage_source.hpp"

namespace cinlume {
namespace {

// Ctrl+C must end a session that waits for the next frame of a pipe whose writer stopped
// writing without closing it, and the frames before it arrive as usual.
TEST(FootagePipe, CtrlCEndsTheWaitForASilentWriter) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string stream = "YUV4MPEG2 W4 H2 F25:1 Ip C444\nFRAME\n" + std::string(24, '\x80');
    ASSERT_EQ(::write(fds[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));

    {
        FootageSource source(::fdopen(fds[0], "rb"), true, "pipe", std::nullopt);
        ASSERT_TRUE(source.start());
        ASSERT_TRUE(source.capture_frame());

        clear_capture_interrupt();
        std::thread ctrl_c([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            raise_capture_interrupt();
        });
        const auto silent = source.capture_frame();
        ctrl_c.join();
        clear_capture_interrupt();
        ASSERT_FALSE(silent);
        EXPECT_EQ(silent.error().message(), "pipe: reading was interrupted");
        EXPECT_FALSE(source.at_end());
        // The writer goes away, as it does when the session ends: the reading thread ends too.
        ::close(fds[1]);
    }
}

}  // namespace
}  // namespace cinlume
