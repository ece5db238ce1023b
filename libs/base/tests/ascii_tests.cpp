#include "cinlume/ascii.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace cinlume {
namespace {

TEST(Ascii, LowersOnlyTheLettersAToZ) {
    struct Case {
        char in;
        char out;
    };
    // The neighbours of both letter ranges, and bytes past ASCII such as Latin-1 'À' (0xC0) and
    // 'É' (0xC9), which a locale's tolower or setting bit 0x20 would move.
    constexpr Case CASES[] = {
        {'A', 'a'},       {'M', 'm'},       {'Z', 'z'},       {'a', 'a'},       {'z', 'z'},
        {'@', '@'},       {'[', '['},       {'`', '`'},       {'{', '{'},       {'0', '0'},
        {'\0', '\0'},     {'\x7F', '\x7F'}, {'\x80', '\x80'}, {'\xC0', '\xC0'}, {'\xC3', '\xC3'},
        {'\xC9', '\xC9'}, {'\xFF', '\xFF'},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(ascii_to_lower(c.in), c.out)
            << static_cast<int>(static_cast<unsigned char>(c.in));
    }
}

// Upper-casing moves 'a'..'z' only: the same neighbours and bytes past ASCII stay.
TEST(Ascii, UppersOnlyTheLettersAToZ) {
    EXPECT_EQ(ascii_to_upper("az@[`{09\x7F\x80\xC3\xA9\xFF"), "AZ@[`{09\x7F\x80\xC3\xA9\xFF");
    EXPECT_EQ(ascii_to_upper("e3b0c442"), "E3B0C442");
    EXPECT_EQ(ascii_to_upper(""), "");
}

TEST(Ascii, LowersText) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case CASES[] = {
        {"", ""},
        {".PNG", ".png"},
        {".JpEg", ".jpeg"},
        {"Content-Length: 42", "content-length: 42"},
        {"\xC3\x89TUDE.PNG", "\xC3\x89tude.png"},  // "ÉTUDE": the UTF-8 'É' stays
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(ascii_to_lower(c.in), c.out) << c.in;
    }
}

TEST(Ascii, ComparesIgnoringCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    constexpr Case CASES[] = {
        {"", "", true},
        {"teal", "TEAL", true},
        {"Transfer-Encoding", "transfer-ENCODING", true},
        {"9F86D081884C7D65", "9f86d081884c7d65", true},
        {"teal", "teak", false},
        {"teal", "teal ", false},
        {"teal", "", false},
        {"@", "`", false},                // 0x40 and 0x60 are not letters
        {"[", "{", false},                // neither are 0x5B and 0x7B
        {"\xC0", "\xE0", false},          // Latin-1 'À' and 'à'
        {"\xC3\x89", "\xC3\xA9", false},  // UTF-8 'É' and 'é'
        {"\xC3\x89", "\xC3\x89", true},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(ascii_equals_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(ascii_equals_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Ascii, QuotesOutsideTextPrintably) {
    const std::string long_text(100, 'a');
    struct Case {
        std::string text;
        std::string printable;
    };
    const Case cases[] = {
        {"", ""},
        {"W64 F30:1 ~!", "W64 F30:1 ~!"},
        {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
        {std::string("a\0b\tc\x7F", 6), "a\\x00b\\x09c\\x7F"},
        {"\xC3\xA9\x9B", "\\xC3\\xA9\\x9B"},
        {long_text, std::string(80, 'a') + "..."},
        {std::string(80, 'b'), std::string(80, 'b')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii_printable(c.text), c.printable) << c.printable;
    EXPECT_EQ(ascii_printable("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace cinlume
