#include "footage/y4m_reader.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"

namespace cinlume {

Error Y4mReader::stream_error(std::string_view what) const {
    return Error(fmt::format("{}: {}", name_, what));
}

Result<std::string> Y4mReader::read_line(std::string_view what, bool& at_eof) {
    std::string line;
    const std::uint64_t line_at = offset_;
    at_eof = false;
    for (;;) {
        const int c = std::getc(file_);
        if (c == EOF) {
            if (std::ferror(file_))
                return std::unexpected(stream_error(errno_text(errno)));
            at_eof = line.empty();
            if (at_eof)
                return line;
            return std::unexpected(stream_error(
                fmt::format("{} at byte {} ends without a line break", what, line_at)));
        }
        ++offset_;
        if (c == '\n')
            return line;
        line.push_back(static_cast<char>(c));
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
    if (!line->starts_with("FRAME") || (line->size() > 5 && (*line)[5] != ' ')) {
        return std::unexpected(stream_error(
            fmt::format("frame {} at byte {} does not begin with FRAME", frame_number, frame_at)));
    }
    const std::size_t want = header_.planes().total_bytes();
    const std::size_t got = std::fread(planes.data(), 1, want, file_);
    offset_ += got;
    if (got != want) {
        if (std::ferror(file_))
            return std::unexpected(stream_error(errno_text(errno)));
        return std::unexpected(
            stream_error(fmt::format("frame {} at byte {} is truncated: {} of {} bytes",
                                     frame_number, frame_at, got, want)));
    }
    ++frames_read_;
    return true;
}

std::uint64_t y4m_frame_count(const Y4mHeader& header, std::uint64_t header_bytes,
                              std::uint64_t stream_bytes) {
    if (stream_bytes <= header_bytes)
        return 0;
    constexpr std::uint64_t FRAME_LINE = 6;  // "FRAME\n"
    return (stream_bytes - header_bytes) / (FRAME_LINE + header.planes().total_bytes());
}

}  // namespace cinlume
