#include "control/terminal_keys.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace cinlume {
namespace {

// The terminal's mode before the change, for the restorers below (a signal handler among
// them: only async-signal-safe calls and plain globals).
struct termios g_saved_mode;
volatile sig_atomic_t g_changed = 0;

void restore_mode() {
    if (g_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_changed = 0;
    }
}

// Signals that end the process without the program's own shutdown.
constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

void restore_and_reraise(int signal_number) {
    restore_mode();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// How often the reader looks whether it is to stop, in milliseconds.
constexpr int POLL_MS = 100;

}  // namespace

std::unique_ptr<TerminalKeys> TerminalKeys::start(std::function<void(char)> on_key) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0)
        return nullptr;
    struct termios raw = g_saved_mode;
    // Each key at once, not echoed; signals (Ctrl+C) and output processing stay as they were.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return nullptr;
    g_changed = 1;
    static bool hooks_installed = false;
    if (!hooks_installed) {
        hooks_installed = true;
        std::atexit(restore_mode);
        for (const int signal_number : FATAL_SIGNALS) {
            struct sigaction action {};
            action.sa_handler = restore_and_reraise;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(signal_number, &action, nullptr);
        }
    }
    std::unique_ptr<TerminalKeys> keys(new TerminalKeys(std::move(on_key)));
    keys->thread_ = std::thread([k = keys.get()] { k->run(); });
    return keys;
}

TerminalKeys::~TerminalKeys() {
    quit_.store(true);
    if (thread_.joinable())
        thread_.join();
    restore_mode();
}

void TerminalKeys::run() {
    while (!quit_.load()) {
        struct pollfd fd {
            STDIN_FILENO, POLLIN, 0
        };
        const int ready = poll(&fd, 1, POLL_MS);
        if (ready <= 0)
            continue;
        if ((fd.revents & POLLIN) == 0)
            return;  // the terminal hung up
        char key = 0;
        if (read(STDIN_FILENO, &key, 1) != 1)
            return;
        on_key_(key);
    }
}

}  // namespace cinlume
