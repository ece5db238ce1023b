#include "footage/footage_source.hpp"

#include <limits>

namespace cinlume {

std::uint64_t footage_timestamp_ms(std::uint64_t index, std::uint32_t rate_num,
                                   std::uint32_t rate_den) {
    const unsigned __int128 ms =
        static_cast<unsigned __int128>(index) * 1000u * rate_den / rate_num;
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    return ms > MAX ? MAX : static_cast<std::uint64_t>(ms);
}

FootageSource::FootageSource(std::FILE* file, bool owns_file, std::string name,
                             std::optional<std::uint64_t> stream_bytes)
    : file_(file),
      owns_file_(owns_file),
      name_(name),
      stream_bytes_(stream_bytes),
      reader_(file, std::move(name)) {}

FootageSource::~FootageSource() {
    if (owns_file_ && file_ != nullptr)
        std::fclose(file_);
}

Result<void> FootageSource::start() {
    if (!header_read_) {
        auto header = reader_.read_header();
        if (!header)
            return std::unexpected(header.error());
        header_read_ = true;
        planes_ = ByteBuffer::for_overwrite(header->planes().total_bytes());
        if (stream_bytes_)
            total_frames_ = y4m_frame_count(*header, reader_.offset(), *stream_bytes_);
    }
    running_ = true;
    return {};
}

Result<Frame> FootageSource::capture_frame() {
    if (!running_)
        return fail("Footage is not started");
    if (at_end_)
        return fail(name_ + ": end of footage");
    auto read = reader_.read_frame(planes_);
    if (!read)
        return std::unexpected(read.error());
    if (!*read) {
        at_end_ = true;
        return fail(name_ + ": end of footage");
    }
    const Y4mHeader& header = reader_.header();
    Frame frame = Frame::new_frame_for_overwrite(header.width, header.height);
    yuv_to_rgb(planes_, header.layout, header.range, frame);
    frame.timestamp_ms =
        footage_timestamp_ms(reader_.frames_read() - 1, header.rate_num, header.rate_den);
    return frame;
}

Result<void> FootageSource::stop() {
    running_ = false;
    return {};
}

}  // namespace cinlume
