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
        : index(index),
          width(width),
          height(height),
          started_at(Clock::now()),
          layer(std::move(layer)) {}

    Result<void> start() override {
        auto opened = layer.open_device(index, FormatRequest{width, height});
        if (!opened) {
            return fail(
                fmt::format("Failed to initialize camera {}: {}", index, opened.error().message()),
                opened.error());
        }
        if (auto streaming = layer.open_stream(*opened); !streaming) {
            // `opened` is released on return; a device already held keeps streaming.
            return fail(
                fmt::format("Failed to open camera stream: {}", streaming.error().message()),
                streaming.error());
        }
        device.reset();  // the old device goes only now that the new one streams
        device.emplace(std::move(*opened));
        running = true;
        started_at = Clock::now();
        return {};
    }

    Result<Frame> capture_frame() override {
        if (!device)
            return fail("Camera is not started");
        // The buffer goes back to the layer when `buffer` leaves scope, on every path.
        auto buffer = layer.read_frame(*device);
        if (!buffer) {
            return fail(fmt::format("Failed to capture camera frame: {}", buffer.error().message()),
                        buffer.error());
        }
        auto rgb = decode_to_rgb(buffer->frame());
        if (!rgb) {
            return fail(fmt::format("Failed to decode frame as RGB: {}", rgb.error().message()),
                        rgb.error());
        }
        const std::uint64_t timestamp_ms = whole_millis(started_at, Clock::now());
        // The requested size, not the delivered one: another size fails here, unchanged.
        return Frame::from_rgb(width, height, *rgb, timestamp_ms);
    }

    Result<void> stop() override {
        if (device) {
            typename Layer::Device held = std::move(*device);
            device.reset();
            (void)layer.stop_stream(held);  // stopping always succeeds; `held` is released here
        }
        running = false;
        return {};
    }

    std::pair<std::uint32_t, std::uint32_t> resolution() const override { return {width, height}; }
    bool is_running() const override { return running; }

    std::uint32_t index;
    std::uint32_t width;
    std::uint32_t height;
    std::optional<typename Layer::Device> device;
    typename Clock::time_point started_at;
    bool running = false;
    Layer layer;
};

// The camera of this build, over the platform's capture layer.
using PhysicalCamera = BasicPhysicalCamera<PlatformCaptureLayer>;
extern template class BasicPhysicalCamera<PlatformCaptureLayer>;

}  // namespace cinlume
