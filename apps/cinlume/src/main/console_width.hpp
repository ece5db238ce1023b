#pragma once

#include <cstddef>
#include <string_view>

// Fitting the self-rewriting status line to a narrow terminal: a line wider than the terminal
// wraps, and the carriage return then rewrites only its last part, so each redraw scrolls.
namespace cinlume {

// Columns a terminal gives one Unicode code point: 0 for control characters and combining marks,
// 2 for wide (East Asian wide and emoji) characters, 1 otherwise. Implemented per platform.
int char_columns(char32_t c);

// Length in bytes of the longest prefix of the UTF-8 text `line` that fills at most `columns`
// terminal columns, never splitting a character. A malformed byte counts as one column.
std::size_t prefix_within_columns(std::string_view line, std::size_t columns);

}  // namespace cinlume
