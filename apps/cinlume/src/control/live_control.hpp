#pragma once

#include <optional>
#include <string>

#include "control/control_hub.hpp"
#include "control/live_change.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {

// What the frame loop does at each frame boundary for the threads that steer it: takes the
// changes asked for since the last frame and applies them to the pipeline before the next one
// (so a change at a given frame gives the same bytes on every run over the same footage), and
// after the frame reports figures and, when a page asked, offers a preview picture.
class LiveControl {
  public:
    LiveControl(ControlHub& hub, const LiveState& initial, bool has_file);

    // The boundary's outcome for the session.
    struct Boundary {
        bool snapshot = false;
        bool key_help = false;
        // What changed, for the console ("Look: WarmStudio"); empty when nothing did.
        std::string changed;
        // A change that could not be made in full (a face model that cannot be loaded).
        std::string error;
    };
    Boundary before_frame(VideoPipeline& pipeline);
    void after_frame(const ProcessedFrame& frame, VideoPipeline& pipeline,
                     std::uint64_t frames_recorded);

    const LiveState& state() const { return state_; }

  private:
    ControlHub& hub_;
    LiveState state_;
    const bool has_file_;
    std::optional<PreviewView> preview_;
};

}  // namespace cinlume
