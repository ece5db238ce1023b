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

// The program run through /bin/sh: `shell` is a script that ends in `"$0" "$@"` (the program and
// its arguments), after redirections or limits of its own.
inline ProcessResult run_cinlume_in_shell(const std::string& shell,
                                          const std::vector<std::string>& args,
                                          const RunOptions& options = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", shell, CINLUME_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
}

}  // namespace cinlume::test
