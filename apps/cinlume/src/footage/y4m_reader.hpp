#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cinlume/error.hpp"
#include "yuv/y4m_format.hpp"

namespace cinlume {

// Reads a YUV4MPEG2 stream from a C stream (a file or a pipe), front to back, through a buffer
// of its own (see read_some: a Ctrl+C ends a wait for a silent pipe). Messages name the stream
// as `name` and say where the fault is (frame number from 1, byte offset from 0).
class Y4mReader {
  public:
    Y4mReader(std::FILE* file, std::string name)
        : file_(file), name_(std::move(name)), buffer_(READ_BUFFER_BYTES) {}

    // The stream header; call once, first.
    Result<Y4mHeader> read_header();

    // The next frame's planes into `planes` (header().planes().total_bytes() bytes). true: a frame
    // was read; false: the stream ended cleanly before another frame. An error for a bad frame
    // header or a frame cut short (a truncated last frame).
    Result<bool> read_frame(std::span<std::uint8_t> planes);

    const Y4mHeader& header() const { return header_; }
    std::uint64_t frames_read() const { return frames_read_; }
    // Bytes consumed so far.
    std::uint64_t offset() const { return offset_; }

  private:
    static constexpr std::size_t READ_BUFFER_BYTES = 65536;

    // More bytes into the empty buffer: false at the end of the stream.
    Result<bool> fill();
    // One line up to its line break (not kept); `at_eof` tells whether the stream ended before
    // its first byte.
    Result<std::string> read_line(std::string_view what, bool& at_eof);
    Error stream_error(std::string_view what) const;

    std::FILE* file_;
    std::string name_;
    Y4mHeader header_;
    std::uint64_t frames_read_ = 0;
    std::uint64_t offset_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;  // bytes of buffer_ not yet consumed: [begin_, end_)
    std::size_t end_ = 0;
};

// Number of whole frames in a stream of `stream_bytes` bytes with this header (its line break
// included, `header_bytes` long), when every frame header is a bare "FRAME\n".
std::uint64_t y4m_frame_count(const Y4mHeader& header, std::uint64_t header_bytes,
                              std::uint64_t stream_bytes);

}  // namespace cinlume
