#include "footage/footage_source.hpp"

#include <chrono>
#include <limits>

#include "capture/capture_interrupt.hpp"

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
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        // A read in progress finishes first: a file always does, a pipe at its next frame, when
        // its writer goes away or, after a Ctrl+C, within a poll slice.
        thread_.join();
    }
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
        wanted_ = true;  // the first frame, read as soon as the thread runs
        thread_ = std::thread([this] { read_ahead(); });
    }
    running_ = true;
    return {};
}

void FootageSource::read_ahead() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return wanted_ || quit_; });
            if (quit_)
                return;
            wanted_ = false;
        }
        Ahead next = read_next();
        const bool last = next.at_end || !next.frame;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ahead_.emplace(std::move(next));
        }
        changed_.notify_all();
        if (last)
            return;  // nothing follows an error or the end
    }
}

FootageSource::Ahead FootageSource::read_next() {
    auto read = reader_.read_frame(planes_);
    if (!read)
        return Ahead{std::unexpected(std::move(read.error()))};
    if (!*read)
        return Ahead{fail(name_ + ": end of footage"), true};
    const Y4mHeader& header = reader_.header();
    Frame frame = Frame::new_frame_for_overwrite(header.width, header.height);
    yuv_to_rgb(planes_, header.layout, header.range, frame);
    frame.timestamp_ms =
        footage_timestamp_ms(reader_.frames_read() - 1, header.rate_num, header.rate_den);
    return Ahead{std::move(frame)};
}

Result<Frame> FootageSource::capture_frame() {
    if (!running_)
        return fail("Footage is not started");
    if (at_end_)
        return fail(name_ + ": end of footage");
    if (failed_)
        return std::unexpected(*failed_);  // nothing is read after a bad frame
    Ahead next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // In slices, so that a Ctrl+C ends a wait for a pipe that has gone silent.
        while (!changed_.wait_for(lock, std::chrono::milliseconds(50),
                                  [&] { return ahead_.has_value(); })) {
            if (capture_interrupted())
                return fail(name_ + ": reading was interrupted");
        }
        next = std::move(*ahead_);
        ahead_.reset();
        wanted_ = true;  // the frame after it, read while the caller processes this one
    }
    changed_.notify_all();
    if (next.at_end)
        at_end_ = true;
    else if (next.frame)
        ++frames_delivered_;
    else
        failed_ = next.frame.error();
    return std::move(next.frame);
}

Result<void> FootageSource::stop() {
    running_ = false;
    return {};
}

}  // namespace cinlume
