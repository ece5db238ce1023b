#include "control/terminal_keys.hpp"

#include <windows.h>

#include <cstdlib>

namespace cinlume {
namespace {

HANDLE g_input = nullptr;
DWORD g_saved_mode = 0;
volatile LONG g_changed = 0;

void restore_mode() {
    if (InterlockedExchange(&g_changed, 0) != 0)
        SetConsoleMode(g_input, g_saved_mode);
}

// How often the reader looks whether it is to stop, in milliseconds.
constexpr DWORD POLL_MS = 100;

}  // namespace

std::unique_ptr<TerminalKeys> TerminalKeys::start(std::function<void(char)> on_key) {
    g_input = GetStdHandle(STD_INPUT_HANDLE);
    // A console's input handle: GetConsoleMode fails on files and pipes.
    if (g_input == nullptr || g_input == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(g_input, &g_saved_mode))
        return nullptr;
    // Each key at once, not echoed; Ctrl+C stays a signal (ENABLE_PROCESSED_INPUT kept).
    const DWORD raw = g_saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (!SetConsoleMode(g_input, raw))
        return nullptr;
    InterlockedExchange(&g_changed, 1);
    static bool hooks_installed = false;
    if (!hooks_installed) {
        hooks_installed = true;
        std::atexit(restore_mode);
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
        if (WaitForSingleObject(g_input, POLL_MS) != WAIT_OBJECT_0)
            continue;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(g_input, &record, 1, &read) || read != 1)
            return;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        const WCHAR c = record.Event.KeyEvent.uChar.UnicodeChar;
        if (c > 0 && c < 128)
            on_key_(static_cast<char>(c));
    }
}

}  // namespace cinlume
