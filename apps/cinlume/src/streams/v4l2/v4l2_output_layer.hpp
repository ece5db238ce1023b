#pragma once

#include <memory>
#include <string>

#include "streams/video_device_output.hpp"

namespace cinlume {

// Video output devices over Video4Linux2: open(2), the QUERYCAP, S_FMT and S_PARM ioctls for the
// output buffer type, and write(2), one call per frame (the read/write I/O v4l2loopback takes).
class V4l2OutputLayer final : public VideoDeviceLayer {
  public:
    DeviceCall<std::unique_ptr<VideoOutputDevice>> open(const std::string& path) override;
};

}  // namespace cinlume
