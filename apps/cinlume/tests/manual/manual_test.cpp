/*
 * Checks that the help text, the manual pages, the bash completion and the command-line parser
 * agree with one another. Option names are scraped from usage_text and must each appear in bold in
 * cinlume_page and among the words the completion offers after a dash. release_page must name
 * every release command. completed_options must give each option the right kind of value, and
 * every word it offers must parse. The last test pins roff_escape to fixed cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "main/command_line.hpp"
#include "manual/manual.hpp"
#include "release_tool.hpp"
#include "tracking/cascade_face_detector.hpp"

namespace cinlume::manual {
namespace {

// The option names --help prints: every "-x" or "--word" that starts a syntax part.
std::vector<std::string> help_option_names() {
    // Each help line starts with a newline and two spaces, and its syntax runs up to the next
    // double space; for example "\n  -o, --out DIR  ..." gives the syntax "-o, --out DIR" and the
    // names "-o" and "--out".
    std::vector<std::string> names;
    const std::string text = usage_text();
    for (std::size_t at = 0; (at = text.find("\n  -", at)) != std::string::npos;) {
        // If no double space follows, end is npos, so the syntax runs to the end of the text and
        // the loop stops because at becomes npos.
        const std::size_t end = text.find("  ", at + 3);
        const std::string syntax = text.substr(at + 3, end - at - 3);
        for (std::size_t part = 0; part != std::string::npos;) {
            const std::size_t stop = syntax.find_first_of(" ,", part);
            // Only parts that start with a dash are kept, each cut at its first space or comma, so
            // "--out DIR" yields "--out".
            if (syntax[part] == '-')
                names.push_back(syntax.substr(part, stop - part));
            // Moves past the ", " separator to the next alternative spelling; npos ends the inner
            // loop.
            part = syntax.find(", ", part);
            part = part == std::string::npos ? part : part + 2;
        }
        at = end;
    }
    return names;
}

// Uses the same escaping as the page, so "--lut" is looked for as "\fB\-\-lut\fR".
std::string roff_bold(std::string_view name) {
    return "\\fB" + roff_escape(name) + "\\fR";
}

TEST(Manual, EveryHelpOptionIsInThePageAndTheCompletion) {
    const std::vector<std::string> names = help_option_names();
    // A floor on the count makes a scraper that silently finds nothing fail here.
    ASSERT_GE(names.size(), 30u);
    const std::string page = cinlume_page("9.8.7");
    // The words the completion offers where an option name is being typed.
    const std::string completion = bash_completion();
    // Finds the word list of the first compgen after the "== -*" branch; the 12 skips exactly the
    // characters of "compgen -W '".
    const std::size_t list = completion.find("compgen -W '", completion.find("== -*")) + 12;
    // Padding the list with spaces on both sides lets " name " match whole words only, so "-o"
    // cannot match inside "--out".
    std::string offered = " ";
    offered += completion.substr(list, completion.find('\'', list) - list);
    offered += ' ';
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(page.find(roff_bold(name)), std::string::npos);
        EXPECT_NE(offered.find(fmt::format(" {} ", name)), std::string::npos);
    }
    EXPECT_NE(page.find(".TH CINLUME 1 \"\" \"cinlume 9.8.7\""), std::string::npos);
    // The strict options say what their values take, in the words of their error messages.
    EXPECT_NE(page.find("It takes 420 or 444"), std::string::npos);
}

TEST(Manual, ReleasePageHoldsEveryCommand) {
    const std::string page = release_page("1.2.3");
    for (const release::CommandHelp& command : release::release_commands()) {
        // The command word is read from character 16 of each synopsis up to the next space, so
        // every synopsis must share a prefix of that width.
        const std::string word{command.synopsis.substr(16, command.synopsis.find(' ', 16) - 16)};
        SCOPED_TRACE(word);
        EXPECT_NE(page.find(roff_bold(word)), std::string::npos);
    }
    EXPECT_NE(page.find("\\fB[\\-\\-mandatory]\\fR"), std::string::npos);
}

// What the shell offers after each kind of value, read from the syntax or a word list.
TEST(Manual, ValueCompletions) {
    const std::vector<CompletedOption> options = completed_options();
    // Matches an entry by any of its names, so "-o" and "--out" reach the same entry.
    const auto find = [&](std::string_view name) -> const CompletedOption& {
        const auto it = std::find_if(options.begin(), options.end(), [&](const auto& o) {
            return std::find(o.names.begin(), o.names.end(), name) != o.names.end();
        });
        EXPECT_NE(it, options.end()) << name;
        return *it;
    };
    using Words = std::vector<std::string>;
    // The names are compared in order, so the order completed_options lists them in is part of the
    // contract.
    EXPECT_EQ(find("-o").names, (Words{"--out", "-o"}));
    EXPECT_TRUE(find("--out").value.directories);
    EXPECT_EQ(find("-c").names, (Words{"--camera", "-c"}));
    EXPECT_TRUE(find("--camera").takes_value);
    EXPECT_EQ(find("-h").names, (Words{"-h", "--help"}));
    EXPECT_FALSE(find("--help").takes_value);
    EXPECT_FALSE(find("--framing-undistorted").takes_value);
    EXPECT_EQ(find("--y4m-chroma").value.words, (Words{"420", "444"}));
    EXPECT_EQ(find("--input").value.extensions, Words{"y4m"});
    EXPECT_EQ(find("--input").value.words, Words{"-"});
    EXPECT_TRUE(find("--y4m").value.any_file);
    EXPECT_EQ(find("--lut-file").value.extensions, Words{"cube"});
    EXPECT_EQ(find("--snapshot").value.extensions, (Words{"png", "jpg", "jpeg"}));
    EXPECT_TRUE(find("--v4l2-out").value.video_devices);
    EXPECT_EQ(find("--face-model").value.extensions, Words{"xml"});
    // A number completes to nothing.
    const ValueCompletion zoom = find("--framing-zoom").value;
    // A number-valued option offers no words, no extensions and no file names.
    EXPECT_TRUE(zoom.words.empty() && zoom.extensions.empty() && !zoom.any_file);
}

// Every word the shell offers is one the program takes, so a changed parser fails here.
TEST(Manual, OfferedWordsAreAccepted) {
    for (const CompletedOption& option : completed_options()) {
        for (const std::string& word : option.value.words) {
            const std::string& name = option.names.front();
            SCOPED_TRACE(name + " " + word);
            // Each offered word is parsed as the value of the option's first name, exactly as a
            // user would type it.
            const std::vector<std::string> args = {"cinlume", name, word};
            const CommandRequest request = parse_command_line(args);
            EXPECT_FALSE(std::holds_alternative<BadOption>(request));
            if (name == "--lut") {
                // Of the offered LUT words, only "none" may map to LutPreset::None.
                EXPECT_EQ(parse_lut_preset(word) == LutPreset::None, word == "none");
            }
            if (name == "--face-model") {
                EXPECT_NE(face_model_path(word), std::filesystem::path(word));
            }
        }
    }
}

TEST(Manual, RoffEscape) {
    struct Case {
        std::string_view text;
        std::string_view roff;
    };
    // Dashes become \-, a backslash becomes \e, and a dot or quote at the start of a line is
    // guarded with \&; a dot inside a line is left alone.
    const Case cases[] = {
        {"--lut", "\\-\\-lut"},          {"a\\b", "a\\eb"},
        {".cube file", "\\&.cube file"}, {"x\n'quoted'", "x\n\\&'quoted'"},
        {"17^3 .cube", "17^3 .cube"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roff_escape(c.text), c.roff) << c.text;
}

}  // namespace
}  // namespace cinlume::manual
