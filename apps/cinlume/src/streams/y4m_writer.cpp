/*
 * Writes RGB canvases as a YUV4MPEG2 stream. The constructor fixes the chroma layout, limited
 * range and frame rate. The first write_frame takes its frame size, sizes the plane buffer and
 * writes the header. Each frame is converted, written as a FRAME line plus planes, and flushed.
 * Every write goes through put, which sets failed_ on error, and write_frame refuses all further
 * frames after that.
 */
#include "streams/y4m_writer.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"

namespace cinlume {

Y4mWriter::Y4mWriter(std::FILE* file, bool owns_file, std::string name, ChromaLayout layout,
                     std::uint32_t rate_num, std::uint32_t rate_den)
    : file_(file), owns_file_(owns_file), name_(std::move(name)) {
    header_.layout = layout;
    header_.range = YuvRange::Limited;
    header_.rate_num = rate_num;
    header_.rate_den = rate_den;
}

// An owned file is closed; a borrowed one is only flushed and left open for its owner.
Y4mWriter::~Y4mWriter() {
    if (owns_file_ && file_ != nullptr)
        std::fclose(file_);
    else if (file_ != nullptr)
        std::fflush(file_);
}

Result<void> Y4mWriter::put(const void* data, std::size_t size) {
    // Cleared so that a short write that leaves errno unset reports "write failed", not a stale
    // code.
    errno = 0;
    if (std::fwrite(data, 1, size, file_) == size)
        return {};
    failed_ = true;
    const int error = errno;
    if (error == EPIPE)
        return fail(fmt::format("{}: the reading program closed the stream", name_));
    return fail(fmt::format("{}: {}", name_, error != 0 ? errno_text(error) : "write failed"));
}

Result<void> Y4mWriter::write_frame(const Frame& canvas) {
    if (failed_)
        return fail(fmt::format("{}: the stream already failed", name_));
    if (frames_written_ == 0) {
        header_.width = canvas.width;
        header_.height = canvas.height;
        // Sized once from the first frame; the size check below keeps later frames matching it.
        planes_ = ByteBuffer::for_overwrite(header_.planes().total_bytes());
        const std::string line = y4m_header_line(header_);
        if (auto written = put(line.data(), line.size()); !written)
            return written;
    } else if (canvas.width != header_.width || canvas.height != header_.height) {
        // Set here because put was never called, so nothing else would mark the stream as failed.
        failed_ = true;
        return fail(fmt::format("{}: frame size changed from {}x{} to {}x{}", name_, header_.width,
                                header_.height, canvas.width, canvas.height));
    }
    rgb_to_yuv(canvas, header_.layout, planes_, scratch_);
    constexpr std::string_view FRAME_LINE = "FRAME\n";
    if (auto written = put(FRAME_LINE.data(), FRAME_LINE.size()); !written)
        return written;
    if (auto written = put(planes_.data(), planes_.size()); !written)
        return written;
    errno = 0;
    if (std::fflush(file_) != 0) {
        failed_ = true;
        const int error = errno;
        if (error == EPIPE)
            return fail(fmt::format("{}: the reading program closed the stream", name_));
        return fail(fmt::format("{}: {}", name_, errno_text(error)));
    }
    // Counted only after the flush succeeds, so a frame that failed to reach the reader is not
    // included.
    ++frames_written_;
    return {};
}

}  // namespace cinlume
