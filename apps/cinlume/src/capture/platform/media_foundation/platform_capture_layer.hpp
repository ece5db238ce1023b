#pragma once

// The capture layer of this build: Windows Media Foundation. The build puts exactly one platform
// folder on the include path.
#include "capture/mf_capture_layer.hpp"

namespace cinlume {
using PlatformCaptureLayer = MfCaptureLayer;
}  // namespace cinlume
