/*
 * Backs the free query_devices with the platform layer and compiles the platform camera once.
 */
#include "capture/physical_camera.hpp"

namespace cinlume {

Result<std::vector<DeviceInfo>> query_devices() {
    return PlatformCaptureLayer{}.query_devices();
}

template class BasicPhysicalCamera<PlatformCaptureLayer>;

}  // namespace cinlume
