#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/capture_layer.hpp"
#include "cinlume/error.hpp"

namespace cinlume {

// Capture layer over Windows Media Foundation. Devices are the video capture sources
// MFEnumDeviceSources lists, in its order. A device opens through a synchronous source reader set
// to the native media type of the requested size with the highest frame rate (YUY2, NV12, RGB24,
// or MJPG when nothing else exists, whose frames then fail to decode). Media Foundation (and COM
// on the calling thread) is started while a query runs or a device is held, and shut down after.
// Error texts name the failing call, followed by the system's own text and the HRESULT.
class MfCaptureLayer {
  public:
    // An opened capture source with its source reader and negotiated format.
    struct State;
    // One locked sample buffer.
    struct Held;

    // Move-only; destroying it releases the reader and shuts the source down.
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

    // One sample's bytes, locked; destroying it unlocks and releases the sample buffer.
    class Buffer {
      public:
        Buffer(std::unique_ptr<Held> held, RawFrame frame);
        Buffer(Buffer&&) noexcept;
        Buffer& operator=(Buffer&&) noexcept;
        ~Buffer();
        RawFrame frame() const { return frame_; }

      private:
        std::unique_ptr<Held> held_;
        RawFrame frame_;
    };

    Result<std::vector<DeviceInfo>> query_devices() const;
    Result<Device> open_device(std::uint32_t index, FormatRequest request) const;
    Result<void> open_stream(Device& device) const;
    // Blocks in the source reader until the device delivers the next sample.
    Result<Buffer> read_frame(Device& device) const;
    Result<void> stop_stream(Device& device) const;
};

}  // namespace cinlume
