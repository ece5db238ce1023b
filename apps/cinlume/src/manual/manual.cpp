/*
 * Generates both manual pages (cinlume and cinlume-release) and the bash completion script from
 * the option tables original_options, added_options and release_commands. Each option's syntax
 * string is parsed: parts of its comma-separated list that start with "-" become names, and the
 * first "<...>" placeholder decides how its value completes, unless word_lists overrides it. The
 * pages are built from a header, fixed roff text and entries made from the tables. Every text
 * taken from the tables passes through roff_escape, while the fixed blocks are written already
 * escaped. Entries of the strict (added) options gain what_it_takes' wording.
 */
#include "manual/manual.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "release_tool.hpp"
#include "tracking/cascade_dir.hpp"

namespace cinlume::manual {
namespace {

// Options whose values are words the syntax does not spell out, or files the syntax does not
// name. A word here that the program would refuse fails the manual's tests.
struct WordList {
    // Matched against the names parsed from an option's syntax, so either its short or its long
    // form selects the entry.
    std::string_view option;
    // Offered as completions of the option's value.
    std::vector<std::string> words;
    // File extensions, without the dot, that file completion is limited to.
    std::vector<std::string> extensions;
};

// Built once, on first use.
const std::vector<WordList>& word_lists() {
    static const std::vector<WordList> LISTS = {
        {"--lut", {"teal-orange", "warm", "minimal", "film", "none"}, {}},
        {"--face-detector", {"skin", "cascade"}, {}},
        {"--face-model", {"lbp", "haar"}, {"xml"}},
        {"--framing-motion", {"steady", "standard", "responsive"}, {}},
        {"--snapshot", {}, {"png", "jpg", "jpeg"}},
        {"--update", {}, {"json"}},
        {"--live-update", {}, {"json"}},
        {"--update-cacert", {}, {"pem", "crt"}},
    };
    return LISTS;
}

// Always returns at least one part: empty text gives one empty part, and a trailing separator
// gives an empty last part. For example, split("420|444", "|") gives {"420", "444"}.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        // When the separator is not found, at is npos and substr takes the rest of the text.
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + separator.size());
    }
}

