/*
 * Reads a YUV4MPEG2 stream through a 64 KiB buffer. read_header takes and parses the first line,
 * and each later read_frame takes one FRAME line and the plane bytes that follow it. Lines come
 * byte by byte from the buffer through read_line, which refills it with fill. Plane bytes first
 * drain what the buffer holds, then go straight from read_some into the caller's span. offset_
 * counts every consumed byte, so messages can name where a line or frame began.
 */
#include "footage/y4m_reader.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "footage/read_some.hpp"

namespace cinlume {

Error Y4mReader::stream_error(std::string_view what) const {
    return Error(fmt::format("{}: {}", name_, what));
}

Result<bool> Y4mReader::fill() {
    auto got = read_some(file_, buffer_.data(), buffer_.size());
    if (!got)
        return std::unexpected(stream_error(got.error().message()));
    // Restarts the window over the refilled buffer; read_line calls fill only once begin_ == end_,
    // so no unread byte is dropped.
    begin_ = 0;
    end_ = *got;
    return end_ != 0;
}

Result<std::string> Y4mReader::read_line(std::string_view what, bool& at_eof) {
    std::string line;
    const std::uint64_t line_at = offset_;
    at_eof = false;
    for (;;) {
        if (begin_ == end_) {
            auto filled = fill();
            if (!filled)
                return std::unexpected(filled.error());
            if (*filled)
                continue;
            // Ending exactly at a line boundary is a clean end of stream; leftover bytes without a
            // closing line break are an error instead.
            at_eof = line.empty();
            if (at_eof)
                return line;
            return std::unexpected(stream_error(
                fmt::format("{} at byte {} ends without a line break", what, line_at)));
        }
        const char c = static_cast<char>(buffer_[begin_++]);
        ++offset_;
        if (c == '\n')
            return line;
        line.push_back(c);
        // The check follows the push, so a line fails once it reaches Y4M_MAX_LINE bytes without a
        // break; offset_ - line.size() is its first byte.
        if (line.size() >= Y4M_MAX_LINE) {
            return std::unexpected(
                stream_error(fmt::format("{} at byte {} is longer than {} bytes", what,
                                         offset_ - line.size(), Y4M_MAX_LINE)));
        }
    }
}

Result<Y4mHeader> Y4mReader::read_header() {
    bool at_eof = false;
    auto line = read_line("stream header", at_eof);
    if (!line)
        return std::unexpected(line.error());
    if (at_eof)
        return std::unexpected(stream_error("empty stream (no YUV4MPEG2 header)"));
    auto header = parse_y4m_header(*line);
    if (!header)
        return std::unexpected(stream_error(header.error().message()));
    header_ = *header;
    return header_;
}

Result<bool> Y4mReader::read_frame(std::span<std::uint8_t> planes) {
    const std::uint64_t frame_number = frames_read_ + 1;
    const std::uint64_t frame_at = offset_;
    bool at_eof = false;
    auto line = read_line(fmt::format("frame {} header", frame_number), at_eof);
    if (!line)
        return std::unexpected(line.error());
    if (at_eof)
        return false;
    // Accepts "FRAME" alone or followed by a space, so "FRAMEX" fails; anything after the space is
    // not examined.
    if (!line->starts_with("FRAME") || (line->size() > 5 && (*line)[5] != ' ')) {
        return std::unexpected(stream_error(
            fmt::format("frame {} at byte {} does not begin with FRAME", frame_number, frame_at)));
    }
    const std::size_t want = header_.planes().total_bytes();
    // What the buffer holds first, the rest straight into the planes.
    std::size_t got = std::min(want, end_ - begin_);
    std::memcpy(planes.data(), buffer_.data() + begin_, got);
    begin_ += got;
    // read_some returns 0 only at the end of the stream, which leaves got short and turns into the
    // truncated-frame error.
    while (got != want) {
        auto more = read_some(file_, planes.data() + got, want - got);
        if (!more)
            return std::unexpected(stream_error(more.error().message()));
        if (*more == 0)
            break;
        got += *more;
    }
    // Counts the partial bytes too, so offset_ stays the true stream position even after a
    // truncated frame.
    offset_ += got;
    if (got != want) {
        return std::unexpected(
            stream_error(fmt::format("frame {} at byte {} is truncated: {} of {} bytes",
                                     frame_number, frame_at, got, want)));
    }
    ++frames_read_;
    return true;
}

std::uint64_t y4m_frame_count(const Y4mHeader& header, std::uint64_t header_bytes,
                              std::uint64_t stream_bytes) {
    // Guards the unsigned subtraction below, which would wrap for a stream no longer than its
    // header.
    if (stream_bytes <= header_bytes)
        return 0;
    constexpr std::uint64_t FRAME_LINE = 6;  // "FRAME\n"
    // For example, with planes of 100 bytes, a 30-byte header and a 350-byte stream: (350 - 30) /
    // 106 = 3 frames, and the 2 leftover bytes are ignored.
    return (stream_bytes - header_bytes) / (FRAME_LINE + header.planes().total_bytes());
}

}  // namespace cinlume
