// Replacing the executable file with a verified build, keeping the previous one as "<name>.old".
// What differs between platforms is in binary_swap_platform.hpp.

#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "binary_swap_platform.hpp"
#include "cinlume/ascii.hpp"
#include "cinlume/console.hpp"
#include "cinlume/self_update/rollback.hpp"
#include "cinlume/self_update/updater.hpp"
#include "install_guard.hpp"
#include "swap_hooks.hpp"

namespace cinlume::self_update {

namespace fs = std::filesystem;

namespace {

// Taken before main (see executable_at_start).
const Result<fs::path> EXECUTABLE_AT_START = detail::running_executable_file();

Result<fs::path> executable_for_swap() {
    if (!EXECUTABLE_AT_START) {
        return fail("Failed to resolve current running executable path",
                    EXECUTABLE_AT_START.error());
    }
    return EXECUTABLE_AT_START;
}

// One swap at a time in this process, whoever starts it; guards the state below.
std::mutex g_swap_mutex;
// Swaps of this process so far per directory, numbering the staging files.
std::map<fs::path, std::uint64_t> g_swap_attempts;
// Executables this process has already swapped: their backup holds the build that is running,
// and a second swap keeps it.
std::set<fs::path> g_backed_up;

constexpr std::string_view STAGING_PREFIX = ".update_new_";
constexpr std::string_view STAGING_SUFFIX = ".tmp";

// The process id in a staging file name ".update_new_<pid>.tmp" or ".update_new_<pid>_<n>.tmp".
std::optional<std::uint64_t> staging_file_owner(const std::string& name) {
    if (!name.starts_with(STAGING_PREFIX) || !name.ends_with(STAGING_SUFFIX)) {
        return std::nullopt;
    }
    const char* first = name.data() + STAGING_PREFIX.size();
    const char* last = name.data() + name.size() - STAGING_SUFFIX.size();
    std::uint64_t pid = 0;
    const auto [end, error] = std::from_chars(first, last, pid);
    if (error != std::errc() || end == first || (end != last && *end != '_')) {
        return std::nullopt;
    }
    return pid;
}

// Removes the staging files that installs of processes no longer running left in `directory`
// (killed part-way); failures are ignored, the files are only clutter.
void remove_stale_staging_files(const fs::path& directory) {
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const auto owner = staging_file_owner(detail::path_text(it->path().filename()));
        if (owner && *owner != detail::current_process_id() &&
            !detail::process_is_running(*owner)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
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

// Ends the swap where a test hook says the process was killed.
bool stopped_after(const detail::SwapHooks& hooks, std::string_view step) {
    return hooks.after_step && !hooks.after_step(step);
}

Result<void> interrupted(std::string_view step) {
    return fail(fmt::format("interrupted after {}", step));
}

// The backup step's failure, naming what went wrong with it.
std::unexpected<Error> backup_failed(const std::string& cause) {
    return fail(fmt::format("Failed to rename currently running executable to .old: {}", cause),
                Error(cause));
}

void announce_wait() {
    write_console_line(stdout,
                       "[OTA UPDATER] Waiting for another update or rollback of this program "
                       "to finish");
}

// True when the file at `path` already holds exactly `bytes`: the sizes first, so that both
// digests are computed only for a file that may be the same build.
bool already_holds(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size != bytes.size()) {
        return false;
    }
    const auto in_place = detail::file_sha256_hex(path);
    return in_place && *in_place == sha256_hex(bytes);
}

// Records what the build at the executable's name is before it becomes the backup, replacing the
// record of the backup it replaces: a crash between the steps leaves a backup without a matching
// record, which a rollback refuses.
Result<void> record_build_moving_aside(const fs::path& executable_path,
                                       const fs::path& backup_path) {
    auto digest = detail::file_sha256_hex(executable_path);
    if (!digest) {
        return fail(fmt::format("cannot read it: {}", digest.error().message()));
    }
    detail::remove_backup_record(backup_path);
    if (auto written = detail::write_backup_record(backup_path, *digest); !written) {
        return fail(fmt::format("cannot record its SHA-256 in {}: {}",
                                detail::path_text(detail::backup_record_path(backup_path)),
                                written.error().message()));
    }
    return {};
}

Result<void> swap_into_place(std::span<const std::uint8_t> bytes, const fs::path& executable_path,
                             const detail::SwapHooks& hooks) {
    const fs::path directory = executable_path.parent_path();
    if (directory.empty()) {
        return fail("Cannot determine parent directory of current executable");
    }
    const std::lock_guard lock(g_swap_mutex);
    remove_stale_staging_files(directory);

    const fs::path staging_path =
        directory /
        detail::staging_file_name(detail::current_process_id(), ++g_swap_attempts[directory]);
    if (auto written = detail::write_file_synced(staging_path, bytes, &executable_path); !written) {
        return fail("Failed to write new binary to staging path", written.error());
    }
    if (stopped_after(hooks, "staging written")) {
        return interrupted("staging written");
    }
    // Other processes: one install at a time, and a build already in place (put there by another
    // run of the same update) is not installed again, which would make it its own backup. This
    // process's own second swap keeps its backup anyway.
    auto install_lock = detail::InstallLock::acquire(
        executable_path, hooks.lock_wait.value_or(detail::INSTALL_LOCK_WAIT), announce_wait);
    const bool keep_backup = g_backed_up.contains(executable_path);
    if (!install_lock || (!keep_backup && already_holds(executable_path, bytes))) {
        std::error_code ignored;
        fs::remove(staging_path, ignored);
        if (!install_lock) {
            return std::unexpected(install_lock.error());
        }
        write_console_line(
            stdout, fmt::format("[OTA UPDATER] This build is already in place: {}; nothing to swap",
                                detail::path_text(executable_path)));
        return {};
    }

    const detail::SwapMethod method = hooks.method.value_or(detail::native_swap_method());
    const fs::path backup_path = backup_path_of(executable_path);
    std::error_code error;
    if (!keep_backup) {
        if (auto recorded = record_build_moving_aside(executable_path, backup_path); !recorded) {
            return backup_failed(recorded.error().message());
        }
        if (fs::exists(backup_path, error)) {
            fs::remove(backup_path, error);  // one that cannot be removed fails the next step
        }
        if (stopped_after(hooks, "old backup removed")) {
            return interrupted("old backup removed");
        }
    }
    if (method == detail::SwapMethod::LinkThenReplace) {
        if (!keep_backup) {
            // A second name for the running build; a copy where the file system has no links.
            fs::create_hard_link(executable_path, backup_path, error);
            if (error && error != std::errc::file_exists) {
                error.clear();
                fs::copy_file(executable_path, backup_path, error);
            }
            if (error) {
                return backup_failed(error.message());
            }
            if (stopped_after(hooks, "backup made")) {
                return interrupted("backup made");
            }
        }
        if (hooks.before_final_rename) {
            hooks.before_final_rename();
        }
        // One rename: the name holds the previous build until it holds the new one.
        fs::rename(staging_path, executable_path, error);
        if (error) {
            std::error_code ignored;
            fs::remove(staging_path, ignored);
            if (!keep_backup) {
                fs::remove(backup_path, ignored);  // a second name of the build still in place
                detail::remove_backup_record(backup_path);
            }
            return fail(fmt::format("Failed to swap new binary into place, rolled back: {}",
                                    error.message()));
        }
    } else {
        if (keep_backup) {
            // The backup holds the running build; the build in place now goes aside for good.
            fs::remove(executable_path, error);
        } else {
            fs::rename(executable_path, backup_path, error);
        }
        if (error) {
            return backup_failed(error.message());
        }
        if (stopped_after(hooks, "moved aside")) {
            return interrupted("moved aside");
        }
        if (hooks.before_final_rename) {
            hooks.before_final_rename();
        }
        fs::rename(staging_path, executable_path, error);
        if (error) {
            std::error_code rollback;
            if (keep_backup) {
                fs::copy_file(backup_path, executable_path, rollback);
            } else {
                fs::rename(backup_path, executable_path, rollback);
            }
            if (rollback) {
                // Nothing holds the executable's name: say where each build is.
                return fail(fmt::format(
                    "Failed to swap new binary into place: {}; putting the previous build back "
                    "failed too: {}. No program is at {}: the previous build is {}, the new "
                    "one {}",
                    error.message(), rollback.message(), detail::path_text(executable_path),
                    detail::path_text(backup_path), detail::path_text(staging_path)));
            }
            std::error_code ignored;
            fs::remove(staging_path, ignored);
            if (!keep_backup) {
                detail::remove_backup_record(backup_path);
            }
            return fail(fmt::format("Failed to swap new binary into place, rolled back: {}",
                                    error.message()));
        }
    }
    g_backed_up.insert(executable_path);
    if (stopped_after(hooks, "replaced")) {
        return interrupted("replaced");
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
    auto executable_path = executable_for_swap();
    if (!executable_path) {
        return std::unexpected(executable_path.error());
    }
    return swap_into_place(bytes, *executable_path, detail::SwapHooks{});
}

Result<void> apply_binary_swap(std::span<const std::uint8_t> bytes,
                               std::string_view expected_sha256,
                               const std::filesystem::path& executable_path) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    return swap_into_place(bytes, executable_path, detail::SwapHooks{});
}

Result<bool> recover_interrupted_swap(const std::filesystem::path& executable_path) {
    const std::lock_guard lock(g_swap_mutex);
    std::error_code error;
    if (fs::exists(executable_path, error) || error) {
        return false;
    }
    const fs::path backup_path = backup_path_of(executable_path);
    if (!fs::exists(backup_path, error)) {
        return false;
    }
    fs::rename(backup_path, executable_path, error);
    if (error) {
        return fail(fmt::format("Failed to put the previous build {} back in place: {}",
                                detail::path_text(backup_path), error.message()));
    }
    detail::remove_backup_record(backup_path);
    return true;
}

namespace detail {

const Result<std::filesystem::path>& executable_at_start() {
    return EXECUTABLE_AT_START;
}

Result<void> apply_binary_swap_with_hook(std::span<const std::uint8_t> bytes,
                                         std::string_view expected_sha256,
                                         const std::filesystem::path& executable_path,
                                         const std::function<void()>& before_final_rename) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    detail::SwapHooks hooks;
    hooks.before_final_rename = before_final_rename;
    return swap_into_place(bytes, executable_path, hooks);
}

Result<void> apply_binary_swap_with_hooks(std::span<const std::uint8_t> bytes,
                                          std::string_view expected_sha256,
                                          const std::filesystem::path& executable_path,
                                          const SwapHooks& hooks) {
    if (auto checked = check_swap_digest(bytes, expected_sha256); !checked) {
        return checked;
    }
    return swap_into_place(bytes, executable_path, hooks);
}

std::filesystem::path staging_file_name(std::uint64_t pid, std::uint64_t attempt) {
    // The first attempt keeps the plain name; later ones of the same process get their own.
    if (attempt <= 1) {
        return fmt::format("{}{}{}", STAGING_PREFIX, pid, STAGING_SUFFIX);
    }
    return fmt::format("{}{}_{}{}", STAGING_PREFIX, pid, attempt, STAGING_SUFFIX);
}

}  // namespace detail

}  // namespace cinlume::self_update
