#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cinlume/error.hpp"

// The few operating-system services the studio shell needs, implemented once per platform
// (platform_posix.cpp, platform_windows.cpp; the build picks one).
namespace cinlume {

// Prepares the console for the program's UTF-8 output (Windows: UTF-8 output code page).
void prepare_console();

// The process's arguments as UTF-8 text, element 0 being the program path. POSIX: argv as given;
// Windows: split from the wide command line by the system's rules.
std::vector<std::string> program_arguments(int argc, char** argv);

// Opens `path` for binary writing, creating or truncating it. nullptr with errno set on failure.
std::FILE* open_for_writing(const std::filesystem::path& path);

// The width in columns of the terminal `stream` writes to; nullopt when it is not a terminal.
std::optional<std::size_t> terminal_columns(std::FILE* stream);

// Result of one wait of the frame loop.
enum class WaitOutcome { Timer, Stop };

// Ctrl+C (and on POSIX SIGTERM) as a stop request for the frame loop. Until the first wait the
// console keeps its default reaction (the process ends at once). The first wait installs the
// listener; from then on a stop request sets a flag that stays set, so one that arrives while a
// frame is being processed is taken at the next wait.
class StopListener {
  public:
    StopListener() = default;
    StopListener(const StopListener&) = delete;
    StopListener& operator=(const StopListener&) = delete;
    ~StopListener();

    // Waits until `timeout` has passed (Timer) or a stop request is pending (Stop). When the
    // listener cannot be installed, that failure is returned, and the caller treats it as a stop.
    Result<WaitOutcome> wait(std::chrono::milliseconds timeout);

  private:
    bool installed_ = false;
};

}  // namespace cinlume
