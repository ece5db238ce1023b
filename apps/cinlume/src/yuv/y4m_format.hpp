#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {

// The stream header of a YUV4MPEG2 stream, as far as this program reads and writes it.
struct Y4mHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ChromaLayout layout = ChromaLayout::C420;
    YuvRange range = YuvRange::Limited;
    // Frames per second as a fraction; 25:1 when the stream leaves it unknown (as ffmpeg does).
    std::uint32_t rate_num = 25;
    std::uint32_t rate_den = 1;

    PlaneSizes planes() const { return plane_sizes(width, height, layout); }
    friend bool operator==(const Y4mHeader&, const Y4mHeader&) = default;
};

// Largest frame side accepted: a packed RGB frame of 16384 x 16384 still fits the 32-bit sizes.
inline constexpr std::uint32_t Y4M_MAX_SIDE = 16384;
// Longest stream header or frame header line read, line break included.
inline constexpr std::size_t Y4M_MAX_LINE = 1024;

// Parses the stream header line (the text before its line break). The error says what is wrong:
// not YUV4MPEG2, a missing or bad size, interlacing, samples of more than 8 bits, a chroma layout
// this program does not read, a bad frame rate. 420jpeg, 420mpeg2, 420paldv and 420 are read as
// 4:2:0 (the chroma siting is not compensated), 422, 444 and mono as themselves; interlacing "?"
// (unknown) counts as progressive. XCOLORRANGE=FULL selects the full range, anything else limited.
Result<Y4mHeader> parse_y4m_header(std::string_view line);

// The header line this program writes, line break included: size, rate, progressive, square
// pixels, C420jpeg or C444 (only those two layouts) and the declared range.
std::string y4m_header_line(const Y4mHeader& header);

}  // namespace cinlume
