#pragma once

// The manual pages and the bash completion of the installed programs, made from the option
// tables that print their usage texts, so that what --help says, what the manual says and what
// the shell offers cannot drift apart.

#include <string>
#include <string_view>
#include <vector>

#include "main/command_line.hpp"

namespace cinlume::manual {

// What the shell offers after an option that takes a value.
struct ValueCompletion {
    std::vector<std::string> words;       // fixed words ("420", "444")
    std::vector<std::string> extensions;  // file name extensions without the dot ("y4m")
    bool any_file = false;                // any file name
    bool directories = false;             // directory names only
    bool video_devices = false;           // /dev/video* nodes
};

// One option of the program: its spellings ("--out", "-o"), whether it takes a value, and what
// completes that value.
struct CompletedOption {
    std::vector<std::string> names;
    bool takes_value = false;
    ValueCompletion value;
};

// Every option --help lists, in its order. The value's completion comes from the syntax
// (<FILE.cube> is a .cube file, <DIR> a directory, <420|444> two words) unless a word list
// names the option's words (looks, detectors, models, motions).
std::vector<CompletedOption> completed_options();

// cinlume(1) and cinlume-release(1) in man(7) markup, for the given version.
std::string cinlume_page(std::string_view version);
std::string release_page(std::string_view version);

// A bash completion script for both programs (bash-completion's helpers).
std::string bash_completion();

// Text as roff shows it literally: backslashes, hyphens and control characters at a line start
// escaped.
std::string roff_escape(std::string_view text);

}  // namespace cinlume::manual
