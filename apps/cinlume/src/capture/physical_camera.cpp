#include "capture/physical_camera.hpp"

#include <fmt/format.h>

namespace cinlume {

// Placeholder until the capture backends land.
Result<std::vector<DeviceInfo>> query_devices() { return std::vector<DeviceInfo>{}; }

PhysicalCamera::PhysicalCamera(std::uint32_t index, std::uint32_t width, std::uint32_t height)
    : index(index), width(width), height(height), started_at(MonotonicClock::now()) {}

Result<void> PhysicalCamera::start() {
    return fail(fmt::format("Failed to initialize camera {}: {}", index,
                            "no capture backend in this build"));
}

Result<Frame> PhysicalCamera::capture_frame() { return fail("Camera is not started"); }

Result<void> PhysicalCamera::stop() {
    running = false;
    return {};
}

}  // namespace cinlume
