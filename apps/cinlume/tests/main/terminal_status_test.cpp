// The status line on a terminal, as a user at a narrow or a wide one sees it: the program runs on
// a pseudo-terminal of a chosen width.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "main/console_width.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

struct TerminalRun {
    int exit_status = -1;
    std::string out;
};

// The program on a pseudo-terminal of `columns` columns. Apart from the shared child-process
// runner, which gives the child pipes: the width is read from a terminal only.
TerminalRun run_on_terminal(unsigned short columns, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(CINLUME_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::chdir(cwd.c_str()) == 0)
            ::execv(CINLUME_EXE, argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0)
        return run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;  // EIO once the program has closed the terminal
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each redraw of the status line: from its carriage return to the next one.
std::vector<std::string> status_lines(const std::string& out) {
    std::vector<std::string> lines;
    const std::string start = "\r🎬 [Frame: ";
    for (std::size_t at = out.find(start); at != std::string::npos; at = out.find(start, at + 1))
        lines.push_back(out.substr(at, out.find('\r', at + 1) - at));
    return lines;
}

// Terminal columns the text fills.
std::size_t columns_of(const std::string& text) {
    std::size_t n = 0;
    while (prefix_within_columns(text, n) < text.size())
        ++n;
    return n;
}

TEST(TerminalStatus, CutToANarrowTerminalAndWholeOnAWideOne) {
    test::TempDir dir{"cinlume_terminal"};
    const std::string tail = "| Cameraman: [AUTO-PTZ] ";
    for (const unsigned short width : {40, 80, 200}) {
        const TerminalRun run = run_on_terminal(width, {"--record-frames", "3"}, dir.path());
        EXPECT_EQ(run.exit_status, 0) << width;
        const std::vector<std::string> lines = status_lines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        for (const std::string& line : lines) {
            if (width == 200) {
                EXPECT_TRUE(line.ends_with(tail)) << line;
            } else {
                EXPECT_EQ(columns_of(line), width - 1u) << line;
                EXPECT_FALSE(line.ends_with(tail)) << line;
            }
        }
    }
}

}  // namespace
}  // namespace cinlume
