/*
 * Reads and writes 3D colour lookup tables in the .cube text format. parse_cube pulls the stream
 * one line at a time through next_line, which caps line and total length, and splits each line
 * into blank-separated fields. Upper-case first fields are keywords and anything else is a table
 * entry; every keyword must come before the first entry, and LUT_3D_SIZE must come before any
 * entry so the table can be sized. 1D tables and input ranges are refused with messages that say
 * what to write instead. read_cube_file opens a path and prefixes errors with its name, and
 * cube_text writes a Lut3d back in the entry order and index layout that parse_cube reads.
 */
#include "grading/cube_file.hpp"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"

#include "cinlume/os_error.hpp"

namespace cinlume {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Splits on runs of spaces and tabs, so leading, trailing or repeated blanks give no empty fields,
// and an all-blank line gives none at all. Every returned field has at least one character, which
// is_keyword and parse_cube rely on when they read front().
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
            break;
        // find_first_of gives npos for the last field; min turns that into the line's end.
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// The next line of the text into `line_text` (its line break not kept); false at the end of the
// text. `bytes` counts what was read; a line or a text too long for any table is an error.
Result<bool> next_line(std::istream& in, std::string& line_text, std::size_t line,
                       std::uint64_t& bytes) {
    line_text.clear();
    std::streambuf& buffer = *in.rdbuf();
    for (;;) {
        // Bytes come straight from the stream buffer one at a time, so only '\n' ends a line; a
        // '\r' before it stays in the text and parse_cube strips it.
        const auto c = buffer.sbumpc();
        if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
            in.setstate(std::ios::eofbit);
            // A last line without a line break still counts as a line; the following call then
            // finds nothing and reports the end.
            return !line_text.empty();
        }
        // The count includes line breaks and is checked before the line-break test, so the cap
        // holds on the whole stream.
        if (++bytes > CUBE_MAX_BYTES) {
            return fail(
                fmt::format("line {}: the file is longer than the {} bytes of the largest "
                            "table",
                            line, CUBE_MAX_BYTES));
        }
        if (c == '\n')
            return true;
        // Checked before the push, so a line of exactly CUBE_MAX_LINE bytes is accepted and one
        // more byte fails.
        if (line_text.size() == CUBE_MAX_LINE)
            return fail(fmt::format("line {}: longer than {} bytes", line, CUBE_MAX_LINE));
        line_text.push_back(std::char_traits<char>::to_char_type(c));
    }
}

// A finite decimal number: optional sign, digits with an optional point, optional exponent.
// from_chars reads it the same in every locale. Values beyond the f32 range saturate (the table
// limits them to 0..1 anyway); "inf", "nan" and hexadecimal are refused.
std::optional<float> parse_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // The first character after the sign must be a digit or a point, which turns away "inf" and
    // "nan"; a hexadecimal "0x1" reads as 0, stops at the x and fails the end test below.
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return std::nullopt;
    // The sign is taken off before from_chars, which does not accept a leading '+', and put back
    // at the end, so "+0.5" and "-0.5" both parse.
    const bool negative = text.front() == '-';
    const char* const end = digits.data() + digits.size();
    float value = 0.0f;
    auto [stop, ec] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    if (stop != end)
        return std::nullopt;
    // For example "1e39" overflows f32 but reads as the double 1e39, which is at least 1 and so
    // gives the largest float; "1e-50" is below 1 and gives 0. The sign is applied afterwards, so
    // "-1e39" gives minus the largest float.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for f32: the double value tells which.
        double wide = 0.0;
        const auto [wide_stop, wide_ec] =
            std::from_chars(digits.data(), end, wide, std::chars_format::general);
        if (wide_ec != std::errc{} || wide_stop != end)
            return std::nullopt;
        value = wide >= 1.0 ? std::numeric_limits<float>::max() : 0.0f;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// One line's failure.
std::unexpected<Error> line_error(std::size_t line, std::string_view what) {
    return fail(fmt::format("line {}: {}", line, what));
}

