/*
 * Trims ASCII white space from both ends of a view and checks that a byte sequence is well-formed
 * UTF-8, both working on views without copying.
 */
#include "text.hpp"

#include <cstddef>
#include <cstdint>

namespace cinlume::self_update::detail {

namespace {

bool is_ascii_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    // The result is a view into the same characters, so it is valid only while text's storage is.
    while (!text.empty() && is_ascii_white_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_white_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Sequence length and the allowed range of the second byte (which rules out overlong
        // forms, UTF-16 surrogates and code points past U+10FFFF).
        std::size_t length = 0;
        std::uint8_t second_min = 0x80;
        std::uint8_t second_max = 0xBF;
        // C0 and C1 are excluded because any two-byte form they start is overlong, and F5 to FF
        // begin no valid sequence.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // Examples: E0 9F xx would be an overlong three-byte form, ED A0 xx a surrogate, and
            // F4 90 xx xx a value past U+10FFFF.
            if (lead == 0xE0) {
                second_min = 0xA0;
            } else if (lead == 0xED) {
                second_max = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                second_min = 0x90;
            } else if (lead == 0xF4) {
                second_max = 0x8F;
            }
        } else {
            return false;
        }
        // Checked before indexing, so a sequence cut off at the end, such as E2 82 with only two
        // bytes left, fails instead of reading past the view.
        if (bytes.size() - i < length) {
            return false;
        }
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        if (second < second_min || second > second_max) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace cinlume::self_update::detail
