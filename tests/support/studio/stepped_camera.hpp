/*
 * A CameraSource that renders the studio subject at a fixed time step per frame instead of a
 * clock, optionally painting a black rectangle over a chosen range of frames. start resets the
 * frame counter. capture_frame renders frame next_ at next_ * step_s_, applies the blank, stamps
 * the frame and advances. stop only clears the running flag.
 */
#pragma once

#include <algorithm>
#include <cstdint>

#include "capture/camera_source.hpp"
#include "capture/virtual_camera.hpp"
#include "image/canvas.hpp"
#include "image/geometry.hpp"

namespace cinlume {

// The virtual presenter on a virtual clock: frame n shows elapsed time n * step_s, so whole-chain
// runs are reproducible without the wall clock.
class SteppedCamera final : public CameraSource {
  public:
    explicit SteppedCamera(float step_s = 1.0f / 60.0f, std::uint32_t width = CANVAS_WIDTH,
                           std::uint32_t height = CANVAS_HEIGHT)
        : step_s_(step_s), width_(width), height_(height) {}

    Result<void> start() override {
        running_ = true;
        // Restarting replays the same frames from time zero.
        next_ = 0;
        return {};
    }
    Result<Frame> capture_frame() override {
        if (!running_)
            return fail("Virtual camera is stopped");
        const float t = static_cast<float>(next_) * step_s_;
        Frame frame = render_studio_subject(width_, height_, t);
        // The range is half-open. Both ends default to 0, so nothing is blanked until blank is
        // called.
        if (next_ >= blank_from_ && next_ < blank_to_)
            blank_region(frame);
        // The timestamp assumes 60 frames a second whatever step_s_ is, with truncation: frame 1
        // gets 16 ms, frame 90 gets 1500 ms.
        frame.timestamp_ms = next_ * 1000u / 60u;
        ++next_;
        return frame;
    }
    Result<void> stop() override {
        running_ = false;
        return {};
    }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {width_, height_};
    }
    bool is_running() const override { return running_; }

    // Frames [from, to) show `region` (whole pixels) in black, as if something covered the
    // presenter.
    void blank(PixelRect region, std::uint64_t from, std::uint64_t to) {
        blank_ = region;
        blank_from_ = from;
        blank_to_ = to;
    }

  private:
    void blank_region(Frame& frame) const {
        // Parts of the region past the frame's right or bottom edge are skipped.
        for (std::uint64_t y = blank_.y; y < std::min<std::uint64_t>(blank_.bottom(), height_); ++y)
            for (std::uint64_t x = blank_.x; x < std::min<std::uint64_t>(blank_.right(), width_);
                 ++x)
                frame.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                Rgb{0, 0, 0});
    }

    float step_s_;
    std::uint32_t width_;
    std::uint32_t height_;
    // Index of the next frame to capture; blank_from_ and blank_to_ count in these indices.
    std::uint64_t next_ = 0;
    PixelRect blank_;
    std::uint64_t blank_from_ = 0;
    std::uint64_t blank_to_ = 0;
    bool running_ = false;
};

}  // namespace cinlume
