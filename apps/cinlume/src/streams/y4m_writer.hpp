#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cinlume/error.hpp"
#include "image/frame.hpp"
#include "yuv/y4m_format.hpp"

namespace cinlume {

// Writes processed canvases as a YUV4MPEG2 stream: the stream header before the first frame (it
// takes that frame's size), then a bare "FRAME" line and the planes per frame, flushed at once
// so a reader on a pipe gets every frame as it is made. BT.601, limited range, declared as such.
class Y4mWriter {
  public:
    // `layout`: C420 or C444. `name` names the output in messages. Closes `file` on destruction
    // when `owns_file`.
    Y4mWriter(std::FILE* file, bool owns_file, std::string name, ChromaLayout layout,
              std::uint32_t rate_num, std::uint32_t rate_den);
    ~Y4mWriter();
    Y4mWriter(const Y4mWriter&) = delete;
    Y4mWriter& operator=(const Y4mWriter&) = delete;

    // One frame. An error when the output fails (a reader that went away, a full disk) or when
    // the canvas size differs from the first frame's; nothing more can be written after one.
    Result<void> write_frame(const Frame& canvas);

    std::uint64_t frames_written() const { return frames_written_; }
    // True once a write has failed: the stream is cut short.
    bool failed() const { return failed_; }

  private:
    Result<void> put(const void* data, std::size_t size);

    std::FILE* file_;
    bool owns_file_;
    std::string name_;
    Y4mHeader header_;
    bool failed_ = false;
    std::uint64_t frames_written_ = 0;
    ByteBuffer planes_;
    ByteBuffer scratch_;
};

}  // namespace cinlume
