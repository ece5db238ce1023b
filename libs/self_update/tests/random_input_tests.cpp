// Bounded random inputs (fixed seeds) for the parsers of untrusted text: the update record, the
// version comparison and the URL rule. They must neither crash nor hang, and keep their invariants.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cinlume/self_update/updater.hpp"

namespace cinlume::self_update {
namespace {

// The length is drawn from 0 to max_length inclusive, so empty text occurs too; the alphabet must
// not be empty, since its last index is size() - 1.
std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
    for (auto& c : text) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    }
    return text;
}

std::string random_bytes(std::mt19937& rng, std::size_t max_length) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
    for (auto& c : text) {
        // Each byte is the low eight bits of one engine output, so any byte value, including zero,
        // can occur.
        c = static_cast<char>(rng());
    }
    return text;
}

TEST(RandomInput, UpdateRecordParser) {
    // A fixed seed gives every run the same 3000 inputs, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    const std::string valid =
        R"({"version_available":"v1.2.3","download_url":"https://x/y","sha256":"ab12",)"
        R"("mandatory":true,"signature_hex":null})";
    // The edited inputs below start from this record, so it must parse, or the edits would test
    // nothing near valid input.
    ASSERT_TRUE(parse_update_metadata(valid));
    const std::string json_alphabet = "{}[]\":,truefalsnl0123456789.-+eE \\/u\x01\xc3\xa9";
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        // Cycles through raw bytes, JSON-like text and small edits of the valid record, a thousand
        // inputs of each.
        switch (i % 3) {
            case 0:
                text = random_bytes(rng, 80);
                break;
            case 1:
                text = random_text(rng, json_alphabet, 80);
                break;
            default: {
                text = valid;  // a few random edits of a valid record
                const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
                // The empty check keeps the index distribution's upper bound, size() - 1, from
                // wrapping.
                for (int e = 0; e < edits && !text.empty(); ++e) {
                    const std::size_t at =
                        std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng);
                    const char c = json_alphabet[rng() % json_alphabet.size()];
                    switch (rng() % 3) {
                        case 0:
                            text[at] = c;
                            break;
                        case 1:
                            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                            break;
                        default:
                            text.erase(at, 1);
                            break;
                    }
                }
            }
        }
        const auto record = parse_update_metadata(text);
        // Only failures are checked: each must carry a message. A success needs nothing more than
        // not crashing.
        if (!record) {
            EXPECT_FALSE(record.error().message().empty());
        }
    }
    // Deep nesting must not exhaust the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Both the balanced and the unclosed nesting must end in an error; neither is an object.
    EXPECT_FALSE(parse_update_metadata(deep));
    EXPECT_FALSE(parse_update_metadata(std::string(100000, '[')));
}

TEST(RandomInput, VersionComparisonIsAStrictOrder) {
    std::mt19937 rng(777);
    const std::string alphabet = "0123456789..vV+- x\t";
    for (int i = 0; i < 4000; ++i) {
        // Every fourth left side is raw bytes; the right side always comes from the version
        // alphabet.
        const std::string a = i % 4 == 3 ? random_bytes(rng, 24) : random_text(rng, alphabet, 24);
        const std::string b = random_text(rng, alphabet, 24);
        EXPECT_FALSE(is_newer_version(a, a)) << a;
        // Irreflexive and asymmetric: neither version may be newer than the other at the same
        // time.
        EXPECT_FALSE(is_newer_version(a, b) && is_newer_version(b, a)) << a << " / " << b;
        // Surrounding white space and an extra zero piece change nothing.
        const std::string trimmed = a.substr(0, a.find_last_not_of(" \t\n\v\f\r") + 1);
        EXPECT_EQ(is_newer_version(trimmed, b), is_newer_version(" " + trimmed + ".0 ", b))
            << trimmed << " / " << b;
    }
}

TEST(RandomInput, UrlRuleNeverAdmitsPlainHttpElsewhere) {
    std::mt19937 rng(4242);
    const std::string_view pieces[] = {
        "http://", "https://", "HTTPS://",    "localhost", "127.0.0.1", ".evil.com",
        ":",       "/",        "@",           "8080",      "?",         "#",
        "%40",     "\\",       "example.com", "[::1]",     " ",         "x"};
    for (int i = 0; i < 4000; ++i) {
        std::string url;
        // Zero to seven pieces, so empty URLs and near misses such as "localhost.evil.com", "@"
        // and "%40" turn up.
        const int count = std::uniform_int_distribution<int>(0, 7)(rng);
        for (int p = 0; p < count; ++p) {
            url += pieces[rng() % std::size(pieces)];
        }
        if (i % 5 == 4) {
            url += random_bytes(rng, 8);
        }
        if (!is_allowed_download_url(url) || url.starts_with("https://")) {
            continue;
        }
        // Plain HTTP: the authority is exactly a loopback host with an optional port.
        ASSERT_TRUE(url.starts_with("http://")) << url;
        const std::string_view rest = std::string_view(url).substr(7);
        // The authority runs to the first "/", "?" or "#"; with none, find_first_of gives npos and
        // the whole rest is taken.
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        EXPECT_TRUE(authority.starts_with("localhost") || authority.starts_with("127.0.0.1"))
            << url;
        EXPECT_EQ(authority.find('@'), std::string_view::npos) << url;
        const std::string_view after = authority.substr(authority.starts_with("localhost") ? 9 : 9);
        EXPECT_TRUE(after.empty() || after.front() == ':') << url;
    }
}

}  // namespace
}  // namespace cinlume::self_update
