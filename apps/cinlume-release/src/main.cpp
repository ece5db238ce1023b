// cinlume-release: the release manager's tool for the update key and the update records.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "main/platform.hpp"
#include "release_tool.hpp"

namespace {

using cinlume::Result;
namespace release = cinlume::release;

// Exit statuses: 0 for a completed command or a "yes" verdict, 1 for a failed command or a refused
// record, 2 for a call the usage text does not cover.
constexpr int EXIT_YES = 0;
constexpr int EXIT_NO = 1;  // verify: the record would be refused; otherwise: the command failed
constexpr int EXIT_USAGE = 2;

// Reinterprets the argument's bytes as char8_t so std::filesystem decodes the name as UTF-8 rather
// than in the narrow native encoding.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Reads the whole file as raw bytes. It fails when the file cannot be opened or a read error
// happens midway, and an empty file gives an empty string.
Result<std::string> read_file(const std::string& name) {
    std::ifstream in(utf8_path(name), std::ios::binary);
    if (!in) {
        return cinlume::fail(fmt::format("Cannot read {}", name));
    }
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        return cinlume::fail(fmt::format("Cannot read {}", name));
    }
    return bytes;
}

// A view of the string's bytes without a copy, valid only while that string lives.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Always yields EXIT_NO, so each branch can `return print_error(...)` directly.
int print_error(const cinlume::Error& error) {
    fmt::print(stderr, "Error: {}\n", error.message());
    return EXIT_NO;
}

// Each branch matches the command name together with its exact argument count (args[0] is the
// program). Any other combination falls through to the usage text on stderr and EXIT_USAGE.
int run(const std::vector<std::string>& args) {
    const std::string command = args.size() > 1 ? args[1] : "";
    if (command == "keygen" && args.size() == 3) {
        auto key = release::generate_key_file(utf8_path(args[2]));
        if (!key) {
            return print_error(key.error());
        }
        fmt::print("{}\n", key->public_key_hex);
        return EXIT_YES;
    }
    if (command == "public-key" && args.size() == 3) {
        auto key = release::read_key_file(utf8_path(args[2]));
        if (!key) {
            return print_error(key.error());
        }
        fmt::print("{}\n", key->public_key_hex);
        return EXIT_YES;
    }
    // "--mandatory" counts only as the seventh argument, after sign's four operands. For example
    // `sign K E 1.4.0 URL --mandatory` has 7 args. Any other seventh word leaves mandatory false,
    // and the size is not 6, so the sign branch is skipped.
    const bool mandatory = args.size() == 7 && args[6] == "--mandatory";
    if (command == "sign" && (args.size() == 6 || mandatory)) {
        auto key = release::read_key_file(utf8_path(args[2]));
        if (!key) {
            return print_error(key.error());
        }
        auto executable = read_file(args[3]);
        if (!executable) {
            return print_error(executable.error());
        }
        auto record =
            release::sign_record(*key, bytes_of(*executable), args[4], args[5], mandatory);
        if (!record) {
            return print_error(record.error());
        }
        // The record already ends with a line end, so none is added.
        fmt::print("{}", *record);
        return EXIT_YES;
    }
    if (command == "verify" && args.size() == 5) {
        auto record = read_file(args[2]);
        if (!record) {
            return print_error(record.error());
        }
        auto executable = read_file(args[3]);
        if (!executable) {
            return print_error(executable.error());
        }
        auto verdict = release::verify_record(*record, bytes_of(*executable), args[4]);
        // A refused record is a verdict, not a failure: it goes to stdout as "no: ..." with
        // EXIT_NO. Unreadable files instead go to stderr with "Error:".
        if (!verdict) {
            fmt::print("no: {}\n", verdict.error().message());
            return EXIT_NO;
        }
        fmt::print("yes: {}\n", *verdict);
        return EXIT_YES;
    }
    // Asked-for help goes to stdout with success; any unmatched call prints the same text to
    // stderr.
    if (command == "-h" || command == "--help") {
        fmt::print("{}", release::release_usage_text());
        return EXIT_YES;
    }
    fmt::print(stderr, "{}", release::release_usage_text());
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's console set-up: UTF-8 output and arguments on every platform.
    cinlume::prepare_console();
    return run(cinlume::program_arguments(argc, argv));
}
