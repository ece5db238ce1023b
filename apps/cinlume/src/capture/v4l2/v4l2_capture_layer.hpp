#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_layer.hpp"
#include "cinlume/error.hpp"

namespace cinlume {

// Capture layer over Video4Linux2, driven directly through its ioctls. Devices are the /dev/videoN
// nodes that can capture video, in numeric order. A device opens at exactly the requested size,
// at the highest frame rate it offers there, and streams through memory-mapped buffers.
// Error texts name the device node and the failing call, followed by the system's own text.
class V4l2CaptureLayer {
  public:
    // An opened device node: descriptor, negotiated format and mapped buffers.
    struct State;

    // Move-only; destroying it stops the stream if still on, unmaps the buffers and closes.
    class Device {
      public:
        explicit Device(std::unique_ptr<State> state);
        Device(Device&&) noexcept;
        Device& operator=(Device&&) noexcept;
        ~Device();
        State& state() { return *state_; }

      private:
        std::unique_ptr<State> state_;
    };

    // One dequeued buffer; destroying it queues the buffer back to the driver. Must not outlive
    // the Device it came from.
    class Buffer {
      public:
        Buffer(State& state, std::uint32_t index, RawFrame frame)
            : state_(&state), index_(index), frame_(frame) {}
        Buffer(Buffer&& other) noexcept;
        Buffer& operator=(Buffer&& other) noexcept;
        ~Buffer();
        RawFrame frame() const { return frame_; }

      private:
        void hand_back();
        State* state_ = nullptr;
        std::uint32_t index_ = 0;
        RawFrame frame_;
    };

    Result<std::vector<DeviceInfo>> query_devices() const;
    Result<Device> open_device(std::uint32_t index, FormatRequest request) const;
    Result<void> open_stream(Device& device) const;
    // Waits at most `wait` for the next frame (nothing when none came or a signal arrived); an
    // unplugged device or one that stopped streaming gives an error.
    Result<std::optional<Buffer>> read_frame(Device& device, std::chrono::milliseconds wait) const;
    Result<void> stop_stream(Device& device) const;

    // Memory-mapped buffers asked of the driver.
    std::uint32_t buffer_count = 4;
};

}  // namespace cinlume
