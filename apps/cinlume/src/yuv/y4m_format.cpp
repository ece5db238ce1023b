/*
 * Parses the text line that opens a YUV4MPEG2 stream into a Y4mHeader and formats the line this
 * program writes back. The parser checks the magic word, then walks space-separated fields, each a
 * one-letter key followed by its value. Width and height must appear; every other field only
 * overrides a default, and a later field of the same key wins. Chroma tags are matched exactly
 * against a table, and an unmatched tag is checked once more so that deep-sample layouts get their
 * own message.
 */
#include "yuv/y4m_format.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"

namespace cinlume {
namespace {

// The whole text must be one decimal number. Empty text, a sign, trailing characters, zero, or a
// value past 32 bits give nullopt.
std::optional<std::uint32_t> positive_u32(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

struct ChromaTag {
    std::string_view tag;
    ChromaLayout layout;
};
// Matching is by whole-string equality, so the order of the entries does not matter.
constexpr ChromaTag CHROMA_TAGS[] = {
    {"420jpeg", ChromaLayout::C420},  {"420mpeg2", ChromaLayout::C420},
    {"420paldv", ChromaLayout::C420}, {"420", ChromaLayout::C420},
    {"422", ChromaLayout::C422},      {"444", ChromaLayout::C444},
    {"mono", ChromaLayout::Mono},
};

Result<ChromaLayout> chroma_layout(std::string_view tag) {
    for (const ChromaTag& known : CHROMA_TAGS) {
        if (tag == known.tag)
            return known.layout;
    }
    // ffmpeg's deeper layouts: 420p10, 422p12, 444p16, mono16, ...
    const bool deep =
        (tag.size() > 3 && tag[3] == 'p') || (tag.starts_with("mono") && tag.size() > 4);
    if (deep) {
        return fail(
            fmt::format("C{}: samples of more than 8 bits are not supported (convert to "
                        "8 bits, e.g. ffmpeg -pix_fmt yuv420p)",
                        ascii_printable(tag)));
    }
    return fail(
        fmt::format("C{}: chroma layout not supported (420jpeg, 420mpeg2, 420paldv, 422, "
                    "444 and mono are)",
                    ascii_printable(tag)));
}

}  // namespace

Result<Y4mHeader> parse_y4m_header(std::string_view line) {
    constexpr std::string_view MAGIC = "YUV4MPEG2";
    // The magic word must be followed by a space or end the line, so "YUV4MPEG2X" is refused. A
    // bare "YUV4MPEG2" passes here and fails later for lacking W.
    if (!line.starts_with(MAGIC) || (line.size() > MAGIC.size() && line[MAGIC.size()] != ' '))
        return fail("not a YUV4MPEG2 stream (it must begin with \"YUV4MPEG2 \")");
    Y4mHeader header;
    bool has_width = false;
    bool has_height = false;
    std::string_view rest = line.substr(MAGIC.size());
    while (!rest.empty()) {
        // Runs of spaces between fields are skipped; trailing spaces end the loop.
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const std::size_t end = rest.find(' ');
        const std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The field is never empty: it starts at a non-space character, so front() is safe.
        const char key = field.front();
        const std::string_view value = field.substr(1);
        switch (key) {
            case 'W':
            case 'H': {
                const auto side = positive_u32(value);
                // W0, a non-number or W16385 are refused; W16384 is the largest accepted.
                if (!side || *side > Y4M_MAX_SIDE) {
                    return fail(fmt::format("{}: bad frame {} (1 to {} pixels)",
                                            ascii_printable(field), key == 'W' ? "width" : "height",
                                            Y4M_MAX_SIDE));
                }
                (key == 'W' ? header.width : header.height) = *side;
                (key == 'W' ? has_width : has_height) = true;
                break;
            }
            case 'F': {
                const std::size_t colon = value.find(':');
                if (colon == std::string_view::npos)
                    return fail(fmt::format("{}: bad frame rate (expected F<num>:<den>)",
                                            ascii_printable(field)));
                const std::string_view num = value.substr(0, colon);
                const std::string_view den = value.substr(colon + 1);
                // Only the exact "0:0" means unknown. "F0:1" or "F30:0" is an error, because
                // positive_u32 refuses zero.
                if (num == "0" && den == "0")
                    break;  // unknown: keep 25:1
                const auto n = positive_u32(num);
                const auto d = positive_u32(den);
                if (!n || !d)
                    return fail(fmt::format("{}: bad frame rate (expected F<num>:<den>)",
                                            ascii_printable(field)));
                header.rate_num = *n;
                header.rate_den = *d;
                break;
            }
            case 'I':
                // Any other interlace value is refused, including the empty one from a bare "I".
                if (value != "p" && value != "?") {
                    return fail(
                        fmt::format("{}: interlaced video is not supported (deinterlace "
                                    "first, e.g. ffmpeg -vf yadif)",
                                    ascii_printable(field)));
                }
                break;
            case 'C': {
                auto layout = chroma_layout(value);
                // The chroma parser's message is passed on unchanged.
                if (!layout)
                    return std::unexpected(layout.error());
                header.layout = *layout;
                break;
            }
            case 'X':
                // Only an X field starting with COLORRANGE= sets the range: exactly FULL gives
                // Full, any other value Limited. Other X fields are ignored.
                if (value.starts_with("COLORRANGE="))
                    header.range = value == "COLORRANGE=FULL" ? YuvRange::Full : YuvRange::Limited;
                break;
            default:
                break;  // A (pixel aspect) and unknown fields do not change the pixels
        }
    }
    // Presence is checked after the loop, so the fields may come in any order.
    if (!has_width)
        return fail("stream header has no frame width (W)");
    if (!has_height)
        return fail("stream header has no frame height (H)");
    return header;
}

std::string y4m_header_line(const Y4mHeader& header) {
    // Every layout other than C444 is labelled C420jpeg. The rate and range are written as held,
    // and the line ends with its line break.
    return fmt::format("YUV4MPEG2 W{} H{} F{}:{} Ip A1:1 {} XCOLORRANGE={}\n", header.width,
                       header.height, header.rate_num, header.rate_den,
                       header.layout == ChromaLayout::C444 ? "C444" : "C420jpeg",
                       header.range == YuvRange::Full ? "FULL" : "LIMITED");
}

}  // namespace cinlume
