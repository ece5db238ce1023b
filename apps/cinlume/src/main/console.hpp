#pragma once

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// Console output that a closed or failing console cannot end. The console is of no consequence to
// the session: once a write to standard output or standard error fails (a reader that went away,
// EPIPE), nothing more is written to that stream, and the session carries on.
namespace cinlume {

// Writes `text` to `stream` (stdout or stderr) unless that stream has failed before.
void console_write(std::FILE* stream, std::string_view text);

// Flushes `stream`; a failure stops further writes to it.
void console_flush(std::FILE* stream);

// True once a write to `stream` has failed.
bool console_closed(std::FILE* stream);

template <typename... T>
void console_print(std::FILE* stream, fmt::format_string<T...> format, T&&... args) {
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<T>(args)...);
    console_write(stream, std::string_view(text.data(), text.size()));
}

}  // namespace cinlume
