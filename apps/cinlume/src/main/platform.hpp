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

// Prepares the console before anything else runs. Windows: UTF-8 output code page. POSIX: standard
// input, output and error that were closed are opened on /dev/null, so no file the program opens
// later takes their numbers; SIGPIPE is ignored, so a console reader that went away shows as a
// failed write (see console.hpp) instead of ending the process.
void prepare_console();

// The process's arguments as UTF-8 text, element 0 being the program path. POSIX: argv as given;
// Windows: split from the wide command line by the system's rules.
std::vector<std::string> program_arguments(int argc, char** argv);

// Opens `path` for binary writing, creating or truncating it. nullptr with errno set on failure.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Stream plumbing for footage input and stream output.
// Opens `path` for binary reading. nullptr with errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& path);
// Standard input, switched to binary mode (Windows).
std::FILE* binary_stdin();
// Hands standard output over to a stream: returns a binary-mode C stream on the original
// standard output and points descriptor 1 at standard error, so every console line printed
// after this goes to standard error. nullptr with errno set on failure (nothing changed then),
// EBADF when standard output was closed when the program started (POSIX).
std::FILE* take_stdout_for_stream();
// A reader that closes its end of a pipe makes writes fail with EPIPE instead of killing the
// process with SIGPIPE (POSIX; nothing to do on Windows).
void ignore_broken_pipe();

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

    // Ignores stop requests from now until the process exits (also after this listener is
    // gone): once the session has begun to shut down, a further Ctrl+C or SIGTERM must not cut
    // its summary or its files short.
    void stay_deaf();

  private:
    bool installed_ = false;
    bool deaf_ = false;
};

}  // namespace cinlume