// Only digits, lowercase ASCII letters and "-" pass, so "420" and "teal-orange" are words while
// "FILE" and "DIR" are not.
bool is_word(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// What the placeholder of a syntax says about the value: "FILE.cube", "DIR", "420|444",
// "FILE.y4m|-", "/dev/videoN".
ValueCompletion completion_from_placeholder(std::string_view placeholder) {
    ValueCompletion value;
    if (placeholder.starts_with("/dev/video")) {
        value.video_devices = true;
        return value;
    }
    if (placeholder == "DIR") {
        value.directories = true;
        return value;
    }
    // "FILE.y4m|-" gives extensions {"y4m"} and words {"-"}, and "420|444" gives words {"420",
    // "444"}. A single placeholder that is a bare word yields no words, because a list needs at
    // least two alternatives.
    const std::vector<std::string> alternatives = split(placeholder, "|");
    for (const std::string& alternative : alternatives) {
        if (alternative.starts_with("FILE.")) {
            value.extensions.push_back(alternative.substr(5));
        } else if (alternative == "FILE") {
            value.any_file = true;
        } else if (alternative == "-" || (alternatives.size() > 1 && is_word(alternative))) {
            value.words.push_back(alternative);
        }
    }
    return value;
}

CompletedOption completed_option(std::string_view syntax) {
    CompletedOption option;
    // "-o, --out <DIR>" splits into "-o" and "--out <DIR>", giving the names "-o" and "--out";
    // substr up to npos keeps a part that has no space whole.
    for (const std::string& part : split(syntax, ", ")) {
        const std::size_t space = part.find(' ');
        if (part.starts_with("-"))
            option.names.push_back(part.substr(0, space));
    }
    const std::size_t open = syntax.find('<');
    // The '>' is searched from the '<' onward, so a value is taken only when both appear in that
    // order.
    const std::size_t close = syntax.find('>', open);
    option.takes_value = open != std::string_view::npos && close != std::string_view::npos;
    if (option.takes_value)
        option.value = completion_from_placeholder(syntax.substr(open + 1, close - open - 1));
    // A matching table entry replaces the whole value completion rather than merging with it,
    // which also clears the directory, file and device flags that the placeholder set.
    for (const WordList& list : word_lists()) {
        if (std::find(option.names.begin(), option.names.end(), list.option) !=
            option.names.end()) {
            option.value = ValueCompletion{};
            option.value.words = list.words;
            option.value.extensions = list.extensions;
        }
    }
    return option;
}

// An option's syntax in roff: option names bold, placeholders italic.
std::string roff_syntax(std::string_view syntax) {
    std::string out;
    // A token starting with "<" is set in italics and any other in bold; each ends with \fR, and a
    // trailing comma is kept outside the font. For example, "-o, <DIR>" becomes "\fB\-o\fR,
    // \fI<DIR>\fR".
    for (const std::string& token : split(syntax, " ")) {
        const std::string_view whole = token;
        const bool comma = whole.ends_with(",");
        const std::string_view word = comma ? whole.substr(0, whole.size() - 1) : whole;
        out += fmt::format("{}{}{}\\fR{}", out.empty() ? "" : " ",
                           word.starts_with("<") ? "\\fI" : "\\fB", roff_escape(word),
                           comma ? "," : "");
    }
    return out;
}

// strict is true only for the added options. Their entries append what the value takes after the
// description, before the entry's line end.
std::string option_entries(std::span<const OptionHelp> options, bool strict) {
    std::string out;
    for (const OptionHelp& option : options) {
        out +=
            fmt::format(".TP\n{}\n{}", roff_syntax(option.syntax), roff_escape(option.description));
        if (strict && option.syntax.find('<') != std::string_view::npos) {
            // The option's name is the first space-separated token of its syntax.
            const std::string name = split(option.syntax, " ").front();
            const std::string_view takes = what_it_takes(name);
            // The generic wording "a value" tells the reader nothing more, so it is left out.
            if (takes != "a value")
                out += fmt::format(". It takes {}", roff_escape(takes));
        }
        out += '\n';
    }
    return out;
}

// Written as roff already (hyphens as \-), so it is appended without roff_escape.
constexpr std::string_view CINLUME_DESCRIPTION = R"(.SH DESCRIPTION
.B cinlume
turns a live camera feed, recorded footage or its built\-in synthetic presenter into a framed,
eye\-contact\-corrected, skin\-smoothed, relit and colour\-graded 1280x720 picture, frame by frame.
Every frame goes through one chain: capture, face detection, the virtual cameraman (a smoothed
crop window resampled onto the canvas), eye contact correction, skin smoothing and a key light,
then 3D LUT grading with one of four looks or a .cube file.
.PP
Without options it runs the virtual presenter until Ctrl+C, printing a banner, the camera mode,
its configuration and a status line per frame (frame number, frame rate, latency, face, gaze and
cameraman state).
The processed picture can be saved as a PNG or JPEG snapshot and as PPM frames, streamed as
YUV4MPEG2 to a file or a pipe, and sent to a v4l2loopback video device that browsers and meeting
programs use as a camera.
.PP
The options listed first are read leniently: unknown arguments are ignored, and an
unparsable value falls back to the option's default (an unknown
.B \-\-lut
word switches grading off, as
.B none
does).
The options under \fBStrict options\fR refuse a value they do not take, or a missing one: they stop
the program before anything starts with
.B Error:
naming the option, the value and what it takes, and exit status 1.
)";

