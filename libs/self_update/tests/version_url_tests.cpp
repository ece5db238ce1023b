// The version comparison and the transport rule for download URLs.

#include <gtest/gtest.h>

#include "cinlume/self_update/updater.hpp"

namespace cinlume::self_update {
namespace {

struct VersionCase {
    const char* offered;
    const char* current;
    bool newer;
};

TEST(IsNewerVersion, ComparesDottedNumbers) {
    const VersionCase cases[] = {
        {"v1.2", "1.2.0", false},  // equal once the missing piece counts as 0
        {"1.10", "1.9", true},     // numeric, not textual
        {"2", "1.99.99", true},
        {"1.2.x", "1.2", false},    // the piece "x" is dropped
        {" v1.3 ", "1.2.9", true},  // white space and a leading v
        {"V1.3", "2.0", true},      // "V1" is dropped, leaving 3 against 2
        {"1.2.3", "1.2.3", false},
        {"1.2.3", "1.2.4", false},
        {"1.2.4", "1.2.3", true},
        {"1.0.0.1", "1", true},
        {"vvv2", "1", true},  // every leading lowercase v goes
        {"+2", "1", true},    // a leading plus sign is allowed
        {"++2", "1", false},
        {"-2", "1", false},
        {"01.2", "1.2", false},  // leading zeros are the same number
        {"1..2", "1.1", true},   // empty pieces are dropped
        {"1 .2", "1.5", true},   // "1 " is dropped, leaving 2 against 1
        {"\t2.0\r\n", "1.9", true},
        {"18446744073709551615", "18446744073709551614", true},
        {"18446744073709551616", "0", false},  // overflow is dropped
        {"", "", false},
        {"", "0.0.1", false},
        {"0.0.1", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer)
            << "offered '" << c.offered << "' current '" << c.current << "'";
    }
}

TEST(IsAllowedDownloadUrl, HttpsOrPlainHttpToTheLocalMachineOnly) {
    const char* accepted[] = {
        "https://updates.example.com/cinlume.exe",
        "https://",
        "https://127.0.0.1:8443/x",
        "http://127.0.0.1/path",
        "http://127.0.0.1",
        "http://127.0.0.1:9000/build.bin",
        "http://localhost:8080",
        "http://localhost",
        "http://localhost/cinlume.exe",
    };
    for (const char* url : accepted) {
        EXPECT_TRUE(is_allowed_download_url(url)) << url;
    }
    const char* rejected[] = {
        "HTTPS://updates.example.com/cinlume.exe",  // the scheme is case-sensitive
        "Https://updates.example.com/cinlume.exe",
        "http://updates.example.com/cinlume.exe",
        "http://localhost.evil.com",
        "http://localhost.evil.com/cinlume.exe",
        "http://127.0.0.1.evil.com/",
        "http://127.0.0.1@evil.com/",
        "http://localhost:8080@evil.com/cinlume.exe",  // "localhost:8080" is user information
        "http://localhost:@evil.com/",
        "HTTP://localhost/",
        "http://LOCALHOST/",
        "http://127.0.0.2/",
        "http://[::1]/",
        "ftp://localhost/cinlume.exe",
        "file:///usr/bin/cinlume",
        " https://updates.example.com/",
        "https:/updates.example.com/",
        "",
    };
    for (const char* url : rejected) {
        EXPECT_FALSE(is_allowed_download_url(url)) << url;
    }
}

TEST(HttpStatus, StandardReasonPhrases) {
    EXPECT_EQ(format_http_status(404), "404 Not Found");
    EXPECT_EQ(format_http_status(500), "500 Internal Server Error");
    EXPECT_EQ(format_http_status(302), "302 Found");
    EXPECT_EQ(format_http_status(503), "503 Service Unavailable");
    EXPECT_EQ(format_http_status(599), "599");
}

}  // namespace
}  // namespace cinlume::self_update
