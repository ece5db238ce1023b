/*
 * Steers the pipeline from the hub at frame boundaries. before_frame drains the queued changes,
 * applies them and reports the resulting state. after_frame reports figures and offers a preview.
 * preview_ carries the view asked for from one call to the other, so the two must be called in
 * pairs around each frame.
 */
#include "control/live_control.hpp"

namespace cinlume {

LiveControl::LiveControl(ControlHub& hub, const LiveState& initial, bool has_file)
    : hub_(hub), state_(initial), has_file_(has_file) {}

LiveControl::Boundary LiveControl::before_frame(VideoPipeline& pipeline) {
    Boundary boundary;
    preview_ = hub_.wanted_preview();
    if (preview_ == PreviewView::Before)
        pipeline.keep_next_capture();
    const std::vector<LiveChange> changes = hub_.take_changes();
    if (changes.empty())
        return boundary;
    LiveState next = state_;
    // Every queued change is folded in order before a single apply; snapshot and key_help count if
    // any change asked.
    for (const LiveChange& change : changes) {
        next = apply_change(next, change, has_file_);
        boundary.snapshot = boundary.snapshot || change.snapshot;
        boundary.key_help = boundary.key_help || change.key_help;
    }
    if (auto applied = pipeline.apply(next.switches); !applied)
        boundary.error = applied.error().message();
    // Reading the switches back makes the state and its description show what was applied, not
    // what was asked.
    next.switches = pipeline.switches();  // as far as it could be applied
    boundary.changed = describe_change(state_, next);
    state_ = next;
    hub_.report_state(state_, boundary.changed, boundary.error);
    return boundary;
}

void LiveControl::after_frame(const ProcessedFrame& frame, VideoPipeline& pipeline,
                              std::uint64_t frames_recorded) {
    hub_.report_frame(frame.stats, state_.switches.auto_framing, frames_recorded);
    if (preview_ == PreviewView::After) {
        hub_.offer_preview(frame.canvas);
    } else if (preview_ == PreviewView::Before) {
        if (const std::optional<Frame> kept = pipeline.take_kept_capture())
            hub_.offer_preview(*kept);
    }
    // Cleared so a preview is offered only for the frame in which it was asked.
    preview_.reset();
}

}  // namespace cinlume
