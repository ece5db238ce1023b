#pragma once

// Shared pieces of the update installer's tests that need no child process: byte helpers,
// files and key pairs (also built for Windows).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "temp_dir.hpp"

namespace cinlume::self_update::test {

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::span<const std::uint8_t> span_of(std::string_view text);

// Deterministic pseudo-random bytes (a stand-in for a new build; never executed).
std::vector<std::uint8_t> sample_payload(std::size_t size, std::uint32_t seed);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

using cinlume::test::read_file_bytes;
using cinlume::test::TempDir;

// An Ed25519 key pair made with libsodium at test time.
class KeyPair {
  public:
    KeyPair();
    std::string public_key_hex() const;
    // Hex of the detached signature over `message`.
    std::string sign_hex(std::string_view message) const;

  private:
    unsigned char public_key_[32];
    unsigned char secret_key_[64];
};

}  // namespace cinlume::self_update::test
