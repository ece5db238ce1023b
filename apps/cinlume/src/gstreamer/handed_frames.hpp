/*
 * Turns frames pushed in from outside into a CameraSource: hand stores at most one pending frame,
 * replacing any not yet taken, and capture_frame moves it out, so each capture needs a hand before
 * it. start and stop only toggle the running flag, and resolution reports the size of the last
 * captured frame.
 */
#pragma once

#include <optional>
#include <utility>

#include "capture/camera_source.hpp"

namespace cinlume {

// The element's buffers as the chain's camera: each frame handed in is the next one captured.
class HandedFrames final : public CameraSource {
  public:
    void hand(Frame frame) { next_ = std::move(frame); }

    Result<void> start() override {
        running_ = true;
        return {};
    }
    Result<Frame> capture_frame() override {
        if (!next_)
            return fail("no buffer was handed to the chain");
        Frame frame = std::move(*next_);
        // Clearing the slot makes a second capture without a new hand fail instead of returning a
        // moved-from frame.
        next_.reset();
        size_ = {frame.width, frame.height};
        return frame;
    }
    Result<void> stop() override {
        running_ = false;
        return {};
    }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override { return size_; }
    bool is_running() const override { return running_; }

  private:
    std::optional<Frame> next_;
    std::pair<std::uint32_t, std::uint32_t> size_{0, 0};
    bool running_ = false;
};

}  // namespace cinlume
