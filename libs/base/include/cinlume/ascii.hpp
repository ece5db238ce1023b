#pragma once

// Case handling for ASCII letters only, whatever the locale: command-line words, file name
// extensions, HTTP header names and hex digests. Every other byte, UTF-8 included, is left as
// it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace cinlume {

// 'A'..'Z' become 'a'..'z'; every other byte is returned unchanged.
constexpr char ascii_to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII letters in lower case.
inline std::string ascii_to_lower(std::string text) {
    for (char& c : text) {
        c = ascii_to_lower(c);
    }
    return text;
}

// 'a'..'z' become 'A'..'Z'; every other byte is returned unchanged.
constexpr char ascii_to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its ASCII letters in upper case.
inline std::string ascii_to_upper(std::string text) {
    for (char& c : text) {
        c = ascii_to_upper(c);
    }
    return text;
}

// Equal when the texts differ at most in the case of ASCII letters.
constexpr bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_to_lower(a[i]) != ascii_to_lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Text from outside the program (a file's header, a line of a table) made safe to quote in a
// console message: every byte outside printable ASCII (controls such as ESC, DEL, every byte of
// UTF-8) becomes \xNN with two upper-case hex digits, so no byte of it can drive the terminal.
// Text longer than `max_bytes` is cut there and ends in "..." instead.
inline std::string ascii_printable(std::string_view text, std::size_t max_bytes = 80) {
    constexpr char HEX[] = "0123456789ABCDEF";
    const bool cut = text.size() > max_bytes;
    if (cut)
        text = text.substr(0, max_bytes);
    std::string out;
    out.reserve(text.size() + (cut ? 3 : 0));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(HEX[byte >> 4]);
            out.push_back(HEX[byte & 0xF]);
        }
    }
    if (cut)
        out += "...";
    return out;
}

}  // namespace cinlume
