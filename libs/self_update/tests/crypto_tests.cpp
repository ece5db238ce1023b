// SHA-256 digests and Ed25519 verification.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "cinlume/ascii.hpp"
#include "cinlume/self_update/updater.hpp"
#include "test_support.hpp"

namespace cinlume::self_update {
namespace {

using test::span_of;

TEST(Sha256Hex, KnownDigestsInLowercase) {
    // An empty span is hashed as zero bytes, and the result is lower-case hex.
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex(span_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 8032, section 7.1, tests 1 and 2.
constexpr const char* RFC_KEY_1 =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
constexpr const char* RFC_SIGNATURE_1 =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6b"
    "d25bf5f0595bbe24655141438e7a100b";
constexpr const char* RFC_KEY_2 =
    "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr const char* RFC_SIGNATURE_2 =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d"
    "8c"
    "387b2eaeb4302aeeb00d291612bb0c00";

TEST(VerifyEd25519, AcceptsRfcVectorsInEitherCase) {
    EXPECT_TRUE(verify_ed25519(RFC_KEY_1, {}, RFC_SIGNATURE_1));
    const std::uint8_t message_2[] = {0x72};
    EXPECT_TRUE(verify_ed25519(RFC_KEY_2, message_2, RFC_SIGNATURE_2));
    // The same key and signature written in upper case still verify, so hex decoding ignores case.
    EXPECT_TRUE(
        verify_ed25519(ascii_to_upper(RFC_KEY_2), message_2, ascii_to_upper(RFC_SIGNATURE_2)));
}

// The cases expect a key error before any signature error, and for each input a hex error before a
// length error.
TEST(VerifyEd25519, ReportsEachFailureInOrder) {
    const test::KeyPair keys;
    const std::string key = keys.public_key_hex();
    const std::string signature = keys.sign_hex("digest text");
    std::string forged = signature;
    // Switching one digit between '0' and '1' always changes the signature, while it stays 128
    // valid hex digits.
    forged[10] = forged[10] == '0' ? '1' : '0';
    const std::string identity_point = "01" + std::string(62, '0');  // small order
    // 64 'f' digits decode to 32 bytes, the right length, so this key can fail only at the point
    // check.
    const std::string non_canonical = std::string(64, 'f');

    struct Case {
        std::string key;
        std::string message;
        std::string signature;
        std::string error;
    };
    // Worked inputs: "zz" fails at position 0, key.substr(1) leaves 63 digits, substr(0, 62) gives
    // 31 bytes, key + "00" gives 33, and "" decodes to zero bytes and so fails on length rather
    // than on hex.
    const Case cases[] = {
        {"zz" + key.substr(2), "digest text", signature,
         "Invalid key hex: Invalid character 'z' at position 0"},
        {key.substr(1), "digest text", signature, "Invalid key hex: Odd number of digits"},
        {key.substr(0, 62), "digest text", signature,
         "Invalid Ed25519 public key length (must be 32 bytes)"},
        {key + "00", "digest text", signature,
         "Invalid Ed25519 public key length (must be 32 bytes)"},
        {"", "digest text", signature, "Invalid Ed25519 public key length (must be 32 bytes)"},
        // A bad key is reported before a bad signature.
        {key.substr(0, 62), "digest text", "xyz",
         "Invalid Ed25519 public key length (must be 32 bytes)"},
        {key, "digest text", signature.substr(0, 126) + "g0",
         "Invalid signature hex: Invalid character 'g' at position 126"},
        {key, "digest text", signature + "0", "Invalid signature hex: Odd number of digits"},
        {key, "digest text", "", "Invalid Ed25519 signature length (must be 64 bytes)"},
        {key, "digest text", signature.substr(0, 126),
         "Invalid Ed25519 signature length (must be 64 bytes)"},
    };
    // The expected message is streamed into ASSERT_FALSE so that a case that wrongly verifies
    // names itself before the loop stops.
    for (const auto& c : cases) {
        const auto result = verify_ed25519(c.key, span_of(c.message), c.signature);
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error().message(), c.error);
    }

    // Point errors are checked only by prefix and by having some detail after it, because the
    // detail comes from the verifier's underlying library.
    const std::string point_prefix = "Invalid Ed25519 verifying key point: ";
    for (const std::string& bad_point : {identity_point, non_canonical}) {
        const auto result = verify_ed25519(bad_point, span_of("digest text"), signature);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(point_prefix)) << result.error().message();
        EXPECT_GT(result.error().message().size(), point_prefix.size());
    }

    const std::string mismatch_prefix = "Ed25519 cryptographic signature mismatch: ";
    // Each case changes just one input (signature, message or key), and all of them are
    // well-formed, so any failure must come from the cryptographic check itself.
    const Case mismatches[] = {
        {key, "digest text", forged, ""},
        {key, "digest text!", signature, ""},
        {test::KeyPair().public_key_hex(), "digest text", signature, ""},
    };
    for (const auto& c : mismatches) {
        const auto result = verify_ed25519(c.key, span_of(c.message), c.signature);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(mismatch_prefix))
            << result.error().message();
    }
    // The unchanged triple still verifies, which shows that each failure above came from its one
    // change.
    EXPECT_TRUE(verify_ed25519(key, span_of("digest text"), signature));
}

TEST(VerifyEd25519, BuiltInKeyIsAUsableEd25519KeyOrNone) {
    // A default UpdateContext carries the built-in key.
    EXPECT_EQ(UpdateContext{}.public_key_hex, UPDATE_PUBLIC_KEY_HEX);
    if (UPDATE_PUBLIC_KEY_HEX.empty()) {
        // A build without a release key: no signature can verify.
        const auto result =
            verify_ed25519(UPDATE_PUBLIC_KEY_HEX, span_of("x"), std::string(128, '0'));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "Invalid Ed25519 public key length (must be 32 bytes)");
        return;
    }
    // A non-empty built-in key must be 64 hex digits, which is 32 bytes.
    ASSERT_EQ(UPDATE_PUBLIC_KEY_HEX.size(), 64u);
    // A made-up signature gets as far as the signature check: the key itself is accepted.
    const auto result = verify_ed25519(UPDATE_PUBLIC_KEY_HEX, span_of("x"), std::string(128, '0'));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("Ed25519 cryptographic signature mismatch: "))
        << result.error().message();
}

}  // namespace
}  // namespace cinlume::self_update