// Keywords are upper-case words (LUT_3D_SIZE); anything else is read as table data, so that
// "x 0 0" is reported as a non-number.
bool is_keyword(std::string_view field) {
    // "LUT_3D_SIZE" and "DOMAIN_MIN" pass; "title", "Lut" and "0.5" fail and go down the
    // table-data path.
    if (!(field.front() >= 'A' && field.front() <= 'Z'))
        return false;
    for (const char c : field)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Reads `count` numbers from fields [1, 1 + count) of a keyword line.
Result<std::array<float, 3>> keyword_numbers(const std::vector<std::string_view>& fields,
                                             std::size_t line) {
    // The keyword plus exactly three values; the message counts the values found, so "DOMAIN_MIN 0
    // 0" reports 2.
    if (fields.size() != 4)
        return line_error(line, fmt::format("{} needs three numbers (R G B), found {}", fields[0],
                                            fields.size() - 1));
    std::array<float, 3> values{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = parse_number(fields[i + 1]);
        if (!value)
            return line_error(line,
                              fmt::format("'{}' is not a number", ascii_printable(fields[i + 1])));
        values[i] = *value;
    }
    return values;
}

// The rest of the stream, looked through for a 3D size after a 1D keyword.
bool mentions_3d_size(std::istream& in, std::size_t line_number, std::uint64_t bytes) {
    // bytes is a copy, so the look-ahead leaves the caller's count alone; a read error and the end
    // of the text both give false. It only chooses between two 1D messages, since parse_cube fails
    // either way.
    std::string line;
    for (;;) {
        auto more = next_line(in, line, ++line_number, bytes);
        if (!more || !*more)
            return false;
        const auto fields = fields_of(line);
        if (!fields.empty() && fields[0] == "LUT_3D_SIZE")
            return true;
    }
    return false;
}

}  // namespace

