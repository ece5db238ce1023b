#pragma once

// What a release manager does with the release key: make it, sign a build's update record with
// it, and check a record against a build and a public key the way the installer will.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"

namespace cinlume::release {

// An Ed25519 key pair (libsodium's layout: the secret key is seed and public key, 64 bytes).
struct ReleaseKey {
    std::string public_key_hex;  // 64 hex digits, what a build is configured with
    std::string secret_key_hex;  // 128 hex digits, what the private key file holds
};

// Makes a new key pair and writes its private key file, owner-only, never over an existing file.
Result<ReleaseKey> generate_key_file(const std::filesystem::path& path);

// Reads a private key file and checks that its two halves belong together.
Result<ReleaseKey> read_key_file(const std::filesystem::path& path);

// The update record, as pretty-printed JSON with a line end, for the executable's bytes: their
// SHA-256 and the signature over that digest text.
Result<std::string> sign_record(const ReleaseKey& key, std::span<const std::uint8_t> executable,
                                std::string_view version, std::string_view download_url,
                                bool mandatory);

// Checks a record against the executable and a public key with the installer's checks (apart
// from the version, which only the installed program can compare). The value says what was
// verified; the error says why the installer would refuse it.
Result<std::string> verify_record(std::string_view record_json,
                                  std::span<const std::uint8_t> executable,
                                  std::string_view public_key_hex);

// Creates `path` with `contents` only if nothing exists there, readable and writable by its owner
// alone (one implementation per platform). The error is the system's text.
Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view contents);

// One command of the tool as its usage text lists it: how it is called and what it does (lines
// broken where the usage text breaks them).
struct CommandHelp {
    std::string_view synopsis;
    std::string_view description;
};
// The tool's commands, in the order of its usage text; the manual page is made from them too.
std::span<const CommandHelp> release_commands();
// The usage text, line breaks included, as `cinlume-release --help` prints it.
std::string release_usage_text();

}  // namespace cinlume::release
