// Putting the previous build back in place of the executable.

#include "cinlume/self_update/rollback.hpp"

#include <system_error>

#include <fmt/format.h>

#include "binary_swap_platform.hpp"

namespace cinlume::self_update {

namespace fs = std::filesystem;

std::filesystem::path backup_path_of(const std::filesystem::path& executable_path) {
    // The binary swap's naming: "app" stands in for a missing or non-Unicode file name.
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
    if (!fs::exists(backup, error)) {
        return fail(fmt::format("No previous build to roll back to: {} does not exist",
                                detail::path_text(backup)));
    }
    if (!fs::exists(executable_path, error)) {
        fs::rename(backup, executable_path, error);
        if (error) {
            return fail(
                fmt::format("Cannot put the previous build back in place: {}", error.message()));
        }
        return {};
    }

    // Three renames in the executable's directory; each failure undoes the ones before it.
    const fs::path aside = executable_path.parent_path() /
                           fmt::format(".rollback_{}.tmp", detail::current_process_id());
    fs::rename(executable_path, aside, error);
    if (error) {
        return fail(fmt::format("Cannot move the current build aside: {}", error.message()));
    }
    fs::rename(backup, executable_path, error);
    if (error) {
        std::error_code ignored;
        fs::rename(aside, executable_path, ignored);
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
    return {};
}

Result<std::filesystem::path> running_executable_path() {
    auto executable = detail::running_executable_file();
    if (!executable) {
        return fail(
            fmt::format("Cannot find the running executable: {}", executable.error().message()));
    }
    return executable;
}

}  // namespace cinlume::self_update
