// Putting the previous build back in place of the executable.

#include "cinlume/self_update/rollback.hpp"

#include <system_error>

#include <fmt/format.h>

#include "binary_swap_platform.hpp"
#include "cinlume/console.hpp"
#include "install_guard.hpp"

namespace cinlume::self_update {

namespace fs = std::filesystem;

namespace {

void announce_wait() {
    write_console_line(stdout, "Waiting for another update or rollback of this program to finish");
}

// The backup is put back only when it is a regular file holding the build an update moved aside:
// anything else at that name (a partial copy, another file, a directory) would become the program.
// Its digest when it passes.
Result<std::string> check_backup(const fs::path& backup) {
    std::error_code error;
    const auto status = fs::symlink_status(backup, error);
    if (error || status.type() != fs::file_type::regular) {
        return fail(fmt::format("Cannot roll back: {} is not a regular file; nothing was changed",
                                detail::path_text(backup)));
    }
    auto recorded = detail::read_backup_record(backup);
    if (!recorded) {
        return fail(fmt::format(
            "Cannot roll back: no SHA-256 was recorded for {} when it was moved aside ({}); "
            "nothing was changed",
            detail::path_text(backup), recorded.error().message()));
    }
    auto actual = detail::file_sha256_hex(backup);
    if (!actual) {
        return fail(fmt::format("Cannot roll back: {} cannot be read: {}; nothing was changed",
                                detail::path_text(backup), actual.error().message()));
    }
    if (*actual != *recorded) {
        return fail(fmt::format(
            "Cannot roll back: {} is not the build the last update moved aside (SHA-256 {}, "
            "recorded {}); nothing was changed",
            detail::path_text(backup), *actual, *recorded));
    }
    return *actual;
}

}  // namespace

std::filesystem::path backup_path_of(const std::filesystem::path& executable_path) {
    // "app" stands in for a missing or non-Unicode file name.
    const fs::path name = executable_path.filename();
    const bool usable =
        !name.empty() && name != "." && name != ".." && detail::is_unicode_file_name(name);
    fs::path backup = usable ? name : fs::path("app");
    backup += ".old";
    return executable_path.parent_path() / backup;
}

Result<void> roll_back_update(const std::filesystem::path& executable_path) {
    const fs::path backup = backup_path_of(executable_path);
    std::error_code error;
    if (!fs::exists(fs::symlink_status(backup, error))) {
        return fail(fmt::format("No previous build to roll back to: {} does not exist",
                                detail::path_text(backup)));
    }
    auto lock =
        detail::InstallLock::acquire(executable_path, detail::INSTALL_LOCK_WAIT, announce_wait);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    const auto previous = check_backup(backup);
    if (!previous) {
        return std::unexpected(previous.error());
    }
    if (!fs::exists(executable_path, error)) {
        fs::rename(backup, executable_path, error);
        if (error) {
            return fail(
                fmt::format("Cannot put the previous build back in place: {}", error.message()));
        }
        detail::remove_backup_record(backup);
        return {};
    }
    // The replaced build becomes the backup, so its digest becomes the record.
    auto replaced = detail::file_sha256_hex(executable_path);
    if (!replaced) {
        return fail(
            fmt::format("Cannot roll back: the current build {} cannot be read: {}; "
                        "nothing was changed",
                        detail::path_text(executable_path), replaced.error().message()));
    }

    // Three renames in the executable's directory; each failure undoes the ones before it. The
    // record is gone while they run, so that a crash part-way leaves no backup that passes.
    detail::remove_backup_record(backup);
    const fs::path aside = executable_path.parent_path() /
                           fmt::format(".rollback_{}.tmp", detail::current_process_id());
    // Where a rename fails and is undone, the backup is unchanged and gets its record back.
    fs::rename(executable_path, aside, error);
    if (error) {
        (void)detail::write_backup_record(backup, *previous);
        return fail(fmt::format("Cannot move the current build aside: {}", error.message()));
    }
    fs::rename(backup, executable_path, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, executable_path, ignored);
        (void)detail::write_backup_record(backup, *previous);
        return fail(
            fmt::format("Cannot put the previous build back in place: {}", error.message()));
    }
    fs::rename(aside, backup, error);
    if (error) {
        return fail(fmt::format(
            "The previous build is back in place, but the replaced build could not be kept as {} "
            "(it is at {}): {}",
            detail::path_text(backup), detail::path_text(aside), error.message()));
    }
    if (auto recorded = detail::write_backup_record(backup, *replaced); !recorded) {
        return fail(fmt::format(
            "The previous build is back in place, but the SHA-256 of the replaced build {} could "
            "not be recorded, so it cannot be rolled back to: {}",
            detail::path_text(backup), recorded.error().message()));
    }
    return {};
}

Result<std::filesystem::path> running_executable_path() {
    const auto& executable = detail::executable_at_start();
    if (!executable) {
        return fail(
            fmt::format("Cannot find the running executable: {}", executable.error().message()));
    }
    return executable;
}

}  // namespace cinlume::self_update
