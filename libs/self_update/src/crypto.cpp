// SHA-256 digests and Ed25519 verification, both with libsodium.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cinlume/self_update/updater.hpp"

#ifndef CINLUME_UPDATE_PUBLIC_KEY_HEX
#error "CINLUME_UPDATE_PUBLIC_KEY_HEX must be defined by the build"
#endif

namespace cinlume::self_update {

const std::string_view UPDATE_PUBLIC_KEY_HEX = CINLUME_UPDATE_PUBLIC_KEY_HEX;

namespace {

// libsodium must be initialised once before use; sodium_init is itself thread-safe.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Why a text is not valid hex: the first invalid character, or an odd number of digits.
std::string describe_bad_hex(std::string_view hex) {
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        if (!is_hex_digit(c)) {
            if (c >= 0x20 && c < 0x7F) {
                return fmt::format("Invalid character '{}' at position {}", c, i);
            }
            return fmt::format("Invalid byte 0x{:02x} at position {}",
                               static_cast<unsigned char>(c), i);
        }
    }
    return "Odd number of digits";
}

// Decodes standard hex (either case); the error is a description of what is wrong.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes(hex.size() / 2 + 1);
    std::size_t decoded = 0;
    const char* end = nullptr;
    const int status =
        sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &decoded, &end);
    if (status != 0 || end != hex.data() + hex.size()) {
        return fail(describe_bad_hex(hex));
    }
    bytes.resize(decoded);
    return bytes;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    (void)sodium_ready();  // SHA-256 needs no initialisation, but keep the one rule for libsodium
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);  // lowercase
    return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

Result<void> verify_ed25519(std::string_view public_key_hex, std::span<const std::uint8_t> message,
                            std::string_view signature_hex) {
    auto key = decode_hex(public_key_hex);
    if (!key) {
        return fail(fmt::format("Invalid key hex: {}", key.error().message()));
    }
    if (key->size() != crypto_sign_PUBLICKEYBYTES) {
        return fail("Invalid Ed25519 public key length (must be 32 bytes)");
    }
    if (!sodium_ready()) {
        return fail(fmt::format("Invalid Ed25519 verifying key point: {}",
                                "the cryptography library could not be initialised"));
    }
    // Rejects non-canonical encodings, points off the curve and small-order points (with which a
    // forged signature could verify for every message).
    if (crypto_core_ed25519_is_valid_point(key->data()) != 1) {
        return fail(fmt::format("Invalid Ed25519 verifying key point: {}",
                                "not a valid point of the Ed25519 prime-order group"));
    }
    auto signature = decode_hex(signature_hex);
    if (!signature) {
        return fail(fmt::format("Invalid signature hex: {}", signature.error().message()));
    }
    if (signature->size() != crypto_sign_BYTES) {
        return fail("Invalid Ed25519 signature length (must be 64 bytes)");
    }
    if (crypto_sign_verify_detached(signature->data(), message.data(), message.size(),
                                    key->data()) != 0) {
        return fail(fmt::format("Ed25519 cryptographic signature mismatch: {}",
                                "the signature was not made for this message with this key"));
    }
    return {};
}

}  // namespace cinlume::self_update