Result<LutTable> parse_cube(std::istream& in) {
    LutTable table;
    bool have_title = false;
    // min_line, max_line and size_line hold the line on which each keyword appeared, for the
    // duplicate and domain messages.
    std::size_t min_line = 0;  // 0: not given
    std::size_t max_line = 0;
    std::size_t size_line = 0;  // 0: no LUT_3D_SIZE yet
    std::size_t entry_count = 0;
    std::size_t expected = 0;
    std::string text;
    std::size_t line = 0;
    std::uint64_t bytes = 0;
    for (;;) {
        // The number passed is the one this line will get, so a read error names it; line itself
        // advances only once a line exists.
        auto more = next_line(in, text, line + 1, bytes);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        ++line;
        std::string_view view = text;
        // A byte-order mark is allowed only at the start of the first line.
        if (line == 1 && view.starts_with(UTF8_BOM))
            view.remove_prefix(UTF8_BOM.size());
        // Strips the carriage return of a CRLF line, which next_line keeps.
        if (view.ends_with('\r'))
            view.remove_suffix(1);
        const std::vector<std::string_view> fields = fields_of(view);
        if (fields.empty() || fields[0].front() == '#')
            continue;
        const std::string_view keyword = fields[0];

        if (!is_keyword(keyword)) {
            // Before LUT_3D_SIZE a word starting with a letter, such as "title", is reported as an
            // unknown keyword; after it the same line is parsed as numbers and fails as a
            // non-number.
            if (size_line == 0 && std::isalpha(static_cast<unsigned char>(keyword.front())))
                return line_error(line,
                                  fmt::format("unknown keyword {}", ascii_printable(keyword)));
            if (size_line == 0)
                return line_error(line, "table data before LUT_3D_SIZE");
            if (entry_count == expected)
                return line_error(line, fmt::format("more than the {} entries of a {}^3 table",
                                                    expected, table.size));
            if (fields.size() != 3)
                return line_error(
                    line, fmt::format("expected three numbers (R G B), found {}", fields.size()));
            // Entries come red fastest; the table keeps blue fastest.
            const std::size_t n = table.size;
            // For n = 2: entry 1 is r=1, g=0, b=0 and lands at (1*2+0)*2+0 = 4; entry 2 is r=0,
            // g=1, b=0 at index 2; entry 4 is r=0, g=0, b=1 at index 1.
            const std::size_t r = entry_count % n;
            const std::size_t g = (entry_count / n) % n;
            const std::size_t b = entry_count / (n * n);
            auto& entry = table.entries[(r * n + g) * n + b];
            for (std::size_t c = 0; c < 3; ++c) {
                const auto value = parse_number(fields[c]);
                if (!value)
                    return line_error(
                        line, fmt::format("'{}' is not a number", ascii_printable(fields[c])));
                entry[c] = *value;
            }
            ++entry_count;
            continue;
        }

        // Any keyword after the first entry fails, including a TITLE; comment lines were skipped
        // above.
        if (entry_count > 0)
            return line_error(line, fmt::format("{} after the table data: keywords come before "
                                                "the first entry",
                                                keyword));
        if (keyword == "LUT_1D_SIZE" || keyword == "LUT_1D_INPUT_RANGE") {
            // The 1D keywords always fail; the look-ahead only picks the message, the shaper one
            // when LUT_3D_SIZE was already read or appears later.
            if (size_line != 0 || mentions_3d_size(in, line, bytes))
                return line_error(line, fmt::format("{}: a 1D shaper with a 3D cube is not "
                                                    "supported; bake the shaper into a plain 3D "
                                                    "LUT",
                                                    keyword));
            return line_error(line, fmt::format("{}: this is a 1D LUT; only 3D LUTs "
                                                "(LUT_3D_SIZE) can grade",
                                                keyword));
        }
        if (keyword == "LUT_3D_INPUT_RANGE") {
            // Both values are echoed into the suggested DOMAIN lines only when both parse as
            // numbers; otherwise the message shows <min> and <max>.
            const bool two =
                fields.size() == 3 && parse_number(fields[1]) && parse_number(fields[2]);
            const std::string lo = two ? std::string(fields[1]) : "<min>";
            const std::string hi = two ? std::string(fields[2]) : "<max>";
            return line_error(
                line, fmt::format("LUT_3D_INPUT_RANGE is not supported; write 'DOMAIN_MIN {0} {0} "
                                  "{0}' and 'DOMAIN_MAX {1} {1} {1}' instead",
                                  lo, hi));
        }
        if (keyword == "TITLE") {
            if (have_title)
                return line_error(line, "a second TITLE");
            // The title's text is not kept; only a second TITLE is refused.
            have_title = true;
        } else if (keyword == "LUT_3D_SIZE") {
            if (size_line != 0)
                return line_error(
                    line, fmt::format("a second LUT_3D_SIZE (the first is on line {})", size_line));
            std::uint32_t size = 0;
            const std::string_view value = fields.size() == 2 ? fields[1] : std::string_view{};
            // Base-10 from_chars takes no sign, so "+8", "-8" or "8.0" stop before the end and get
            // the first message; a number too large for 32 bits gets the out-of-range one, quoting
            // the text as written.
            const auto [stop, ec] =
                std::from_chars(value.data(), value.data() + value.size(), size, 10);
            if (fields.size() != 2 || value.empty() || stop != value.data() + value.size() ||
                (ec != std::errc{} && ec != std::errc::result_out_of_range))
                return line_error(line, "LUT_3D_SIZE needs one whole number from 2 to 256");
            if (ec == std::errc::result_out_of_range || size < LutTable::MIN_SIZE ||
                size > LutTable::MAX_SIZE)
                return line_error(line,
                                  fmt::format("LUT_3D_SIZE {} is out of range (2 to 256)", value));
            table.size = size;
            expected = static_cast<std::size_t>(size) * size * size;
            // Entries start at zero and are filled in file order; the count check after the loop
            // makes sure each one was written.
            table.entries.assign(expected, {0.0f, 0.0f, 0.0f});
            size_line = line;
        } else if (keyword == "DOMAIN_MIN" || keyword == "DOMAIN_MAX") {
            // seen refers to min_line or max_line, so one branch records and checks either
            // keyword.
            std::size_t& seen = keyword == "DOMAIN_MIN" ? min_line : max_line;
            if (seen != 0)
                return line_error(
                    line, fmt::format("a second {} (the first is on line {})", keyword, seen));
            seen = line;
            auto values = keyword_numbers(fields, line);
            if (!values)
                return std::unexpected(values.error());
            (keyword == "DOMAIN_MIN" ? table.domain_min : table.domain_max) = *values;
        } else {
            return line_error(line, fmt::format("unknown keyword {}", ascii_printable(keyword)));
        }
    }
    // Only bad() counts: next_line sets eofbit at the normal end.
    if (in.bad())
        return fail("the file could not be read to the end");
    // End-of-file errors name the line after the last one read.
    const std::size_t end_line = line + 1;
    if (size_line == 0)
        return line_error(end_line, "the file ends without LUT_3D_SIZE");
    if (entry_count != expected)
        return line_error(end_line, fmt::format("the file ends after {} entries; a {}^3 table "
                                                "has {}",
                                                entry_count, table.size, expected));
    for (std::size_t c = 0; c < 3; ++c) {
        // The negated test also catches equal bounds: DOMAIN_MIN 1 1 1 with DOMAIN_MAX 1 1 1 fails
        // on red. The error names the later of the two domain lines.
        if (!(table.domain_min[c] < table.domain_max[c])) {
            static constexpr std::string_view CHANNELS[] = {"red", "green", "blue"};
            return line_error(std::max(min_line, max_line),
                              fmt::format("the {} domain is empty: DOMAIN_MIN {} is not below "
                                          "DOMAIN_MAX {}",
                                          CHANNELS[c], table.domain_min[c], table.domain_max[c]));
        }
    }
    return table;
}

