#pragma once

// The console shared by the studio's status line and lines written from other threads (the
// update installer running beside a session). The status line has no line end and rewrites
// itself, so a line written after it would continue it: write_console_line ends an open status
// line first. Without a status line on screen it writes exactly the given text.

#include <cstdio>
#include <mutex>
#include <string_view>

namespace cinlume {

namespace detail {

struct ConsoleState {
    std::mutex mutex;
    bool status_line_open = false;  // a status line without its line end is on standard output
};

inline ConsoleState& console_state() {
    static ConsoleState state;
    return state;
}

inline void flush_ignoring_errors(std::FILE* stream) {
    // A failing flush of the console is of no consequence to the program.
    [[maybe_unused]] const int ignored = std::fflush(stream);
}

}  // namespace detail

// Writes a status line (no line end) to standard output and flushes it.
inline void write_status_line(std::string_view text) {
    detail::ConsoleState& state = detail::console_state();
    const std::lock_guard lock(state.mutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    detail::flush_ignoring_errors(stdout);
    state.status_line_open = true;
}

// The status line has been ended by other output of the status line's own thread.
inline void status_line_closed() {
    detail::ConsoleState& state = detail::console_state();
    const std::lock_guard lock(state.mutex);
    state.status_line_open = false;
}

// Writes `text` and a line end to `stream` (standard output or standard error) and flushes it,
// on a line of its own when a status line is open.
inline void write_console_line(std::FILE* stream, std::string_view text) {
    detail::ConsoleState& state = detail::console_state();
    const std::lock_guard lock(state.mutex);
    if (state.status_line_open) {
        std::fputc('\n', stdout);
        detail::flush_ignoring_errors(stdout);
        state.status_line_open = false;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    detail::flush_ignoring_errors(stream);
}

}  // namespace cinlume
