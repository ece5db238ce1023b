#pragma once

// Small text helpers shared by the updater's checks.

#include <string_view>

namespace cinlume::self_update::detail {

// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_white_space(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace cinlume::self_update::detail