// @CASCADE_DIR@ is a marker that cinlume_page replaces with the escaped cascade directory.
constexpr std::string_view CINLUME_TAIL = R"(.SH EXIT STATUS
.TP
.B 0
The session ended normally (Ctrl+C, the end of the footage, or
.B \-\-record\-frames
frames done), or
.BR \-\-help ,
.BR \-\-devices ,
.BR \-\-version ,
.B \-\-export\-lut
or an update succeeded.
.TP
.B 1
A fatal error before or at the start of the session (the camera cannot start, the output
directory cannot be created, a bad value of a strict option, unreadable footage, a missing face
model, an unusable video device), printed as
.BR "Error: ..." ;
or an update or roll\-back that changed nothing.
.TP
.B 2
The session ran to its end, but frames of the recording could not be written, the footage could
not be read to its end, or a stream output failed.
.SH FILES
.TP
.I video_records/
The output directory in the current directory, made at start\-up (\fB\-\-out\fR names another).
.TP
.I frame_000001.ppm frame_000002.ppm ...
Frames of \fB\-\-record\-frames\fR in the output directory, binary PPM, 1280x720.
Every file is written under a temporary name beside its target and renamed into place when
complete.
.TP
.I @CASCADE_DIR@/lbpcascades/lbpcascade_frontalface.xml
.TQ
.I @CASCADE_DIR@/haarcascades/haarcascade_frontalface_alt2.xml
.TQ
.I @CASCADE_DIR@/haarcascades/haarcascade_eye.xml
The face models of \fB\-\-face\-detector cascade\fR (\fB\-\-face\-model lbp\fR, \fBhaar\fR), from
OpenCV's data.
.TP
.I /dev/video*
Cameras (\fB\-\-devices\fR, \fB\-\-camera\fR) and v4l2loopback outputs (\fB\-\-v4l2\-out\fR);
their users need the \fBvideo\fR group.
.TP
.I <program>.old
The previous build, kept beside the executable by an update, put back by \fB\-\-rollback\fR.
.SH EXAMPLES
.TP
.B cinlume \-\-lut warm \-\-gaze 0.6
The virtual presenter with another look and gentler eye contact.
.TP
.B cinlume \-\-camera 0 \-\-face\-detector cascade
A webcam, a real person framed as a camera operator would.
.TP
.B cinlume \-\-record\-frames 120 \-o clips
120 processed frames into clips/, then stop.
.TP
.B cinlume \-\-input talk.y4m \-\-y4m talk\-studio.y4m
Recorded footage in, the processed stream out, as fast as the machine goes.
.TP
.B ffmpeg \-i talk.mp4 \-f yuv4mpegpipe \- | cinlume \-\-input \- \-\-y4m \- | ffmpeg \-i \- out.mp4
The same through pipes.
.TP
.B sudo modprobe v4l2loopback video_nr=10 card_label=Cinlume exclusive_caps=1
.TQ
.B cinlume \-\-v4l2\-out /dev/video10
A virtual camera named Cinlume for browsers and meeting programs.
.TP
.B cinlume \-\-lut film \-\-export\-lut film.cube
The look as a .cube file for other tools.
.SH SEE ALSO
.BR cinlume\-release (1),
.BR ffmpeg (1),
.BR modprobe (8);
the documentation in
.IR /usr/share/doc/cinlume/ .
)";

constexpr std::string_view RELEASE_DESCRIPTION = R"(.SH DESCRIPTION
.B cinlume\-release
is the release manager's tool for the program's signed self\-update: it makes the Ed25519
release key, prints the signed update record of a build, and checks a record the way the
installer of
.BR cinlume (1)
will.
)";

constexpr std::string_view RELEASE_TAIL = R"(.SH EXIT STATUS
.TP
.B 0
The command succeeded; for \fBverify\fR: the installer would accept the record.
.TP
.B 1
The command failed, printed as
.BR "Error: ..." ;
for \fBverify\fR: the installer would refuse the record (the reason follows "no:").
.TP
.B 2
The command line matches no command: the usage text goes to standard error.
.SH FILES
.TP
.I KEY_FILE
The private release key, created readable by its owner only and never over an existing file.
Keep it away from the source tree.
.SH EXAMPLES
.TP
.B cinlume\-release keygen ~/secrets/cinlume\-release.key
Make the key once; the public key's digits go into the build:
.BR "cmake \-DCINLUME_UPDATE_PUBLIC_KEY=<digits> \-DCINLUME_VERSION=1.5.0" .
.TP
.B cinlume\-release sign ~/secrets/cinlume\-release.key cinlume 1.5.0 https://updates.example.com/cinlume\-1.5.0 > cinlume.json
The record of a new build, for the URL it will be downloaded from.
.TP
.B cinlume\-release verify cinlume.json cinlume <digits>
Check the record as the installer will.
.SH SEE ALSO
.BR cinlume (1)
)";

std::string header(std::string_view name, std::string_view version, std::string_view what) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return fmt::format(
        ".\\\" Made from the program's option table at build time; edit the table, not this file.\n"
        ".TH {} 1 \"\" \"{} {}\" \"User Commands\"\n"
        // Option names and paths are never hyphenated.
        ".nh\n.SH NAME\n{} \\- {}\n",
        upper, name, version, roff_escape(name), what);
}

// Replaces each non-overlapping occurrence from left to right; text without `from` comes back
// whole.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    while (true) {
        const std::size_t at = text.find(from);
        out += text.substr(0, at);
        if (at == std::string_view::npos)
            return out;
        out += to;
        text.remove_prefix(at + from.size());
    }
}

// Joins the words with single spaces for a compgen -W list.
std::string quoted_words(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// The bash lines that complete one option's value into COMPREPLY.
std::string value_completion_lines(const ValueCompletion& value) {
    // Each kind of completion the value allows adds its own line, and the results accumulate in
    // COMPREPLY.
    std::string lines;
    if (!value.words.empty())
        lines += fmt::format("            COMPREPLY+=($(compgen -W '{}' -- \"$cur\"))\n",
                             quoted_words(value.words));
    if (value.directories)
        lines += "            _filedir -d\n";
    if (value.any_file)
        lines += "            _filedir\n";
    if (!value.extensions.empty()) {
        std::string patterns;
        for (const std::string& ext : value.extensions)
            patterns += (patterns.empty() ? "" : "|") + ext;
        // An extglob pattern, for example "@(png|jpg|jpeg)", which limits _filedir to those
        // extensions.
        lines += fmt::format("            _filedir '@({})'\n", patterns);
    }
    // compgen -G globs the existing device nodes; grep -F then keeps those containing the typed
    // text literally.
    if (value.video_devices)
        lines +=
            "            COMPREPLY+=($(compgen -G '/dev/video*' -- \"$cur\" | "
            "grep -F -- \"$cur\"))\n";
    return lines;
}

}  // namespace

