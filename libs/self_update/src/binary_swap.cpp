// Replacing the executable file with a verified build, keeping the previous one as "<name>.old".
// What differs between platforms is in binary_swap_platform.hpp.

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "binary_swap_platform.hpp"
#include "cinlume/ascii.hpp"
#include "cinlume/console.hpp"
#include "cinlume/os_error.hpp"
#include "cinlume/self_update/updater.hpp"
#include "swap_hooks.hpp"

namespace cinlume::self_update {

namespace fs = std::filesystem;

namespace {

Result<fs::path> running_executable_path() {
    auto path = detail::running_executable_file();
    if (!path) {
        return fail("Failed to resolve current running executable path", path.error());
    }
    return path;
}

// "<name>.old", with "app" standing in for a missing name or one that is not valid Unicode.
fs::path backup_file_name(const fs::path& executable_path) {
    const fs::path name = executable_path.filename();
    const bool usable =
        !name.empty() && name != "." && name != ".." && detail::is_unicode_file_name(name);
    fs::path backup = usable ? name : fs::path("app");
    backup += ".old";
    return backup;
}

// Creates or truncates `path` and writes all of `bytes`, checking every write, the flush to disk
// and the close. The file gets the executable's permission bits where the platform has them, so
// that the swapped-in build can be launched.
Result<void> write_staging_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                                const fs::path& executable_path) {
    std::FILE* file = detail::open_for_writing(path);
    if (file == nullptr) {
        return fail(errno_text(errno));
    }
    int error = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0) {
        error = detail::copy_executable_permissions(file, executable_path);
    }
    if (error == 0 && std::fflush(file) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = detail::sync_to_disk(file);
    }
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
        directory / fmt::format(".update_new_{}.tmp", detail::current_process_id());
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

    write_console_line(stdout,
                       fmt::format("[OTA UPDATER] Atomic binary swap successful. Updated binary "
                                   "in place: {}",
                                   detail::path_text(executable_path)));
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
