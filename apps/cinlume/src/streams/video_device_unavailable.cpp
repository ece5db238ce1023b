// Builds without Video4Linux2 have no video output device layer.
#include "streams/video_device_output.hpp"

namespace cinlume {

Result<std::unique_ptr<VideoDeviceLayer>> platform_video_device_layer() {
    return fail("this build of Cinlume has no V4L2 output: --v4l2-out works on Linux only");
}

}  // namespace cinlume
