#pragma once

// The capture layer of this build: Video4Linux2. CMake puts exactly one backend folder on the
// include path.
#include "capture/v4l2/v4l2_capture_layer.hpp"

namespace cinlume {
using PlatformCaptureLayer = V4l2CaptureLayer;
}  // namespace cinlume
