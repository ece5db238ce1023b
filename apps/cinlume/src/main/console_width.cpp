/*
 * Finds how many bytes of a UTF-8 line fit in a number of terminal columns, decoding one code
 * point at a time and adding its char_columns width until the next one would overflow; the
 * returned offset never splits a well-formed sequence.
 */
#include "main/console_width.hpp"

namespace cinlume {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // bytes; 1 with code_point U+FFFD for a malformed byte
};

// Needs non-empty text. The lead's low bits seed the value: C3 A9 gives (0xC3 & 0x1F) << 6 | 0x29
// = 0xE9.
Decoded decode_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length)
        return {U'\uFFFD', 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {U'\uFFFD', 1};
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return {c, length};
}

}  // namespace

std::size_t prefix_within_columns(std::string_view line, std::size_t columns) {
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        const Decoded d = decode_utf8(line.substr(at));
        const std::size_t width = static_cast<std::size_t>(char_columns(d.code_point));
        if (used + width > columns)
            break;
        used += width;
        at += d.length;
    }
    return at;
}

}  // namespace cinlume
