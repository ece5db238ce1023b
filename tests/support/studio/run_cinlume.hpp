#pragma once

// The built program run as its user runs it. CINLUME_EXE, its path, comes from the test
// program's build.

#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace cinlume::test {

inline ProcessResult run_cinlume(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), CINLUME_EXE);
    return run_process(args, options);
}

}  // namespace cinlume::test
