#pragma once

// Test access to the binary swap: a hook that runs between renaming the executable to its backup
// and renaming the staging file into place. The final rename cannot be made to fail from outside
// without racing the swap, so the roll-back is tested through this hook.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "cinlume/error.hpp"

namespace cinlume::self_update::detail {

Result<void> apply_binary_swap_with_hook(std::span<const std::uint8_t> bytes,
                                         std::string_view expected_sha256,
                                         const std::filesystem::path& executable_path,
                                         const std::function<void()>& before_final_rename);

}  // namespace cinlume::self_update::detail