Result<LutTable> read_cube_file(const std::filesystem::path& path) {
    const std::u8string name8 = path.u8string();
    // The path's UTF-8 bytes are copied into a std::string so they can go into the messages.
    const std::string name(name8.begin(), name8.end());
    // Binary mode keeps carriage returns, which parse_cube strips itself.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(fmt::format("{}: {}", name, errno_text(errno)));
    auto table = parse_cube(in);
    if (!table)
        return fail(fmt::format("{}: {}", name, table.error().message()), table.error());
    return table;
}

std::string cube_text(const Lut3d& lut, std::string_view title) {
    const std::uint32_t n = lut.size();
    std::string text =
        fmt::format("# {}, {} points per axis\nTITLE \"{}\"\nLUT_3D_SIZE {}\n", title, n, title, n);
    auto append = [&text](float v) {
        char buffer[32];
        // to_chars without a format gives the shortest text that reads back to the same float, so
        // finite values survive a write and a parse_cube read unchanged.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        text.append(buffer, end);
    };
    const std::pair<std::string_view, const std::array<float, 3>*> domains[] = {
        {"DOMAIN_MIN", &lut.domain_min()}, {"DOMAIN_MAX", &lut.domain_max()}};
    for (const auto& [keyword, domain] : domains) {
        text += keyword;
        for (float v : *domain) {
            text += ' ';
            append(v);
        }
        text += '\n';
    }
    // Red fastest, as the format orders entries.
    for (std::uint32_t b = 0; b < n; ++b)
        for (std::uint32_t g = 0; g < n; ++g)
            for (std::uint32_t r = 0; r < n; ++r) {
                // Red varies fastest in the file while the index keeps blue fastest, the inverse
                // of parse_cube's mapping.
                const auto& entry = lut.table()[(static_cast<std::size_t>(r) * n + g) * n + b];
                append(entry[0]);
                text += ' ';
                append(entry[1]);
                text += ' ';
                append(entry[2]);
                text += '\n';
            }
    return text;
}

}  // namespace cinlume
