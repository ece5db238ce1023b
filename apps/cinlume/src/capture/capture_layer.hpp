#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cinlume/error.hpp"

// The camera-capture layer: what a platform backend (V4L2, Media Foundation) offers to
// PhysicalCamera, plus the pieces every backend shares (device records, pixel formats and the
// mode choice; the decode to RGB is in rgb_decode.hpp). The backend is chosen at build time;
// PhysicalCamera takes it as a template parameter, so tests can drive the camera through a fake
// layer.
namespace cinlume {

// One attached video capture device, as the device listing shows it.
struct DeviceInfo {
    std::uint32_t index = 0;  // enumeration position; the value to pass as the camera index
    std::string name;         // the device's own (friendly) name
    std::string description;  // fixed text naming the backend
    std::string extra;        // backend details: device path, bus or symbolic link
};

// Pixel formats a raw frame can arrive in. All of them decode to RGB.
enum class PixelFormat {
    Yuyv,   // 4:2:2 packed, Y0 U Y1 V for each pair of pixels
    Nv12,   // 4:2:0, Y plane then one interleaved U V plane at half size in both directions
    Grey,   // one byte of luma per pixel
    Rgb24,  // R G B per pixel
    Bgr24,  // B G R per pixel
    Mjpeg,  // one JPEG image per frame (motion JPEG)
};

// How the modes of the requested size are ranked.
enum class ModeOrder {
    // Uncompressed formats before MJPEG, then the highest frame rate: the picture stays exactly
    // what an uncompressed mode delivers wherever the camera offers one.
    UncompressedFirst,
    // The highest frame rate whatever the format (USB webcams usually reach 30 fps at 1280x720
    // only in MJPEG); among equal rates uncompressed first.
    FastestFirst,
};

// The size a camera is opened at. The layer picks a mode of exactly this size in the given
// order, or fails the open.
struct FormatRequest {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ModeOrder order = ModeOrder::UncompressedFirst;
};

// A frame as the device delivered it. `bytes` is borrowed from the layer's buffer and valid only
// while that buffer is held.
struct RawFrame {
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bytes from the start of one row to the next (of the luma plane for Nv12, whose chroma plane
    // uses the same stride and starts right after `height` luma rows).
    std::size_t stride = 0;
    // Rows stored bottom row first (Windows RGB24 bitmaps).
    bool bottom_up = false;
    std::span<const std::uint8_t> bytes;
};

// One way a device can deliver frames, as found while enumerating its formats.
struct CaptureMode {
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Frames per second as the fraction fps_num / fps_den; 0 / 1 when the device does not say.
    std::uint32_t fps_num = 0;
    std::uint32_t fps_den = 1;
    // Backend's own reference to the mode (a fourcc, a media type position).
    std::uint32_t native = 0;
};

// The mode to open for `request`: exact size only; ranked by `request.order`; among equals the
// one listed first. Empty when no mode has the size.
std::optional<CaptureMode> choose_capture_mode(std::span<const CaptureMode> modes,
                                               FormatRequest request);

// What a capture backend provides. `Device` is an opened camera: move-only, and destroying it
// releases the device (stopping its stream if still open). `Buffer` is one delivered frame:
// `frame()` shows its bytes, and destroying it hands the buffer back to the layer.
// `read_frame(device, wait)` waits at most about `wait` for the next frame: a buffer, nothing
// when none came in time, or an error when the device failed; the camera decides how long to
// keep asking.
template <class L>
concept CaptureLayer = std::movable<typename L::Device> && std::movable<typename L::Buffer> &&
    requires(L& layer, typename L::Device& device, const typename L::Buffer& buffer,
             std::uint32_t index, FormatRequest request, std::chrono::milliseconds wait) {
    { layer.query_devices() } -> std::same_as<Result<std::vector<DeviceInfo>>>;
    { layer.open_device(index, request) } -> std::same_as<Result<typename L::Device>>;
    { layer.open_stream(device) } -> std::same_as<Result<void>>;
    { layer.read_frame(device, wait) } -> std::same_as<Result<std::optional<typename L::Buffer>>>;
    { layer.stop_stream(device) } -> std::same_as<Result<void>>;
    { buffer.frame() } -> std::same_as<RawFrame>;
};

}  // namespace cinlume
