// The cascades the build copies beside the program, so that a copied folder keeps working
// wherever it is put and whatever the working directory.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "tracking/cascade_dir.hpp"

namespace cinlume {

std::filesystem::path cascade_dir() {
    // Asked of the module itself, not of the updater's copy taken at start: settings with the
    // default model are made by static initialisers too, which may run before that copy is.
    // The buffer holds the longest path Windows has.
    std::wstring program(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    // 0 when it fails (never seen): then the folder is looked for in the working directory, and
    // a missing model names that path.
    program.resize(length);
    return std::filesystem::path(program).parent_path() / "cascades";
}

}  // namespace cinlume
