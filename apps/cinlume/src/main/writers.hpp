#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cinlume/error.hpp"
#include "image/frame.hpp"

namespace cinlume {

// Buffer size of one PPM write.
inline constexpr std::size_t PPM_WRITE_BUFFER_BYTES = 131072;

// Saves one frame as an 8-bit RGB image; the path's extension (any letter case) picks the
// encoder: png, or jpg / jpeg. A missing parent directory is created first; its creation error
// reads "<directory>: <system's text>". Encoder errors read "Failed to save snapshot PNG: " (JPEG
// for jpg / jpeg) followed by the encoder's text, file errors the same prefix, the path, ": " and
// the system's text. The image is written beside the path and renamed over it only when complete:
// a failed save leaves an existing file untouched and no partial or empty file behind.
Result<void> save_snapshot(const Frame& frame, const std::filesystem::path& path);

// "frame_" + the number padded with zeros to at least six digits + ".ppm".
std::string ppm_file_name(std::uint64_t frame_number);

// The binary PPM header: "P6\n<width> <height>\n255\n".
std::string ppm_header(std::uint32_t width, std::uint32_t height);

// Writes frames as a numbered binary PPM sequence directly into one directory, which must exist.
class FrameRecorder {
  public:
    explicit FrameRecorder(std::filesystem::path output_dir) : output_dir(std::move(output_dir)) {}

    // Writes the frame to frame_path(frame_number) with write_ppm, replacing an existing file.
    // The file is written under a temporary name beside it and renamed into place when complete,
    // so a failed write leaves no partial file under the frame's name. Errors carry the system's
    // text.
    Result<void> write_frame(const Frame& frame, std::uint64_t frame_number) const;

    // output_dir / ppm_file_name(frame_number).
    std::filesystem::path frame_path(std::uint64_t frame_number) const;

    std::filesystem::path output_dir;
};

// Creates or truncates `path` and writes the binary PPM header and the frame's bytes through one
// PPM_WRITE_BUFFER_BYTES buffer. Errors carry the system's text.
Result<void> write_ppm(const Frame& frame, const std::filesystem::path& path);

// Runs `write` on `temporary_path` and renames that file over `path` when it succeeded; on any
// failure removes the temporary file and returns the error (the rename's with the system's text).
Result<void> replace_file(const std::filesystem::path& path,
                          const std::filesystem::path& temporary_path,
                          const std::function<Result<void>(const std::filesystem::path&)>& write);

// Where a file that replaces `path` as a whole is written first, and the file it replaces.
struct ReplacementPaths {
    std::filesystem::path target;     // `path`, its symbolic links followed
    std::filesystem::path temporary;  // a short random name beside the target, `kind` in it
};
// The paths of writing `path` under a temporary name; nullopt when `path` is an existing file
// that is not a regular one (a device, a FIFO), which is written directly.
std::optional<ReplacementPaths> replacement_paths(const std::filesystem::path& path,
                                                  std::string_view kind);

// Counts a recording's written and lost frames and words what the console says about them.
class RecordingTally {
  public:
    // Lost frames reported one by one; later losses are only counted.
    static constexpr std::uint64_t REPORTED_LOSSES = 3;

    void frame_written() { ++written_; }
    // Counts a frame that could not be written and returns the line (without its line end) to
    // print on standard error: the frame's path and the reason for the first REPORTED_LOSSES
    // losses, one notice after them, then nothing (empty).
    std::string frame_lost(const std::filesystem::path& path, const Error& error);
    // The closing line when frames were lost, empty when none was.
    std::string summary() const;

    std::uint64_t written() const { return written_; }
    std::uint64_t lost() const { return lost_; }

  private:
    std::uint64_t written_ = 0;
    std::uint64_t lost_ = 0;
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
