/*
 * Opens a video output device through a device layer, settles its picture format and writes
 * canvases to it. VideoDeviceOutput::open checks that the node is a video output, then tries
 * OFFERED_FORMATS in order and keeps the first whose answer matches what was asked. The object it
 * builds sizes its frame buffer from that format. write_frame converts each canvas into that
 * buffer, and put() feeds it to the device until every byte is taken. Once a write or a size check
 * fails, failed_ stays set and later frames are refused.
 */
#include "streams/video_device_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {
namespace {

// Bytes per row of a frame in `pixel_format`; the luma row for the planar format.
std::uint32_t natural_bytes_per_line(std::uint32_t pixel_format, std::uint32_t width) {
    // YUYV carries two pixels in four bytes, so an odd width rounds up: 1281 pixels give 641 * 4 =
    // 2564 bytes. Any other format falls through to one byte per pixel, the luma row of I420.
    if (pixel_format == FOURCC_YUYV)
        return (width + 1) / 2 * 4;
    if (pixel_format == FOURCC_RGB24)
        return width * 3;
    return width;
}

// The driver set exactly what was asked, or at least room for it: a larger image size is fine
// (v4l2loopback rounds it up to whole pages), anything else is a different format.
bool answer_matches(const VideoDeviceFormat& asked, const VideoDeviceFormat& answer) {
    // An image_bytes of 0 is taken as the driver not saying, and passes.
    return answer.pixel_format == asked.pixel_format && answer.width == asked.width &&
           answer.height == asked.height && answer.bytes_per_line == asked.bytes_per_line &&
           (answer.image_bytes == 0 || answer.image_bytes >= asked.image_bytes);
}

// Failures that mean the device went away under the writer (unplugged, module removed).
bool device_gone(int error) {
    return error == ENODEV || error == EIO || error == ENXIO;
}

std::string offered_list() {
    std::string text;
    // Separators go before every name but the first, with " or " before the last, so three formats
    // read as A, B or C.
    for (std::size_t i = 0; i < std::size(OFFERED_FORMATS); ++i) {
        if (i != 0)
            text += i + 1 == std::size(OFFERED_FORMATS) ? " or " : ", ";
        text += fourcc_text(OFFERED_FORMATS[i]);
    }
    return text;
}

}  // namespace

std::string fourcc_text(std::uint32_t code) {
    std::string text(4, '?');
    // The lowest byte is the first character, as fourcc() packs them; a byte outside printable
    // ASCII keeps its '?'.
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c >= ' ' && c <= '~')
            text[static_cast<std::size_t>(i)] = c;
    }
    return text;
}

std::size_t video_frame_bytes(std::uint32_t pixel_format, std::uint32_t width,
                              std::uint32_t height) {
    // I420's planes are sized by plane_sizes for 4:2:0; the packed formats are rows times height,
    // so 1280x720 YUYV gives 2560 * 720 = 1843200 bytes.
    if (pixel_format == FOURCC_I420)
        return plane_sizes(width, height, ChromaLayout::C420).total_bytes();
    return std::size_t{natural_bytes_per_line(pixel_format, width)} * height;
}

VideoDeviceFormat requested_format(std::uint32_t pixel_format, std::uint32_t width,
                                   std::uint32_t height) {
    return VideoDeviceFormat{
        width, height, pixel_format, natural_bytes_per_line(pixel_format, width),
        static_cast<std::uint32_t>(video_frame_bytes(pixel_format, width, height))};
}

void convert_canvas(const Frame& canvas, std::uint32_t pixel_format, std::span<std::uint8_t> out,
                    ByteBuffer& scratch) {
    // out must be video_frame_bytes of the canvas's size; the RGB branch copies the canvas's whole
    // byte count into it.
    if (pixel_format == FOURCC_YUYV) {
        rgb_to_yuyv(canvas, out, scratch);
    } else if (pixel_format == FOURCC_I420) {
        rgb_to_i420(canvas, out, scratch);
    } else {
        // RGB3 is R G B per pixel, the canvas's own layout.
        std::memcpy(out.data(), canvas.data.data(), canvas.data.size());
    }
}

// The frame buffer is sized from the format passed in, which open() gives as the one it asked for
// rather than the driver's possibly larger answer. Its bytes stay unset until convert_canvas fills
// them.
VideoDeviceOutput::VideoDeviceOutput(std::unique_ptr<VideoOutputDevice> device, std::string path,
                                     VideoDeviceCapabilities capabilities, VideoDeviceFormat format)
    : device_(std::move(device)),
      path_(std::move(path)),
      capabilities_(std::move(capabilities)),
      format_(format),
      frame_(ByteBuffer::for_overwrite(
          video_frame_bytes(format.pixel_format, format.width, format.height))) {}

