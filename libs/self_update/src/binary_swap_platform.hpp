#pragma once

// The platform half of the binary swap, one implementation per platform (binary_swap_posix.cpp,
// binary_swap_windows.cpp) chosen by the build.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cinlume/error.hpp"

namespace cinlume::self_update::detail {

// How the new build takes the executable's name.
enum class SwapMethod {
    // The backup is a hard link (or copy) of the executable, then one rename puts the new build
    // over the executable's name: at every moment a complete build holds that name. POSIX, where a
    // running executable's name can be replaced.
    LinkThenReplace,
    // The executable is renamed to the backup, then the new build to the executable's name; the
    // name is empty between the two renames. Windows, where a running executable can be renamed
    // but not replaced.
    MoveAsideThenRename,
};

SwapMethod native_swap_method();

// False only when no process of that id exists any more.
bool process_is_running(std::uint64_t pid);

std::uint64_t current_process_id();

// The path as UTF-8 text for console messages.
std::string path_text(const std::filesystem::path& path);

// The file the running process was started from; the error is the system's text alone.
Result<std::filesystem::path> running_executable_file();

// running_executable_file() as it was before main: on Linux /proc/self/exe follows the file when
// a swap renames it, so a later look-up would name the backup.
const Result<std::filesystem::path>& executable_at_start();

// True when the file name converts to UTF-8.
bool is_unicode_file_name(const std::filesystem::path& name);

// fopen(path, "wb") with the platform's path encoding; sets errno when it fails.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Gives the file the executable's permission bits where the platform has them, so that the
// swapped-in build can be launched. Returns 0 or an errno value.
int copy_executable_permissions(std::FILE* file, const std::filesystem::path& executable_path);

// Flushes the file's written data to the disk. Returns 0 or an errno value.
int sync_to_disk(std::FILE* file);

}  // namespace cinlume::self_update::detail
