#pragma once

// The update installer: downloads a newer build of the program, proves it authentic (size,
// SHA-256, Ed25519 signature over the digest text) and swaps it into place of the executable file
// for the next launch. Nothing is written next to the executable before every check has passed,
// and the downloaded bytes are never executed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cinlume/error.hpp"
#include "cinlume/self_update/http_client.hpp"

namespace cinlume::self_update {

// Largest accepted payload, 150 MiB (the messages call it "150 MB"); exactly this many is accepted.
inline constexpr std::uint64_t MAX_UPDATE_BYTES = 157286400;

// The build's update public key: 64 hex digits of a 32-byte Ed25519 key, fixed at configure time
// (CMake cache variable CINLUME_UPDATE_PUBLIC_KEY), or empty when the build carries none: then
// every signature check fails.
extern const std::string_view UPDATE_PUBLIC_KEY_HEX;

// The record that describes an offered build.
struct UpdateMetadata {
    std::string version_available;  // e.g. "v1.4.2"
    std::string download_url;
    std::string sha256;      // hex SHA-256 of the executable, exactly as the record has it
    bool mandatory = false;  // carried along; the installer does not consult it
    // Ed25519 signature (128 hex digits) over the bytes of the `sha256` text.
    std::optional<std::string> signature_hex;
};

// Reads an UpdateMetadata from its JSON text. `signature_hex` may be absent or null; every other
// member is required with its JSON type. Unknown members are ignored.
Result<UpdateMetadata> parse_update_metadata(std::string_view json_text);

// The versions for which an update run was started; shared with the caller, guarded by a mutex.
class AttemptedVersions {
  public:
    // Adds a version; no change when it is already present.
    void insert(std::string version);
    bool contains(std::string_view version) const;
    std::set<std::string, std::less<>> snapshot() const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> versions_;
};

struct UpdateContext {
    std::string current_version;
    std::shared_ptr<const HttpClient> http_client;  // configured by the caller
    std::shared_ptr<AttemptedVersions> attempted_versions = std::make_shared<AttemptedVersions>();
    // The key signatures are checked with. Always the built-in key in the program; tests point it
    // at a key pair of their own.
    std::string public_key_hex = std::string(UPDATE_PUBLIC_KEY_HEX);
};

// The background task: records the attempt, downloads and verifies, then swaps the executable.
// Its outcome is reported on the console only. The caller joins (or detaches) the thread.
[[nodiscard]] std::thread install_update(UpdateMetadata metadata,
                                         std::shared_ptr<const UpdateContext> context);

// The same run on the calling thread: true when the new build was swapped into place.
bool install_update_now(const UpdateMetadata& metadata, const UpdateContext& context);

// Version, transport, size, digest and signature checks around the download; the verified bytes.
Result<std::vector<std::uint8_t>> download_and_verify(const UpdateMetadata& metadata,
                                                      const UpdateContext& context);

// Checks the digest once more and replaces the running executable with `bytes`, keeping the
// previous file beside it as "<name>.old".
Result<void> apply_binary_swap(std::span<const std::uint8_t> bytes,
                               std::string_view expected_sha256);
// The same for the executable at `executable_path` instead of the running one.
Result<void> apply_binary_swap(std::span<const std::uint8_t> bytes,
                               std::string_view expected_sha256,
                               const std::filesystem::path& executable_path);

// True when `offered` is a strictly higher dotted version than `current`.
bool is_newer_version(std::string_view offered, std::string_view current);

// The transport rule: "https://" (exact case), or plain "http://" to 127.0.0.1 or localhost.
bool is_allowed_download_url(std::string_view url);

// Checks an Ed25519 signature (RFC 8032) over `message` with a hex-encoded public key.
Result<void> verify_ed25519(std::string_view public_key_hex, std::span<const std::uint8_t> message,
                            std::string_view signature_hex);

// 64 lowercase hex digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace cinlume::self_update
