#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"
#include "grading/lut3d.hpp"

// Looks as .cube files (the Cube LUT text format that grading tools exchange): a header of
// keywords (TITLE, LUT_3D_SIZE, DOMAIN_MIN, DOMAIN_MAX), then size^3 lines of three numbers with
// red varying fastest. '#' comment lines and blank lines may appear anywhere; CRLF line ends and
// a UTF-8 byte-order mark are accepted.
namespace cinlume {

// Reads a 3D LUT from .cube text. Strict: every rejection names the line ("line 7: ..."), and
// nothing falls back. Rejected: 1D LUTs and 1D shapers, LUT_3D_INPUT_RANGE, unknown or repeated
// keywords, keywords after the first entry, a size outside 2..256, an empty domain, a line that
// is not three finite numbers, and the wrong number of entries. Numbers are read the same in
// every locale, in decimal or exponent form; components are kept as written (the grading stage
// limits them to 0..1). A line longer than CUBE_MAX_LINE bytes and text beyond CUBE_MAX_BYTES
// (what the largest table needs) are rejected too, so a file without line breaks or one that
// never ends (/dev/zero) cannot fill the memory.
Result<LutTable> parse_cube(std::istream& in);

// The longest line read, its line break not counted: room for three long numbers and a comment.
inline constexpr std::size_t CUBE_MAX_LINE = 256;
// The most text read: a 256^3 table of 64-byte entries, and its header.
inline constexpr std::uint64_t CUBE_MAX_BYTES =
    std::uint64_t{256} * 256 * 256 * 64 + (std::uint64_t{1} << 16);

// Reads the .cube file at `path`; errors begin with the path.
Result<LutTable> read_cube_file(const std::filesystem::path& path);

// The .cube text of a table: a comment, TITLE, LUT_3D_SIZE, DOMAIN_MIN/DOMAIN_MAX, then the
// entries red fastest, each component as the shortest text that reads back as the same f32.
std::string cube_text(const Lut3d& lut, std::string_view title);

}  // namespace cinlume
