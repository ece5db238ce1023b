// POSIX services of the studio shell: argv as given, fopen, and SIGINT/SIGTERM through a
// self-pipe polled by the frame loop's wait.
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>

#include "capture/capture_interrupt.hpp"
#include "cinlume/os_error.hpp"
#include "main/console_width.hpp"
#include "main/platform.hpp"

namespace cinlume {
namespace {

// The self-pipe: the handler writes one byte, the wait polls the read end. The byte is never
// drained, so a request stays pending for every later wait.
int g_stop_pipe[2] = {-1, -1};
struct sigaction g_previous_int {};
// Standard output was closed when the program started: a stream meant for it has no reader.
bool g_stdout_closed_at_start = false;
struct sigaction g_previous_term {};

extern "C" void on_stop_signal(int) {
    const int saved_errno = errno;
    raise_capture_interrupt();  // a camera wait in progress gives up
    const char byte = 1;
    // Non-blocking: a full pipe already holds a pending request, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_stop_pipe[1], &byte, 1);
    errno = saved_errno;
}

bool set_flags(int fd) {
    const int fd_flags = ::fcntl(fd, F_GETFD);
    const int fl_flags = ::fcntl(fd, F_GETFL);
    return fd_flags != -1 && fl_flags != -1 && ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) != -1 &&
           ::fcntl(fd, F_SETFL, fl_flags | O_NONBLOCK) != -1;
}

void close_pipe() {
    for (int& fd : g_stop_pipe) {
        if (fd != -1)
            ::close(fd);
        fd = -1;
    }
}

Result<void> install_listener() {
    if (::pipe(g_stop_pipe) != 0)
        return fail(errno_text(errno));
    if (!set_flags(g_stop_pipe[0]) || !set_flags(g_stop_pipe[1])) {
        const int error = errno;
        close_pipe();
        return fail(errno_text(error));
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls (console and file writes) instead of failing them.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, &g_previous_int) != 0) {
        const int error = errno;
        close_pipe();
        return fail(errno_text(error));
    }
    if (::sigaction(SIGTERM, &action, &g_previous_term) != 0) {
        const int error = errno;
        ::sigaction(SIGINT, &g_previous_int, nullptr);
        close_pipe();
        return fail(errno_text(error));
    }
    return {};
}

}  // namespace

void prepare_console() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // open() takes the lowest free number, which is this one while it is closed.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            g_stdout_closed_at_start = g_stdout_closed_at_start || fd == STDOUT_FILENO;
            ::open("/dev/null", O_RDWR);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wb");
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rb");
}

std::FILE* binary_stdin() {
    return stdin;
}

std::FILE* take_stdout_for_stream() {
    if (g_stdout_closed_at_start) {
        errno = EBADF;  // its stand-in, /dev/null, would swallow the stream
        return nullptr;
    }
    std::fflush(stdout);
    const int stream_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (stream_fd == -1)
        return nullptr;
    std::FILE* stream = ::fdopen(stream_fd, "wb");
    if (stream == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
        const int error = errno;
        if (stream != nullptr)
            std::fclose(stream);
        else
            ::close(stream_fd);
        errno = error;
        return nullptr;
    }
    return stream;
}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
    const int fd = ::fileno(stream);
    winsize size{};
    if (fd < 0 || !::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return size.ws_col;
}

int char_columns(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    if (c < 0x7F)
        return 1;
    // The C library's Unicode width table, whatever locale the program runs in: the console text
    // is UTF-8 either way.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{})
        return 1;
    const locale_t previous = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(c));
    ::uselocale(previous);
    return width < 0 ? 1 : width;
}

StopListener::~StopListener() {
    if (!installed_)
        return;
    if (!deaf_) {
        ::sigaction(SIGINT, &g_previous_int, nullptr);
        ::sigaction(SIGTERM, &g_previous_term, nullptr);
    }
    close_pipe();
}

void StopListener::stay_deaf() {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    deaf_ = true;
}

Result<WaitOutcome> StopListener::wait(std::chrono::milliseconds timeout) {
    if (!installed_) {
        auto installed = install_listener();
        if (!installed)
            return std::unexpected(std::move(installed.error()));
        installed_ = true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{g_stop_pipe[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0)
            return WaitOutcome::Stop;
        if (ready < 0 && errno != EINTR)
            return fail(errno_text(errno));
        if (ready == 0 && Clock::now() >= deadline)
            return WaitOutcome::Timer;
    }
}

}  // namespace cinlume
