/*
 * Implements the release key and record operations over libsodium's Ed25519 and the self_update
 * checks the installer also uses. Keys travel as lowercase hex: generate_key_file writes the
 * 128-digit secret to a new owner-only file, and read_key_file decodes it and derives the public
 * half again. sign_record takes the resulting ReleaseKey, and verify_record takes a public key's
 * hex. The two key functions initialise libsodium first and wipe every stack copy of secret bytes
 * before returning. The usage text is built from the same command table that release_commands
 * exposes.
 */
#include "release_tool.hpp"

#include <sodium.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cinlume/ascii.hpp"
#include "cinlume/self_update/updater.hpp"

namespace cinlume::release {
namespace {

namespace su = self_update;

// sodium_bin2hex writes a terminating NUL, hence the extra byte that is popped afterwards. For
// example, 32 bytes use a 65-character buffer and leave 64 digits.
std::string to_hex(std::span<const unsigned char> bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// sodium_init returns 0 on first use and 1 when already initialised; only a negative value is a
// failure, so repeated calls are harmless.
Result<void> sodium_ready() {
    if (sodium_init() < 0) {
        return fail("The cryptography library (libsodium) could not be initialised");
    }
    return {};
}

}  // namespace

Result<ReleaseKey> generate_key_file(const std::filesystem::path& path) {
    if (auto ready = sodium_ready(); !ready) {
        return std::unexpected(ready.error());
    }
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    // The secret key is libsodium's 64-byte form. Its hex goes into ReleaseKey, and the stack copy
    // is wiped before the file is written.
    crypto_sign_keypair(public_key, secret_key);
    ReleaseKey key{to_hex(public_key), to_hex(secret_key)};
    sodium_memzero(secret_key, sizeof secret_key);
    // The file holds only the secret hex and one newline; read_key_file derives the public key
    // back from it. If creation fails, for example because the file exists, the new pair is
    // discarded.
    if (auto written = write_new_private_file(path, key.secret_key_hex + "\n"); !written) {
        return std::unexpected(written.error());
    }
    return key;
}

Result<ReleaseKey> read_key_file(const std::filesystem::path& path) {
    if (auto ready = sodium_ready(); !ready) {
        return std::unexpected(ready.error());
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(fmt::format("Cannot read the private key file {}", path.string()));
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Strips any trailing mix of CR and LF, so a file saved with Windows line ends still reads.
    // Any other stray character makes decoding fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    std::size_t length = 0;
    const char* end = nullptr;
    // Accepts only when every character is hex (no ignore set, and decoding ends at the string's
    // end) and exactly 64 bytes result. For example, "0123" decodes to 2 bytes and is rejected.
    const bool decoded = sodium_hex2bin(secret_key, sizeof secret_key, text.data(), text.size(),
                                        nullptr, &length, &end) == 0 &&
                         end == text.data() + text.size() && length == sizeof secret_key;
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char derived_secret[crypto_sign_SECRETKEYBYTES];
    bool consistent = false;
    // Derives the pair again from the seed and compares all 64 bytes, which proves the stored
    // second half is that seed's public key. The returned public key comes from this derivation.
    if (decoded) {
        crypto_sign_ed25519_sk_to_seed(seed, secret_key);
        crypto_sign_seed_keypair(public_key, derived_secret, seed);
        consistent = sodium_memcmp(derived_secret, secret_key, sizeof secret_key) == 0;
    }
    // These wipes run on every path, including a failed decode.
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(derived_secret, sizeof derived_secret);
    sodium_memzero(text.data(), text.size());
    if (!consistent) {
        sodium_memzero(secret_key, sizeof secret_key);
        return fail(fmt::format("{} is not a private key file made by cinlume-release keygen",
                                path.string()));
    }
    ReleaseKey key{to_hex(public_key), to_hex(secret_key)};
    sodium_memzero(secret_key, sizeof secret_key);
    return key;
}

Result<std::string> sign_record(const ReleaseKey& key, std::span<const std::uint8_t> executable,
                                std::string_view version, std::string_view download_url,
                                bool mandatory) {
    // A record the installer is sure to refuse is not worth signing.
    if (!su::is_newer_version(version, "0")) {
        // For example "latest" is not newer than "0" and is refused here, while "1.4.0" passes.
        return fail(fmt::format(
            "Version '{}' has no number the installer can compare (use e.g. 1.4.0)", version));
    }
    // The same predicate that verify_record applies, so a signed record never fails verify on its
    // URL.
    if (!su::is_allowed_download_url(download_url)) {
        return fail(
            fmt::format("The installer accepts only https:// download URLs (plain http "
                        "only to 127.0.0.1 or localhost): {}",
                        download_url));
    }
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    // The hex comes from generate_key_file or read_key_file, so this fails only for a ReleaseKey
    // assembled elsewhere.
    if (sodium_hex2bin(secret_key, sizeof secret_key, key.secret_key_hex.data(),
                       key.secret_key_hex.size(), nullptr, nullptr, nullptr) != 0) {
        return fail("The private key is not valid hex");
    }
    // The signature covers the digest text exactly as the record carries it.
    const std::string digest = su::sha256_hex(executable);
    // A detached 64-byte signature over the 64 ASCII hex characters of the digest, not over the
    // raw 32-byte hash.
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, bytes_of(digest).data(), digest.size(), secret_key);
    sodium_memzero(secret_key, sizeof secret_key);

    // ordered_json keeps insertion order, so the fields print in this order. The output is
    // indented by two spaces and gets one line end.
    nlohmann::ordered_json record;
    record["version_available"] = std::string(version);
    record["download_url"] = std::string(download_url);
    record["sha256"] = digest;
    record["mandatory"] = mandatory;
    record["signature_hex"] = to_hex(signature);
    return record.dump(2) + "\n";
}

Result<std::string> verify_record(std::string_view record_json,
                                  std::span<const std::uint8_t> executable,
                                  std::string_view public_key_hex) {
    // A parse error is returned unchanged, so verify prints the parser's own message after "no: ".
    auto record = su::parse_update_metadata(record_json);
    if (!record) {
        return std::unexpected(record.error());
    }
    if (!su::is_allowed_download_url(record->download_url)) {
        return fail(fmt::format("the download URL is not https:// (the installer refuses it): {}",
                                record->download_url));
    }
    const std::string computed = su::sha256_hex(executable);
    // The digest is first compared after trimming ASCII white space and ignoring case. That way a
    // record whose digest text only has padding is judged by the signature and padding checks
    // rather than called another build.
    std::string_view trimmed = record->sha256;
    while (!trimmed.empty() && std::string_view(" \t\n\v\f\r").contains(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && std::string_view(" \t\n\v\f\r").contains(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    auto same_digest = [&](std::string_view text) {
        return ascii_equals_ignoring_case(text, computed);
    };
    if (!same_digest(trimmed)) {
        return fail(
            fmt::format("the record is for another build: its SHA-256 is {}, the "
                        "executable's is {}",
                        record->sha256, computed));
    }
    if (!record->signature_hex) {
        return fail("the record carries no signature");
    }
    // Verified over the record's sha256 text exactly as stored, untrimmed, which is what
    // sign_record signed.
    if (auto verified =
            su::verify_ed25519(public_key_hex, bytes_of(record->sha256), *record->signature_hex);
        !verified) {
        return fail(fmt::format("the signature does not verify with this key: {}",
                                verified.error().message()));
    }
    // Reached only when the digest matched after trimming and the signature verified over the
    // padded text. For example, a signed " <digest>" with a leading space fails only here.
    if (!same_digest(record->sha256)) {
        return fail("the digest text has white space around it (the installer refuses the swap)");
    }
    // Reports the digest computed from the executable and its byte count; the version is shown but
    // not compared.
    return fmt::format("signed with this key for version {}, {} bytes, SHA-256 {}",
                       record->version_available, executable.size(), computed);
}

namespace {

// Each '\n' in a description is a line break in the help output, because release_usage_text
// indents every piece separately.
constexpr CommandHelp RELEASE_COMMANDS[] = {
    {"cinlume-release keygen <KEY_FILE>",
     "Make a release key. The private key goes into KEY_FILE (created owner-only, never\n"
     "over an existing file); the public key's 64 hex digits are printed for the build\n"
     "(cmake -DCINLUME_UPDATE_PUBLIC_KEY=<digits>)."},
    {"cinlume-release public-key <KEY_FILE>",
     "Print the public key of an existing private key file."},
    {"cinlume-release sign <KEY_FILE> <EXECUTABLE> <VERSION> <DOWNLOAD_URL> [--mandatory]",
     "Print the signed update record (JSON) for the executable."},
    {"cinlume-release verify <RECORD.json> <EXECUTABLE> <PUBLIC_KEY>",
     "Say whether the installer would accept the record for this executable and key."},
};

}  // namespace

// A span over the static table, valid for the whole run.
std::span<const CommandHelp> release_commands() {
    return RELEASE_COMMANDS;
}

std::string release_usage_text() {
    std::string text = "Usage:\n";
    for (const CommandHelp& command : RELEASE_COMMANDS) {
        text += "  ";
        text += command.synopsis;
        text += '\n';
        std::string_view rest = command.description;
        // Splits the description at each '\n' and indents every piece by six spaces. An empty
        // description adds no lines, and a trailing '\n' adds no blank line.
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            text += "      ";
            text += rest.substr(0, end);
            text += '\n';
            // For the last piece find returns npos, so substr(0, npos) takes the rest and the loop
            // ends.
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
    }
    return text;
}

}  // namespace cinlume::release
