// Builds without Video4Linux2 say so when a video output device is asked for.
#include <gtest/gtest.h>

#include "streams/video_device_output.hpp"

namespace cinlume {
namespace {

TEST(VideoDeviceLayer, ThisBuildLacksIt) {
    const auto layer = platform_video_device_layer();
    ASSERT_FALSE(layer);
    EXPECT_EQ(layer.error().message(),
              "this build of Cinlume has no V4L2 output: --v4l2-out works on Linux only");
}

}  // namespace
}  // namespace cinlume
