#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grading/lut_preset.hpp"
#include "main/studio_config.hpp"

namespace cinlume {

// "-h" or "--help" anywhere in the argument list.
struct ShowHelp {
    friend bool operator==(const ShowHelp&, const ShowHelp&) = default;
};
// "--devices" anywhere, and no help request.
struct ListDevices {
    friend bool operator==(const ListDevices&, const ListDevices&) = default;
};
// "--version": print the program's version.
struct ShowVersion {
    friend bool operator==(const ShowVersion&, const ShowVersion&) = default;
};
// "--rollback": put the previous build back in place.
struct RollBack {
    friend bool operator==(const RollBack&, const RollBack&) = default;
};
// "--update <RECORD>": install an update in the foreground, without a session.
struct InstallUpdate {
    UpdateRequest update;
    friend bool operator==(const InstallUpdate&, const InstallUpdate&) = default;
};
// An option beyond the program's original set with a bad or missing value, or options that
// contradict each other: the message to print after "Error: ".
struct BadOption {
    std::string message;
    friend bool operator==(const BadOption&, const BadOption&) = default;
};
// Run a studio session with the parsed options.
struct Run {
    StudioConfig config;
};

using CommandRequest =
    std::variant<ShowHelp, ListDevices, Run, ShowVersion, RollBack, InstallUpdate, BadOption>;

// Turns the process's argument list (element 0 is the program path) into a request; never
// prints. Unknown elements are skipped; the program's original options keep their defaults for
// values they cannot read and ignore a value option as the last element. The options added
// since stop with BadOption instead, as does --input with --camera.
// Precedence: help, devices, a bad option, version, rollback, update, session.
CommandRequest parse_command_line(std::span<const std::string> args);

// One option as --help lists it: how it is written and what it does.
struct OptionHelp {
    std::string_view syntax;
    std::string_view description;
};
// The program's original options, as the first block of --help lists them (word for word).
std::span<const OptionHelp> original_options();
// The options added since, in the order of --help's second block, whose descriptions are
// wrapped there to fit 80 columns. The manual page and the shell completion are made from these
// two lists.
std::vector<OptionHelp> added_options();
// What a value option of the second block takes ("420 or 444"), as its error messages say;
// "a value" for any other option.
std::string_view what_it_takes(std::string_view option);

// The usage text, line breaks included, exactly as print_usage writes it.
std::string usage_text();
// Writes usage_text() to standard output.
void print_usage();

// Maps a --lut word (any letter case) onto a look; anything unknown, "none" included, is None.
LutPreset parse_lut_preset(std::string_view value);

// Unsigned decimal: an optional leading "+", then one or more ASCII digits, nothing else.
// Absent when the text does not match or the value does not fit.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Decimal float: optional "+" or "-", then digits with an optional decimal point and an optional
// exponent, or "inf" / "infinity" / "nan" in any letter case. No spaces, no hex, no "nan(...)".
// Out-of-range values round as a correctly rounding parser does: to +-infinity or to +-0.
std::optional<float> parse_f32(std::string_view text);

// Paths travel as UTF-8 text between the command line, the console and the file system.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace cinlume
