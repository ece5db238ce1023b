#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"
#include "image/frame.hpp"

namespace cinlume {

// A video output device (a v4l2loopback node that meeting apps and browsers open as a camera),
// seen through a small device layer: the writer below negotiates the format, converts the
// canvases and turns every failure into a clear message; the layer only makes the system calls.
// The platform's layer is chosen at build time (Video4Linux2 on Linux, none elsewhere); the tests
// drive the writer through a fake one.

// A four-character pixel format code, as Video4Linux2 spells it ('Y','U','Y','V' -> "YUYV").
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}
// The formats the writer can produce, in the order it offers them: packed 4:2:2 first (what
// browsers accept most reliably from a loopback camera), then planar 4:2:0, then plain RGB.
inline constexpr std::uint32_t FOURCC_YUYV = fourcc('Y', 'U', 'Y', 'V');
inline constexpr std::uint32_t FOURCC_I420 = fourcc('Y', 'U', '1', '2');
inline constexpr std::uint32_t FOURCC_RGB24 = fourcc('R', 'G', 'B', '3');
inline constexpr std::uint32_t OFFERED_FORMATS[] = {FOURCC_YUYV, FOURCC_I420, FOURCC_RGB24};

// The code as text ("YUYV"); unprintable bytes as '?'.
std::string fourcc_text(std::uint32_t code);

// Picture format of a device's output, as asked for and as the driver answers.
struct VideoDeviceFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixel_format = 0;  // fourcc
    std::uint32_t bytes_per_line = 0;
    std::uint32_t image_bytes = 0;  // the driver may round this up (to whole pages, say)
    friend bool operator==(const VideoDeviceFormat&, const VideoDeviceFormat&) = default;
};

// The format the writer asks for: `pixel_format` (one of OFFERED_FORMATS) at width x height,
// rows without padding, one frame's bytes.
VideoDeviceFormat requested_format(std::uint32_t pixel_format, std::uint32_t width,
                                   std::uint32_t height);

// What a device says it is.
struct VideoDeviceCapabilities {
    std::string driver;  // "v4l2 loopback" for a loopback device
    std::string card;    // its label ("Cinlume" with card_label=Cinlume)
    bool video_output = false;
};

// The driver name a v4l2loopback device reports.
inline constexpr std::string_view LOOPBACK_DRIVER = "v4l2 loopback";

// A call on a device: its value, or the errno value the system gave.
template <typename T>
using DeviceCall = std::expected<T, int>;

// One opened device node; closes it on destruction.
class VideoOutputDevice {
  public:
    virtual ~VideoOutputDevice() = default;
    virtual DeviceCall<VideoDeviceCapabilities> query_capabilities() = 0;
    // Asks for `format`; on success `format` holds what the driver set, which may differ.
    virtual DeviceCall<void> set_format(VideoDeviceFormat& format) = 0;
    // The frame rate readers are told, rate_num / rate_den frames per second.
    virtual DeviceCall<void> set_frame_rate(std::uint32_t rate_num, std::uint32_t rate_den) = 0;
    // Writes some of `bytes`; how many were taken.
    virtual DeviceCall<std::size_t> write(std::span<const std::uint8_t> bytes) = 0;
};

// Opens device nodes.
class VideoDeviceLayer {
  public:
    virtual ~VideoDeviceLayer() = default;
    virtual DeviceCall<std::unique_ptr<VideoOutputDevice>> open(const std::string& path) = 0;
};

// The layer of this build; an error saying so plainly where the build has none.
Result<std::unique_ptr<VideoDeviceLayer>> platform_video_device_layer();

// Writes processed canvases to a video output device, one write per frame (what v4l2loopback
// takes). The colour matrix is BT.601, limited range, as for the YUV4MPEG2 stream.
class VideoDeviceOutput {
  public:
    // Opens `path` through `layer` and negotiates width x height in the first of OFFERED_FORMATS
    // the device takes. Errors name the device and what is wrong: cannot open, busy, not a
    // video output, every format refused.
    static Result<std::unique_ptr<VideoDeviceOutput>> open(
        VideoDeviceLayer& layer, const std::string& path, std::uint32_t width, std::uint32_t height,
        std::uint32_t rate_num, std::uint32_t rate_den);

    // One canvas as one frame. An error when the device fails (gone, busy) or the canvas size is
    // not the negotiated one; nothing more is written after one.
    Result<void> write_frame(const Frame& canvas);

    const VideoDeviceFormat& format() const { return format_; }
    const VideoDeviceCapabilities& capabilities() const { return capabilities_; }
    const std::string& path() const { return path_; }
    std::uint64_t frames_written() const { return frames_written_; }

    VideoDeviceOutput(std::unique_ptr<VideoOutputDevice> device, std::string path,
                      VideoDeviceCapabilities capabilities, VideoDeviceFormat format);

  private:
    Result<void> put(std::span<const std::uint8_t> bytes);

    std::unique_ptr<VideoOutputDevice> device_;
    std::string path_;
    VideoDeviceCapabilities capabilities_;
    VideoDeviceFormat format_;
    bool failed_ = false;
    std::uint64_t frames_written_ = 0;
    ByteBuffer frame_;    // one converted frame
    ByteBuffer scratch_;  // conversion working memory
};

// Bytes of one frame of `pixel_format` (one of OFFERED_FORMATS) at width x height.
std::size_t video_frame_bytes(std::uint32_t pixel_format, std::uint32_t width,
                              std::uint32_t height);

// `canvas` in `pixel_format` (one of OFFERED_FORMATS) into `out` (video_frame_bytes of it).
void convert_canvas(const Frame& canvas, std::uint32_t pixel_format, std::span<std::uint8_t> out,
                    ByteBuffer& scratch);

}  // namespace cinlume
