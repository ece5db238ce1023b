#pragma once

// The capture layer of this build: Windows Media Foundation. The build puts exactly one platform
// folder on the include path.
#include "capture/media_foundation/mf_capture_layer.hpp"

namespace cinlume {
using PlatformCaptureLayer = MfCaptureLayer;
}  // namespace cinlume
