#pragma once

#include <memory>

#include "gstreamer/element_settings.hpp"
#include "gstreamer/handed_frames.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {

// The stage chain behind the element: one frame in, its canvas out, in buffer order, with the
// same stages and state from frame to frame as the program's own session.
class ElementChain {
  public:
    // The chain with `settings`; an error when the lut file or the cascade model cannot be read.
    static Result<std::unique_ptr<ElementChain>> start(const ElementSettings& settings);

    // New settings from the next frame on (the chain's state carries over). On an error the
    // chain keeps its settings.
    Result<void> apply(const ElementSettings& settings);

    // The canvas of `captured` (which carries its capture time in timestamp_ms).
    Result<Frame> process(Frame captured);

  private:
    ElementChain() = default;

    LutFileCache luts_;
    // Owned by pipeline_.
    HandedFrames* source_ = nullptr;
    std::unique_ptr<VideoPipeline> pipeline_;
};

}  // namespace cinlume
