#pragma once

// Test access to the binary swap: a hook that runs between renaming the executable to its backup
// and renaming the staging file into place. The final rename cannot be made to fail from outside
// without racing the swap, so the roll-back is tested through this hook.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "binary_swap_platform.hpp"
#include "cinlume/error.hpp"

namespace cinlume::self_update::detail {

struct SwapHooks {
    // Runs just before the rename that puts the new build in place.
    std::function<void()> before_final_rename;
    // Runs after each step with the step's name ("staging written", "old backup removed",
    // "backup made", "moved aside", "replaced"); false ends the swap there, as if the process had
    // been killed (the swap then fails with "interrupted after <step>").
    std::function<bool(std::string_view step)> after_step;
    // The method to use; none: the platform's.
    std::optional<SwapMethod> method;
    // How long to wait for another process's install; none: INSTALL_LOCK_WAIT.
    std::optional<std::chrono::milliseconds> lock_wait;
};

Result<void> apply_binary_swap_with_hooks(std::span<const std::uint8_t> bytes,
                                          std::string_view expected_sha256,
                                          const std::filesystem::path& executable_path,
                                          const SwapHooks& hooks);

// The staging file name of this process's attempt number `attempt` (counting from 1).
std::filesystem::path staging_file_name(std::uint64_t pid, std::uint64_t attempt);

Result<void> apply_binary_swap_with_hook(std::span<const std::uint8_t> bytes,
                                         std::string_view expected_sha256,
                                         const std::filesystem::path& executable_path,
                                         const std::function<void()>& before_final_rename);

}  // namespace cinlume::self_update::detail
