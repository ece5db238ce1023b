#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "capture/camera_source.hpp"
#include "capture/capture_layer.hpp"
#include "capture/rgb_decode.hpp"
#include "capture_backend.hpp"
#include "image/clock.hpp"

namespace cinlume {

// The attached capture devices in enumeration order, indexed from 0.
Result<std::vector<DeviceInfo>> query_devices();

// A real capture device at a requested size, driven through a capture layer (the platform's in
// the program, a fake in tests) and timed by `Clock`.
//
// States: Created (no device) -> Streaming (device held, after a successful start, from any
// state) -> Stopped (no device, after stop). A failed start changes nothing; time stamps count
// from the last successful start.
template <CaptureLayer Layer, class Clock = MonotonicClock>
class BasicPhysicalCamera final : public CameraSource {
  public:
    BasicPhysicalCamera(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                        Layer layer = Layer{})
        : index_(index),
          width_(width),
          height_(height),
          started_at_(Clock::now()),
          layer_(std::move(layer)) {}

    Result<void> start() override {
        auto opened = layer_.open_device(index_, FormatRequest{width_, height_});
        if (!opened) {
            return fail(
                fmt::format("Failed to initialize camera {}: {}", index_, opened.error().message()),
                opened.error());
        }
        if (auto streaming = layer_.open_stream(*opened); !streaming) {
            // `opened` is released on return; a device already held keeps streaming.
            return fail(
                fmt::format("Failed to open camera stream: {}", streaming.error().message()),
                streaming.error());
        }
        device_.reset();  // the old device goes only now that the new one streams
        device_.emplace(std::move(*opened));
        running_ = true;
        started_at_ = Clock::now();
        return {};
    }

    Result<Frame> capture_frame() override {
        if (!device_)
            return fail("Camera is not started");
        // The buffer goes back to the layer when `buffer` leaves scope, on every path.
        auto buffer = layer_.read_frame(*device_);
        if (!buffer) {
            return fail(fmt::format("Failed to capture camera frame: {}", buffer.error().message()),
                        buffer.error());
        }
        auto rgb = decode_to_rgb(buffer->frame());
        if (!rgb) {
            return fail(fmt::format("Failed to decode frame as RGB: {}", rgb.error().message()),
                        rgb.error());
        }
        const std::uint64_t timestamp_ms = whole_millis(started_at_, Clock::now());
        // The requested size, not the delivered one: another size fails here, unchanged.
        return Frame::from_rgb(width_, height_, *rgb, timestamp_ms);
    }

    Result<void> stop() override {
        if (device_) {
            typename Layer::Device held = std::move(*device_);
            device_.reset();
            (void)layer_.stop_stream(held);  // stopping always succeeds; `held` is released here
        }
        running_ = false;
        return {};
    }

    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {width_, height_};
    }
    bool is_running() const override { return running_; }

  private:
    std::uint32_t index_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::optional<typename Layer::Device> device_;
    typename Clock::time_point started_at_;
    bool running_ = false;
    Layer layer_;
};

// The camera of this build, over the platform's capture layer.
using PhysicalCamera = BasicPhysicalCamera<PlatformCaptureLayer>;
extern template class BasicPhysicalCamera<PlatformCaptureLayer>;

}  // namespace cinlume
