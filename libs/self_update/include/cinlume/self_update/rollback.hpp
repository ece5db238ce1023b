#pragma once

// Undoing an installed update: the previous build, kept as "<name>.old" beside the executable,
// goes back in place, and the replaced build becomes the new "<name>.old".

#include <filesystem>

#include "cinlume/error.hpp"

namespace cinlume::self_update {

// "<name>.old" beside the executable, as the binary swap names it.
std::filesystem::path backup_path_of(const std::filesystem::path& executable_path);

// Swaps the executable at `executable_path` with its backup. When the executable file itself is
// missing, the backup just moves into its place.
Result<void> roll_back_update(const std::filesystem::path& executable_path);

// The file the running process was started from.
Result<std::filesystem::path> running_executable_path();

}  // namespace cinlume::self_update