// A "." or "'" at the start of a line is prefixed with \& so roff does not read it as a request,
// for example ".cube" becomes "\&.cube". Backslashes become \e so they print, and hyphens become
// \- so they print as minus signs.
std::string roff_escape(std::string_view text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // The start of the text counts as a line start, because line_start begins true.
        line_start = c == '\n';
    }
    return out;
}

// Original options first, then added ones, the same order the page lists them in.
std::vector<CompletedOption> completed_options() {
    std::vector<CompletedOption> options;
    for (const OptionHelp& option : original_options())
        options.push_back(completed_option(option.syntax));
    for (const OptionHelp& option : added_options())
        options.push_back(completed_option(option.syntax));
    return options;
}

std::string cinlume_page(std::string_view version) {
    std::string page = header("cinlume", version, "a real\\-time studio camera");
    page += ".SH SYNOPSIS\n.B cinlume\n[\\fIOPTIONS\\fR]\n";
    page += CINLUME_DESCRIPTION;
    page += ".SH OPTIONS\n";
    page += option_entries(original_options(), false);
    page += ".SS Strict options\n";
    const std::vector<OptionHelp> added = added_options();
    page += option_entries(added, true);
    // generic_string writes the path with forward slashes.
    page += replaced(CINLUME_TAIL, "@CASCADE_DIR@", roff_escape(cascade_dir().generic_string()));
    return page;
}

std::string release_page(std::string_view version) {
    std::string page =
        header("cinlume-release", version, "make the release key and signed update records");
    page += ".SH SYNOPSIS\n";
    // Synopses are separated by .br so each starts a new line in one paragraph.
    for (const release::CommandHelp& command : release::release_commands())
        page += fmt::format("{}\n.br\n", roff_syntax(command.synopsis));
    page += RELEASE_DESCRIPTION;
    page += ".SH COMMANDS\n";
    for (const release::CommandHelp& command : release::release_commands()) {
        page += fmt::format(".TP\n{}\n{}\n", roff_syntax(command.synopsis),
                            roff_escape(replaced(command.description, "\n", " ")));
    }
    // The help entry is not part of the command table, so it is written here.
    page += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the usage text.\n";
    page += RELEASE_TAIL;
    return page;
}

std::string bash_completion() {
    std::string value_arms;
    std::string all_names;
    for (const CompletedOption& option : completed_options()) {
        for (const std::string& name : option.names)
            all_names += (all_names.empty() ? "" : " ") + name;
        if (!option.takes_value)
            continue;
        std::string names;
        for (const std::string& name : option.names)
            names += (names.empty() ? "" : "|") + name;
        // A value without suggestions (a number) completes to nothing rather than to options.
        value_arms += fmt::format("        {})\n{}            return\n            ;;\n", names,
                                  value_completion_lines(option.value));
    }

    std::string commands;
    for (const release::CommandHelp& command : release::release_commands())
        commands += (commands.empty() ? "" : " ") + split(command.synopsis, " ")[1];

    // Doubled braces are fmt's escapes for bash's literal braces. The cinlume-release arms match
    // on "command:word position", so for example "sign:6" completes the sixth word after sign.
    return fmt::format(R"(# bash completion for cinlume and cinlume-release
# Made from the programs' option tables at build time; edit the tables, not this file.

_cinlume() {{
    local cur prev words cword
    _init_completion || return
    case "$prev" in
{}    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '{}' -- "$cur"))
    fi
}}
complete -F _cinlume cinlume

_cinlume_release() {{
    local cur prev words cword
    _init_completion || return
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W '{} --help' -- "$cur"))
        return
    fi
    case "${{words[1]}}:$cword" in
        sign:6) COMPREPLY=($(compgen -W '--mandatory' -- "$cur")) ;;
        verify:2) _filedir json ;;
        sign:4|sign:5|verify:4) ;;
        *) _filedir ;;
    esac
}}
complete -F _cinlume_release cinlume-release
)",
                       value_arms, all_names, commands);
}

}  // namespace cinlume::manual
