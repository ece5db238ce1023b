// Reading update records from JSON.

#include <gtest/gtest.h>

#include <string>

#include "cinlume/self_update/updater.hpp"

namespace cinlume::self_update {
namespace {

// Strings are kept as received: the "v" prefix and the upper-case digest are not changed. The
// unknown "release_notes" member is skipped without an error.
TEST(ParseUpdateMetadata, ReadsEveryMember) {
    const auto record = parse_update_metadata(R"({
        "version_available": "v2.1.0",
        "download_url": "https://updates.example.com/cinlume-2.1.0.exe",
        "sha256": "ABCDEF",
        "mandatory": true,
        "signature_hex": "0011",
        "release_notes": "unknown members are ignored"
    })");
    // ASSERT stops the test here, so the members below are never read from a failed result.
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->version_available, "v2.1.0");
    EXPECT_EQ(record->download_url, "https://updates.example.com/cinlume-2.1.0.exe");
    EXPECT_EQ(record->sha256, "ABCDEF");
    EXPECT_TRUE(record->mandatory);
    EXPECT_EQ(record->signature_hex, "0011");
}

TEST(ParseUpdateMetadata, AbsentOrNullSignatureMeansNone) {
    const std::string base =
        R"("version_available": "2", "download_url": "https://x/", "sha256": " ab ", "mandatory": false)";
    // The two texts differ only in leaving signature_hex out or setting it to null; both must give
    // an empty optional.
    for (const std::string& text : {"{" + base + "}", "{" + base + R"(, "signature_hex": null})"}) {
        const auto record = parse_update_metadata(text);
        ASSERT_TRUE(record) << text;
        EXPECT_FALSE(record->signature_hex.has_value());
        EXPECT_FALSE(record->mandatory);
        EXPECT_EQ(record->sha256, " ab ");  // kept exactly as received
    }
    // An empty string is different from absent or null: it is kept as a present, empty signature.
    const auto empty = parse_update_metadata("{" + base + R"(, "signature_hex": ""})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->signature_hex, "");
}

TEST(ParseUpdateMetadata, RejectsMalformedRecords) {
    struct Case {
        std::string text;
        std::string error;  // exact text, or a prefix when it ends with "..."
    };
    const std::string v = R"("version_available": "2")";
    const std::string u = R"("download_url": "https://x/")";
    const std::string s = R"("sha256": "ab")";
    const std::string m = R"("mandatory": false)";
    auto object = [](std::initializer_list<std::string> members) {
        std::string text = "{";
        for (const auto& member : members) {
            text += (text.size() > 1 ? "," : "") + member;
        }
        return text + "}";
    };
    // Null is refused for download_url but accepted for signature_hex. "true" as text and 1 are
    // refused for mandatory, so no value is converted from another type.
    const Case cases[] = {
        {"", "Update record is not valid JSON: ..."},
        {"{", "Update record is not valid JSON: ..."},
        {object({v, u, s, m}) + "x", "Update record is not valid JSON: ..."},
        {"{\"version_available\": \"\xff\"}", "Update record is not valid JSON: ..."},
        {"[]", "Update record must be a JSON object"},
        {"\"text\"", "Update record must be a JSON object"},
        {"null", "Update record must be a JSON object"},
        {object({u, s, m}), "Update record lacks the member 'version_available'"},
        {object({v, s, m}), "Update record lacks the member 'download_url'"},
        {object({v, u, m}), "Update record lacks the member 'sha256'"},
        {object({v, u, s}), "Update record lacks the member 'mandatory'"},
        {object({R"("version_available": 2)", u, s, m}),
         "Update record member 'version_available' must be a string"},
        {object({v, R"("download_url": null)", s, m}),
         "Update record member 'download_url' must be a string"},
        {object({v, u, R"("sha256": ["ab"])", m}),
         "Update record member 'sha256' must be a string"},
        {object({v, u, s, R"("mandatory": "true")"}),
         "Update record member 'mandatory' must be a boolean"},
        {object({v, u, s, R"("mandatory": 1)"}),
         "Update record member 'mandatory' must be a boolean"},
        {object({v, u, s, m, R"("signature_hex": 5)"}),
         "Update record member 'signature_hex' must be a string or null"},
    };
    for (const auto& c : cases) {
        const auto record = parse_update_metadata(c.text);
        ASSERT_FALSE(record) << c.text;
        // Messages for invalid JSON carry the parser's detail after the prefix, so only the prefix
        // is compared, and the length check requires that some detail follows.
        if (c.error.ends_with("...")) {
            const std::string prefix = c.error.substr(0, c.error.size() - 3);
            EXPECT_TRUE(record.error().message().starts_with(prefix)) << record.error().message();
            EXPECT_GT(record.error().message().size(), prefix.size());
        } else {
            EXPECT_EQ(record.error().message(), c.error);
        }
    }
}

}  // namespace
}  // namespace cinlume::self_update
