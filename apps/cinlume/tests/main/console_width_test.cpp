#include <gtest/gtest.h>

#include <string>

#include "main/console_width.hpp"

namespace cinlume {
namespace {

TEST(ConsoleWidth, CharacterColumns) {
    EXPECT_EQ(char_columns(U'a'), 1);
    EXPECT_EQ(char_columns(U'\r'), 0);
    EXPECT_EQ(char_columns(U'\U0001F3AC'), 2);  // the clapper board that opens the status line
    EXPECT_EQ(char_columns(U'\u4E2D'), 2);
    EXPECT_EQ(char_columns(U'\u00E9'), 1);
}

TEST(ConsoleWidth, LongestPrefixWithinColumns) {
    const std::string status = "\r🎬 [Frame: 000001]";  // 0 + 2 + 16 columns
    struct Case {
        std::string text;
        std::size_t columns;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"abcdef", 4, 4},
        {"abc", 10, 3},
        {"", 0, 0},
        {status, 18, status.size()},
        {status, 17, status.size() - 1},
        {status, 2, 5},               // the carriage return and the emoji
        {status, 1, 1},               // no room for the two-column emoji: only the return
        {"\xC3\xA9t\xC3\xA9", 2, 3},  // "été": never half a character
        {"a\xFF"
         "b",
         2, 2},               // a malformed byte takes one column
        {"a\xE4\xB8", 5, 3},  // a character cut off at the end: its bytes one by one
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefix_within_columns(c.text, c.columns), c.bytes) << c.text << " " << c.columns;
}

}  // namespace
}  // namespace cinlume
