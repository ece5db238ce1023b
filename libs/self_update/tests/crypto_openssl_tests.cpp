// Signatures made by the release procedure's openssl command verify here.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cinlume/self_update/updater.hpp"
#include "test_processes.hpp"

namespace cinlume::self_update {
namespace {

using test::span_of;

// The release procedure signs with the openssl command; its signatures must verify here.
TEST(VerifyEd25519, AcceptsSignaturesMadeWithTheOpensslCommand) {
    const test::TempDir dir;
    const auto key = dir.path() / "release.pem";
    const auto digest_file = dir.path() / "digest.txt";
    // The hex text of the digest is what gets written and signed, not its 32 raw bytes, because
    // verify_ed25519 below is given the same text as its message.
    const std::string digest = sha256_hex(span_of("a release build"));
    test::write_file(digest_file, span_of(digest));

    ASSERT_EQ(test::run_process(
                  {SELF_UPDATE_OPENSSL, "genpkey", "-algorithm", "ed25519", "-out", key.string()})
                  .exit_status,
              0);
    const auto public_der = test::run_process(
        {SELF_UPDATE_OPENSSL, "pkey", "-in", key.string(), "-pubout", "-outform", "DER"});
    ASSERT_EQ(public_der.exit_status, 0);
    // An Ed25519 public key in DER form ends with the raw 32-byte key, so at least 32 bytes are
    // needed before they are sliced off below.
    ASSERT_GE(public_der.out.size(), 32u);
    // -rawin makes pkeyutl sign the file's bytes unchanged, since Ed25519 hashes the message
    // itself; the output is the raw 64-byte signature.
    const auto signature = test::run_process({SELF_UPDATE_OPENSSL, "pkeyutl", "-sign", "-inkey",
                                              key.string(), "-rawin", "-in", digest_file.string()});
    ASSERT_EQ(signature.exit_status, 0) << signature.err;
    ASSERT_EQ(signature.out.size(), 64u);

    // Encodes in lower-case hex, high nibble first: the byte 0xA7 gives "a" from 0xA7 >> 4 = 10
    // and "7" from 0xA7 & 15 = 7.
    auto hex = [](std::string_view bytes) {
        std::string text;
        for (unsigned char b : bytes) {
            text += "0123456789abcdef"[b >> 4];
            text += "0123456789abcdef"[b & 15];
        }
        return text;
    };
    // The last 32 bytes of the DER output are the raw key, so their 64 hex digits are in the form
    // verify_ed25519 takes.
    const std::string public_key_hex =
        hex(std::string_view(public_der.out).substr(public_der.out.size() - 32));
    EXPECT_TRUE(verify_ed25519(public_key_hex, span_of(digest), hex(signature.out)));
}

}  // namespace
}  // namespace cinlume::self_update
