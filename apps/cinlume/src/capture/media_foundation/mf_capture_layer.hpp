#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_layer.hpp"
#include "cinlume/error.hpp"

namespace cinlume {

// Capture layer over Windows Media Foundation, loaded at run time (see mf_runtime.hpp). Devices
// are the video capture sources MFEnumDeviceSources lists, in its order. A device opens through
// an asynchronous source reader with video processing: set to the camera's own media type of the
// requested size in the mode order asked for (YUY2, NV12, RGB24, MJPG), or, when it has none,
// to NV12 of that size converted by the reader. Media Foundation (and COM on the calling thread)
// is started while a query runs or a device is held, and shut down after. Error texts name the
// failing call, followed by the words for the HRESULT and the code.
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
    // Waits at most `wait` for the next sample of the asynchronous source reader (nothing when
    // none came; the request stays pending for the next call).
    Result<std::optional<Buffer>> read_frame(Device& device, std::chrono::milliseconds wait) const;
    Result<void> stop_stream(Device& device) const;
};

}  // namespace cinlume
