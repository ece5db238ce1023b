/*
 * Builds a Frame from a caller's packed RGB bytes after checking that the byte count matches the
 * dimensions.
 */
#include "image/frame.hpp"

#include <fmt/format.h>

namespace cinlume {

Result<Frame> Frame::from_rgb(std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> rgb, std::uint64_t timestamp_ms) {
    const std::uint32_t expected = width * height * 3u;
    if (rgb.size() != expected) {
        return fail(fmt::format("Invalid RGB buffer size: expected {} bytes, got {}", expected,
                                rgb.size()));
    }
    Frame frame = new_frame_for_overwrite(width, height);  // the copy writes every byte
    // An empty frame's buffer holds a null pointer, and memcpy with a null pointer is undefined
    // even for zero bytes.
    if (expected != 0)
        std::memcpy(frame.data.data(), rgb.data(), expected);
    frame.timestamp_ms = timestamp_ms;
    return frame;
}

}  // namespace cinlume
