// The binary swap on Windows, where paths are UTF-16 and the module file names the running
// executable.

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "binary_swap_platform.hpp"
#include "cinlume/os_error.hpp"
#include "install_guard.hpp"

namespace cinlume::self_update::detail {

namespace fs = std::filesystem;

std::uint64_t current_process_id() {
    return GetCurrentProcessId();
}

SwapMethod native_swap_method() {
    return SwapMethod::MoveAsideThenRename;
}

// The limited query right is enough for GetExitCodeProcess. A process that has exited but whose
// object is still held open by some handle opens successfully and reports its real exit code
// instead of STILL_ACTIVE, so it counts as gone.
bool process_is_running(std::uint64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // ERROR_INVALID_PARAMETER: no such process; anything else (access denied): it exists.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::string path_text(const fs::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return "<path not representable as UTF-8>";
    }
}

// Starts at MAX_PATH wide characters. GetModuleFileNameW truncates and returns the full buffer
// size when the name does not fit, so each pass doubles the buffer: 260, 520, … 33280, 66560. A
// name that still fills 66560 units fails with the text for ERROR_INSUFFICIENT_BUFFER.
Result<fs::path> running_executable_file() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::unexpected(Error(system_error_text(static_cast<int>(GetLastError()))));
        }
        // A length below the buffer size means the whole name fit with its terminator. The resize
        // drops the terminator and the unused zeros.
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        if (buffer.size() >= 65536) {  // longer than any Windows path
            return std::unexpected(Error(system_error_text(ERROR_INSUFFICIENT_BUFFER)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A UTF-16 name converts to UTF-8 unless it holds an unpaired surrogate.
bool is_unicode_file_name(const fs::path& name) {
    // A high surrogate (D800–DBFF) directly followed by a low one (DC00–DFFF) is a valid pair, and
    // both units are skipped. A lone low surrogate, or a high surrogate at the end or before a
    // non-surrogate, falls to the else branch and fails.
    const std::wstring& units = name.native();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const wchar_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// _wfopen takes the UTF-16 path, so names outside the ANSI code page can be opened.
std::FILE* open_for_writing(const fs::path& path) {
    return _wfopen(path.c_str(), L"wb");
}

// Windows files have no permission bits to carry over.
int copy_executable_permissions(std::FILE*, const fs::path&) {
    return 0;
}

// _commit flushes the CRT descriptor to disk. Bytes still in the FILE's stdio buffer need an
// fflush first.
int sync_to_disk(std::FILE* file) {
    return _commit(_fileno(file)) != 0 ? errno : 0;
}

// OPEN_ALWAYS creates the file when it is missing. The share flags let other processes open, write
// or delete it while it is held, so the byte lock below is the only thing that excludes them. The
// HANDLE is carried as an intptr_t.
Result<std::intptr_t> open_lock_file(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail(system_error_text(static_cast<int>(GetLastError())));
    }
    return reinterpret_cast<std::intptr_t>(file);
}

// Locks one byte at offset zero: the offset comes from the zeroed OVERLAPPED and the length is 1
// low, 0 high. Every caller locks that same byte, so it acts as a whole-file mutex. With
// FAIL_IMMEDIATELY the call never waits; a violation or a pending result both mean another holder
// has the lock.
Result<bool> try_lock_file(std::intptr_t handle) {
    OVERLAPPED whole_file{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole_file)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return false;
    }
    return fail(system_error_text(static_cast<int>(error)));
}

void close_lock_file(std::intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));  // releases the lock
}

}  // namespace cinlume::self_update::detail