Result<std::unique_ptr<VideoDeviceOutput>> VideoDeviceOutput::open(
    VideoDeviceLayer& layer, const std::string& path, std::uint32_t width, std::uint32_t height,
    std::uint32_t rate_num, std::uint32_t rate_den) {
    auto device = layer.open(path);
    if (!device) {
        const int error = device.error();
        if (error == ENOENT) {
            return fail(fmt::format(
                "Video device {} does not exist (is the v4l2loopback module loaded?)", path));
        }
        if (error == EBUSY)
            return fail(fmt::format("Video device {} is busy: another program holds it", path));
        return fail(fmt::format("Failed to open video device {}: {}", path, errno_text(error)));
    }

    auto capabilities = (*device)->query_capabilities();
    // EINVAL is treated like ENOTTY: the node does not answer the capability query as a video
    // device.
    if (!capabilities) {
        // ENOTTY: the node answers no video ioctl at all (a regular file, a terminal).
        if (capabilities.error() == ENOTTY || capabilities.error() == EINVAL)
            return fail(fmt::format("{} is not a video device", path));
        return fail(fmt::format("Failed to query video device {}: {}", path,
                                errno_text(capabilities.error())));
    }
    if (!capabilities->video_output) {
        // With exclusive_caps=1 a loopback device offers its output only while no writer is
        // attached: the likely cause is another program writing to it.
        const std::string why = capabilities->driver == LOOPBACK_DRIVER
                                    ? ": another program may already be writing to it"
                                    : "";
        return fail(fmt::format("{} is not a video output device ({} \"{}\"{})", path,
                                capabilities->driver, capabilities->card, why));
    }

    for (const std::uint32_t pixel_format : OFFERED_FORMATS) {
        const VideoDeviceFormat asked = requested_format(pixel_format, width, height);
        VideoDeviceFormat answer = asked;
        if (auto set = (*device)->set_format(answer); !set) {
            // EINVAL means this format is refused and the next one is tried; EBUSY and any other
            // error end the search.
            if (set.error() == EINVAL)
                continue;  // this format refused: try the next
            if (set.error() == EBUSY) {
                return fail(fmt::format(
                    "Video device {} is busy: another program is writing to it in another format",
                    path));
            }
            return fail(fmt::format("Failed to set the format of video device {}: {}", path,
                                    errno_text(set.error())));
        }
        // A driver that took the call but set something else, such as another size or row length,
        // counts as refusing the format; the next set_format replaces it.
        if (!answer_matches(asked, answer))
            continue;
        // Readers are told the rate; a device without the setting still takes the frames.
        (void)(*device)->set_frame_rate(rate_num, rate_den);
        // The format stored is asked, which answer_matches lets differ from the answer only by a
        // larger or unstated image size.
        return std::make_unique<VideoDeviceOutput>(std::move(*device), path,
                                                   std::move(*capabilities), asked);
    }
    return fail(fmt::format("Video device {} refused the format: {}x{} in {}", path, width, height,
                            offered_list()));
}

Result<void> VideoDeviceOutput::put(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DeviceCall<std::size_t> taken = device_->write(bytes);
        if (!taken) {
            const int error = taken.error();
            if (error == EINTR)
                continue;  // a signal arrived before anything was written
            // Any error but EINTR marks the writer failed before the message is chosen, so
            // write_frame refuses every later frame.
            failed_ = true;
            if (device_gone(error))
                return fail(
                    fmt::format("{}: the video device is gone ({})", path_, errno_text(error)));
            return fail(fmt::format("{}: {}", path_, errno_text(error)));
        }
        // A write that takes nothing would loop here forever, so it is treated as a failure.
        if (*taken == 0) {
            failed_ = true;
            return fail(fmt::format("{}: the video device took no bytes", path_));
        }
        // A count larger than what was offered is clamped so subspan stays within the span; after
        // a partial write the rest goes in the next turn.
        bytes = bytes.subspan(std::min(*taken, bytes.size()));
    }
    return {};
}

Result<void> VideoDeviceOutput::write_frame(const Frame& canvas) {
    if (failed_)
        return fail(fmt::format("{}: the video device already failed", path_));
    // A size mismatch also sets failed_, so one wrong canvas stops the output for good.
    if (canvas.width != format_.width || canvas.height != format_.height) {
        failed_ = true;
        return fail(fmt::format("{}: frame size {}x{} differs from the device's {}x{}", path_,
                                canvas.width, canvas.height, format_.width, format_.height));
    }
    convert_canvas(canvas, format_.pixel_format, frame_, scratch_);
    if (auto written = put(frame_); !written)
        return written;
    // Only frames whose every byte the device took are counted.
    ++frames_written_;
    return {};
}

}  // namespace cinlume
