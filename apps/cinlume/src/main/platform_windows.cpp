// Windows services of the studio shell: UTF-8 console output, UTF-8 arguments from the wide
// command line, wide-path fopen, and Ctrl+C through a console control handler and an event.
#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include <fmt/format.h>

#include <cstdlib>

#include "capture/capture_interrupt.hpp"
#include "main/console_width.hpp"
#include "main/platform.hpp"

namespace cinlume {
namespace {

// Manual-reset event set by the console control handler and never reset: a Ctrl+C stays
// pending for every later wait.
HANDLE g_stop_event = nullptr;

BOOL WINAPI on_console_control(DWORD type) {
    if (type != CTRL_C_EVENT)
        return FALSE;           // everything else keeps its default effect
    raise_capture_interrupt();  // a camera wait in progress gives up
    SetEvent(g_stop_event);
    return TRUE;
}

// The wide text as UTF-8, its final period kept, "system error N" when there is none. Not
// system_error_text: std::system_category reads the code-page text through FormatMessageA and
// trims and falls back in its own way, and these messages must stay as they are.
std::string last_error_text(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes,
                                nullptr, nullptr);
        }
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) {
            result.pop_back();
        }
    }
    if (text != nullptr)
        LocalFree(text);
    if (result.empty())
        result = fmt::format("system error {}", error);
    return result;
}

// Unpaired surrogates become U+FFFD (the conversion's default), so every argument is UTF-8.
std::string to_utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();  // the terminating NUL
    return result;
}

}  // namespace

void prepare_console() {
    // The console's code page belongs to the console window, which outlives the program: put the
    // previous one back at exit.
    static const UINT previous = GetConsoleOutputCP();
    if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { SetConsoleOutputCP(previous); });
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        args.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return args;
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"wb");
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

std::FILE* binary_stdin() {
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

std::FILE* take_stdout_for_stream() {
    std::fflush(stdout);
    const int stream_fd = _dup(1);
    if (stream_fd == -1)
        return nullptr;
    _setmode(stream_fd, _O_BINARY);
    std::FILE* stream = _fdopen(stream_fd, "wb");
    if (stream == nullptr || _dup2(2, 1) == -1) {
        const int error = errno;
        if (stream != nullptr)
            std::fclose(stream);
        else
            _close(stream_fd);
        errno = error;
        return nullptr;
    }
    return stream;
}

void ignore_broken_pipe() {}

std::optional<std::size_t> terminal_columns(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == -1 || !GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(handle), &info))
        return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(columns))
                       : std::nullopt;
}

// Windows has no width table of its own; the console draws these blocks two columns wide.
int char_columns(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ZERO[] = {{0x0300, 0x036F}, {0x200B, 0x200F}, {0xFE00, 0xFE0F}};
    static constexpr Range WIDE[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF},
                                     {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
                                     {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},  {0xFE30, 0xFE4F},
                                     {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},  {0x1F300, 0x1F64F},
                                     {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    for (const Range r : ZERO)
        if (c >= r.first && c <= r.last)
            return 0;
    for (const Range r : WIDE)
        if (c >= r.first && c <= r.last)
            return 2;
    return 1;
}

StopListener::~StopListener() {
    if (!installed_)
        return;
    // A deaf listener's handler stays: it only sets the event, which nobody waits on any more.
    if (deaf_)
        return;
    SetConsoleCtrlHandler(on_console_control, FALSE);
    CloseHandle(g_stop_event);
    g_stop_event = nullptr;
}

void StopListener::stay_deaf() {
    // A null handler with TRUE makes the process ignore Ctrl+C; Ctrl+Break and closing the
    // console keep their effect, as they do while the session runs.
    SetConsoleCtrlHandler(nullptr, TRUE);
    deaf_ = true;
}

Result<WaitOutcome> StopListener::wait(std::chrono::milliseconds timeout) {
    if (!installed_) {
        g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (g_stop_event == nullptr)
            return fail(last_error_text(GetLastError()));
        if (!SetConsoleCtrlHandler(on_console_control, TRUE)) {
            const DWORD error = GetLastError();
            CloseHandle(g_stop_event);
            g_stop_event = nullptr;
            return fail(last_error_text(error));
        }
        installed_ = true;
    }
    const DWORD waited = WaitForSingleObject(g_stop_event, static_cast<DWORD>(timeout.count()));
    if (waited == WAIT_OBJECT_0)
        return WaitOutcome::Stop;
    if (waited == WAIT_TIMEOUT)
        return WaitOutcome::Timer;
    return fail(last_error_text(GetLastError()));
}

}  // namespace cinlume
