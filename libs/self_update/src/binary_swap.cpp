// Replacing the executable file with a verified build, keeping the previous one as "<name>.old".

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"
#include "cinlume/os_error.hpp"
#include "cinlume/self_update/updater.hpp"
#include "swap_hooks.hpp"
#include "text.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cinlume::self_update {

namespace fs = std::filesystem;

namespace {

std::uint64_t current_process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(getpid());
#endif
}

// The path as UTF-8 text for console messages (lossless on POSIX, where paths are bytes).
std::string path_text(const fs::path& path) {
#ifdef _WIN32
    try {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        return "<path not representable as UTF-8>";
    }
#else
    return path.native();
#endif
}

Result<fs::path> running_executable_path() {
    constexpr const char* message = "Failed to resolve current running executable path";
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return fail(message, Error(system_error_text(static_cast<int>(GetLastError()))));
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        if (buffer.size() >= 65536) {  // longer than any Windows path
            return fail(message, Error(system_error_text(ERROR_INSUFFICIENT_BUFFER)));
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(message, Error(error.message()));
    }
    return path;
#endif
}

// "<name>.old", with "app" standing in for a missing name or one that is not valid Unicode.
fs::path backup_file_name(const fs::path& executable_path) {
    const fs::path name = executable_path.filename();
    bool usable = !name.empty() && name != "." && name != "..";
#ifdef _WIN32
    // A Windows name is UTF-16; it converts to UTF-8 unless it holds an unpaired surrogate.
    const std::wstring& units = name.native();
    for (std::size_t i = 0; usable && i < units.size(); ++i) {
        const wchar_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            usable = false;
        }
    }
#else
    usable = usable && detail::is_valid_utf8(name.native());
#endif
    fs::path backup = usable ? name : fs::path("app");
    backup += ".old";
    return backup;
}

// Creates or truncates `path` and writes all of `bytes`, checking every write, the flush to disk
// and the close. On POSIX the file gets the executable's permission bits so that the swapped-in
// build can be launched.
Result<void> write_staging_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                const fs::path& executable_path) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    if (file == nullptr) {
        return fail(errno_text(errno));
    }
    int error = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        error = errno != 0 ? errno : EIO;
    }
#ifndef _WIN32
    struct stat executable_status {};
    if (error == 0 && ::stat(executable_path.c_str(), &executable_status) == 0 &&
        ::fchmod(fileno(file), executable_status.st_mode & 0777) != 0) {
        error = errno;
    }
#else
    (void)executable_path;
#endif
    if (error == 0 && std::fflush(file) != 0) {
        error = errno;
    }
#ifdef _WIN32
    if (error == 0 && _commit(_fileno(file)) != 0) {
        error = errno;
    }
#else
    if (error == 0 && ::fsync(fileno(file)) != 0) {
        error = errno;
    }
#endif
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        return fail(errno_text(error));
    }
    return {};
}

// The second integrity check, on the exact expected text (not trimmed).
Result<void> check_swap_digest(std::span<const std::uint8_t> bytes, std::string_view expected) {
    const std::string computed = sha256_hex(bytes);
    if (!ascii_equals_ignoring_case(computed, expected)) {
        return fail(
            fmt::format("Binary swap aborted: SHA-256 digest mismatch. Expected: {}, Got: {}",
                        expected, computed));
    }
    return {};
}

Result<void> swap_into_place(std::span<const std::uint8_t> bytes, const fs::path& executable_path,
                             const std::function<void()>& before_final_rename) {
    const fs::path directory = executable_path.parent_path();
    if (directory.empty()) {
        return fail("Cannot determine parent directory of current executable");
    }

    const fs::path staging_path =
        directory / fmt::format(".update_new_{}.tmp", current_process_id());
    if (auto written = write_staging_file(staging_path, bytes, executable_path); !written) {
        return fail("Failed to write new binary to staging path", written.error());
    }

    const fs::path backup_path = directory / backup_file_name(executable_path);
    std::error_code error;
    if (fs::exists(backup_path, error)) {
        fs::remove(backup_path, error);  // a leftover that cannot be removed fails the rename below
    }

    fs::rename(executable_path, backup_path, error);
    if (error) {
        return fail("Failed to rename currently running executable to .old",
                    Error(error.message()));
    }

    if (before_final_rename) {
        before_final_rename();
    }
    fs::rename(staging_path, executable_path, error);
    if (error) {
        std::error_code ignored;
        fs::rename(backup_path, executable_path, ignored);
        fs::remove(staging_path, ignored);
        return fail(
            fmt::format("Failed to swap new binary into place, rolled back: {}", error.message()));
    }

    fmt::print(stdout, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: {}\n",
               path_text(executable_path));
    std::fflush(stdout);
    return {};
}

}  // namespace

Result<void> apply_binary_swap(std::span<const std::uint8_t> bytes,
                               std::string_view expected_sha256) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    auto executable_path = running_executable_path();
    if (!executable_path) {
        return std::unexpected(executable_path.error());
    }
    return swap_into_place(bytes, *executable_path, {});
}

Result<void> apply_binary_swap(std::span<const std::uint8_t> bytes,
                               std::string_view expected_sha256,
                               const std::filesystem::path& executable_path) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    return swap_into_place(bytes, executable_path, {});
}

namespace detail {

Result<void> apply_binary_swap_with_hook(std::span<const std::uint8_t> bytes,
                                         std::string_view expected_sha256,
                                         const std::filesystem::path& executable_path,
                                         const std::function<void()>& before_final_rename) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    return swap_into_place(bytes, executable_path, before_final_rename);
}

}  // namespace detail

}  // namespace cinlume::self_update
