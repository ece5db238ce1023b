#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/camera_source.hpp"
#include "capture/monotonic.hpp"

namespace cinlume {

// One attached video capture device, as the device listing shows it.
struct DeviceInfo {
    std::uint32_t index = 0;  // enumeration position; the value to pass as the camera index
    std::string name;
    std::string description;
    std::string extra;
};

// The attached capture devices in enumeration order.
Result<std::vector<DeviceInfo>> query_devices();

// A real capture device at a requested size.
class PhysicalCamera final : public CameraSource {
public:
    PhysicalCamera(std::uint32_t index, std::uint32_t width, std::uint32_t height);

    Result<void> start() override;
    Result<Frame> capture_frame() override;
    Result<void> stop() override;
    std::pair<std::uint32_t, std::uint32_t> resolution() const override { return {width, height}; }
    bool is_running() const override { return running; }

    std::uint32_t index;
    std::uint32_t width;
    std::uint32_t height;
    Instant started_at;
    bool running = false;
};

}  // namespace cinlume
