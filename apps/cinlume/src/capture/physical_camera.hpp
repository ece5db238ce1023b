#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "capture/camera_source.hpp"
#include "capture/capture_interrupt.hpp"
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
// from the last successful start. Start waits for the device's first frame, so a camera that is
// busy, blocked or gone fails there rather than at the first capture; that frame is the first
// one captured.
template <CaptureLayer Layer, class Clock = MonotonicClock>
class BasicPhysicalCamera final : public CameraSource {
  public:
    BasicPhysicalCamera(std::uint32_t index, std::uint32_t width, std::uint32_t height,
                        Layer layer = Layer{}, ModeOrder order = ModeOrder::UncompressedFirst)
        : index_(index),
          width_(width),
          height_(height),
          order_(order),
          started_at_(Clock::now()),
          layer_(std::move(layer)) {}

    // Longest wait for one frame (at start and at every capture) before capture fails.
    const std::chrono::milliseconds frame_timeout{5000};
    // One wait of the layer: how soon a stop request is noticed while the device is silent.
    const std::chrono::milliseconds wait_slice{50};
    // Damaged MJPEG frames in a row that end capture with the decode error: about a second of
    // frames at 30 fps. Fewer are dropped and counted.
    const std::uint32_t max_damaged_in_row = 30;

    Result<void> start() override {
        auto opened = layer_.open_device(index_, FormatRequest{width_, height_, order_});
        if (!opened) {
            return fail(
                fmt::format("Failed to initialize camera {}: {}", index_, opened.error().message()),
                opened.error());
        }
        auto streaming = layer_.open_stream(*opened);
        // The device really starts with its first frame; time stamps count from here.
        const typename Clock::time_point started_at = Clock::now();
        Result<typename Layer::Buffer> first = fail("no stream");
        if (streaming)
            first = next_buffer(*opened);
        else
            first = std::unexpected(std::move(streaming.error()));
        if (!first) {
            // `opened` is released on return; a device already held keeps streaming.
            return fail(fmt::format("Failed to open camera stream: {}", first.error().message()),
                        first.error());
        }
        // The old device goes only now that the new one delivers (its buffer before it).
        pending_.reset();
        device_.reset();
        device_.emplace(std::move(*opened));
        pending_.emplace(std::move(*first));
        running_ = true;
        started_at_ = started_at;
        dropped_ = 0;
        return {};
    }

    Result<Frame> capture_frame() override {
        if (!device_)
            return fail("Camera is not started");
        for (std::uint32_t damaged = 0;;) {
            // The buffer goes back to the layer when `buffer` leaves scope, on every path.
            Result<typename Layer::Buffer> buffer = take_pending();
            if (!buffer)
                buffer = next_buffer(*device_);
            if (!buffer) {
                return fail(
                    fmt::format("Failed to capture camera frame: {}", buffer.error().message()),
                    buffer.error());
            }
            const RawFrame raw = buffer->frame();
            auto rgb = decode_to_rgb(raw);
            if (!rgb) {
                // USB transfers garble or cut MJPEG frames now and then: such a frame is
                // dropped; only a run of them means the stream itself is broken.
                if (raw.format == PixelFormat::Mjpeg && ++damaged < max_damaged_in_row) {
                    ++dropped_;
                    continue;
                }
                return fail(fmt::format("Failed to decode frame as RGB: {}", rgb.error().message()),
                            rgb.error());
            }
            const std::uint64_t timestamp_ms = whole_millis(started_at_, Clock::now());
            // The requested size, not the delivered one: another size fails here, unchanged.
            return Frame::from_rgb(width_, height_, *rgb, timestamp_ms);
        }
    }

    Result<void> stop() override {
        pending_.reset();  // a buffer never outlives its device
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
    std::uint64_t dropped_frames() const override { return dropped_; }

  private:
    // The first frame, held since start, once.
    Result<typename Layer::Buffer> take_pending() {
        if (!pending_)
            return fail("no pending frame");
        typename Layer::Buffer buffer = std::move(*pending_);
        pending_.reset();
        return buffer;
    }

    // Waits for the device's next frame in slices, until it comes, the device fails,
    // `frame_timeout` passes or a stop request is raised.
    Result<typename Layer::Buffer> next_buffer(typename Layer::Device& device) {
        const typename Clock::time_point deadline = Clock::now() + frame_timeout;
        for (;;) {
            if (capture_interrupted())
                return fail("interrupted by a stop request");
            auto read = layer_.read_frame(device, wait_slice);
            if (!read)
                return std::unexpected(std::move(read.error()));
            if (*read)
                return std::move(**read);
            if (Clock::now() >= deadline) {
                return fail(fmt::format("the camera delivered no frame within {} ms",
                                        frame_timeout.count()));
            }
        }
    }

    std::uint32_t index_;
    std::uint32_t width_;
    std::uint32_t height_;
    ModeOrder order_;
    std::optional<typename Layer::Device> device_;
    std::optional<typename Layer::Buffer> pending_;  // after device_: destroyed before it
    typename Clock::time_point started_at_;
    bool running_ = false;
    std::uint64_t dropped_ = 0;
    Layer layer_;
};

// The camera of this build, over the platform's capture layer.
using PhysicalCamera = BasicPhysicalCamera<PlatformCaptureLayer>;
extern template class BasicPhysicalCamera<PlatformCaptureLayer>;

}  // namespace cinlume
