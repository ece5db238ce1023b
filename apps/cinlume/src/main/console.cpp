#include "main/console.hpp"

#include <atomic>

namespace cinlume {
namespace {

// One flag per stream, set for good by the first failed write or flush.
std::atomic<bool> g_stdout_closed{false};
std::atomic<bool> g_stderr_closed{false};

std::atomic<bool>& closed_flag(std::FILE* stream) {
    return stream == stderr ? g_stderr_closed : g_stdout_closed;
}

}  // namespace

void console_write(std::FILE* stream, std::string_view text) {
    std::atomic<bool>& closed = closed_flag(stream);
    if (closed.load() || text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        closed.store(true);
}

void console_flush(std::FILE* stream) {
    std::atomic<bool>& closed = closed_flag(stream);
    if (!closed.load() && std::fflush(stream) != 0)
        closed.store(true);
}

bool console_closed(std::FILE* stream) {
    return closed_flag(stream).load();
}

}  // namespace cinlume
