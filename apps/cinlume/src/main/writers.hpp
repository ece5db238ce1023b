#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cinlume/error.hpp"
#include "image/frame.hpp"

namespace cinlume {

// Buffer size of one PPM write.
inline constexpr std::size_t PPM_WRITE_BUFFER_BYTES = 131072;

// Saves one frame as an 8-bit RGB image; the path's extension (any letter case) picks the
// encoder: png, or jpg / jpeg. A missing parent directory is created first; its creation error is
// returned with the system's text. Encoder and file errors read "Failed to save snapshot PNG: "
// followed by the encoder's or the system's text, whatever the format.
Result<void> save_snapshot(const Frame& frame, const std::filesystem::path& path);

// "frame_" + the number padded with zeros to at least six digits + ".ppm".
std::string ppm_file_name(std::uint64_t frame_number);

// The binary PPM header: "P6\n<width> <height>\n255\n".
std::string ppm_header(std::uint32_t width, std::uint32_t height);

// Writes frames as a numbered binary PPM sequence directly into one directory, which must exist.
class FrameRecorder {
  public:
    explicit FrameRecorder(std::filesystem::path output_dir) : output_dir(std::move(output_dir)) {}

    // Creates or truncates output_dir / ppm_file_name(frame_number) and writes the header and the
    // frame's bytes through one PPM_WRITE_BUFFER_BYTES buffer. Errors carry the system's text; a
    // partly written file is left as it is.
    Result<void> write_frame(const Frame& frame, std::uint64_t frame_number) const;

    std::filesystem::path output_dir;
};

// Writes `bytes` to a new file at `path` (created or truncated). Errors carry the system's text.
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// In-memory encoders for 8-bit RGB rows of width * 3 bytes. Errors carry the encoder's text.
// `rgb` must hold width * height * 3 bytes.
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgb);
Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb);

}  // namespace cinlume
