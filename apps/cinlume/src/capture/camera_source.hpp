#pragma once

#include <cstdint>
#include <utility>

#include "cinlume/error.hpp"
#include "image/frame.hpp"

namespace cinlume {

// A frame source. Driven from one thread: start once, capture_frame once per loop iteration,
// stop once. Destroying a source releases what it holds.
class CameraSource {
  public:
    virtual ~CameraSource() = default;
    virtual Result<void> start() = 0;
    virtual Result<Frame> capture_frame() = 0;
    virtual Result<void> stop() = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> resolution() const = 0;
    virtual bool is_running() const = 0;
    // Frames the source received but had to drop as damaged since its last start.
    virtual std::uint64_t dropped_frames() const { return 0; }
};

}  // namespace cinlume
