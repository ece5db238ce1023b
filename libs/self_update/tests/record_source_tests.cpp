// Update records from files and from local HTTP servers, under the download's rules.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cinlume/self_update/record_source.hpp"
#include "test_processes.hpp"

namespace cinlume::self_update {
namespace {

// The same text is written to a file and served over HTTP, so both sources must give identical
// fields.
constexpr std::string_view RECORD =
    R"({"version_available": "2.0", "download_url": "https://example.com/c", "sha256": "ab", )"
    R"("mandatory": true, "signature_hex": "cd"})";

class RecordSource : public ::testing::Test {
  protected:
    void SetUp() override {
        HttpClientOptions options;
        // A ten-second connect timeout, used by every download in these tests.
        options.connect_timeout = std::chrono::seconds(10);
        client_ = *HttpClient::create(options);
    }

    Result<UpdateMetadata> load(std::string_view source) {
        return load_update_record(source, *client_);
    }

    std::shared_ptr<HttpClient> client_;
    test::TempDir dir_;
};

TEST_F(RecordSource, FileAndUrlGiveTheSameRecord) {
    test::write_file(dir_.path() / "record.json", test::span_of(RECORD));
    test::write_file(test::shared_server_root() / "record.json", test::span_of(RECORD));
    // The file written to the shared server's root is what the "/file/record.json" path serves.
    for (const std::string& source :
         {(dir_.path() / "record.json").string(), test::shared_server().url("/file/record.json")}) {
        const auto record = load(source);
        ASSERT_TRUE(record) << record.error().message();
        EXPECT_EQ(record->version_available, "2.0");
        EXPECT_EQ(record->download_url, "https://example.com/c");
        EXPECT_EQ(record->sha256, "ab");
        EXPECT_TRUE(record->mandatory);
        EXPECT_EQ(record->signature_hex, "cd");
    }
}

TEST_F(RecordSource, RefusalsAndFailures) {
    const std::string missing = (dir_.path() / "missing.json").string();
    test::write_file(dir_.path() / "broken.json", test::span_of("{\"version_available\": "));
    const auto& server = test::shared_server();
    struct Case {
        std::string source;
        std::string message;  // the start of the error message
    };
    // 157286401 is 150 × 1024 × 1024 + 1, one byte over the limit, tried both with a declared
    // length and chunked, where the size is only known while reading. Plain HTTP is refused for
    // example.com but used for the local server, whose 404 and 302 are reached. An unused local
    // port makes the connection itself fail.
    const Case cases[] = {
        {missing, fmt::format("Cannot read update record {}: ", missing)},
        {(dir_.path() / "broken.json").string(), "Update record is not valid JSON: "},
        {"http://example.com/record.json",
         "Insecure update record URL rejected. Update records must be downloaded over HTTPS: "
         "http://example.com/record.json"},
        {"HTTPS://example.com/record.json", "Insecure update record URL rejected."},
        {"ftp://127.0.0.1/record.json", "Insecure update record URL rejected."},
        {server.url("/status/404"), "Update record server returned HTTP error: 404 Not Found"},
        // Redirects are not followed: a 3xx is an error like any other.
        {server.url("/status/302"), "Update record server returned HTTP error: 302 Found"},
        {server.url("/zeros/157286401"), "Update record exceeds maximum allowed limit (150 MB)"},
        {server.url("/chunked-zeros/157286401"),
         "Update record exceeds maximum allowed limit (150 MB)"},
        {fmt::format("http://127.0.0.1:{}/record.json", test::unused_local_port()),
         "Cannot download update record from http://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        const auto record = load(c.source);
        ASSERT_FALSE(record) << c.source;
        EXPECT_TRUE(record.error().message().starts_with(c.message))
            << c.source << ": " << record.error().message();
    }
}

TEST(RecordSourceNames, UrlsAndFiles) {
    for (const char* url : {"https://a/b", "http://127.0.0.1/r", "HTTPS://a", "ftp://a"}) {
        // Upper case and ftp still count as URLs, so they reach the HTTPS refusal rather than
        // being opened as files.
        EXPECT_TRUE(is_record_url(url)) << url;
    }
    // Only sources these tests treat as files: a one-letter scheme like "C:", an empty scheme and
    // a scheme with a space are not URLs.
    for (const char* file : {"record.json", "/tmp/r.json", "C://dir/r.json", "://x", "a b://c"}) {
        EXPECT_FALSE(is_record_url(file)) << file;
    }
}

}  // namespace
}  // namespace cinlume::self_update
