#pragma once

// Child processes for the tests that run a program as its user would. On Windows only run_process
// (without RunningProcess::signal); its text has LF line ends there too.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cinlume::test {

struct ProcessResult {
    int exit_status = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// The child as run_process's watcher sees it while its output comes in.
class RunningProcess {
  public:
    RunningProcess(pid_t pid, const std::string& out) : pid_(pid), out_(out) {}

    // Its standard output so far.
    const std::string& out() const { return out_; }
    // Sends it signal `number` (SIGINT, say).
    void signal(int number) const;

  private:
    pid_t pid_;
    const std::string& out_;
};

struct RunOptions {
    // The child's working directory; empty: this process's.
    std::filesystem::path cwd;
    // A child still running then is killed, and run_process throws: a hung program fails its
    // test instead of stalling the whole run.
    std::chrono::seconds timeout{120};
    // Called after every read of the child's standard output.
    std::function<void(const RunningProcess&)> on_output;
};

// Runs the program at argv[0] (a path: no shell, no PATH search) with the other arguments to
// completion, collecting its standard output and standard error. Throws std::runtime_error when
// it cannot be started or outlives the timeout.
ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program left running beside the tests (a server, say), its standard output on a pipe and its
// standard error this process's. Destruction stops it with SIGTERM and waits for it.
class BackgroundProcess {
  public:
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Reads its standard output until a newline arrives, the stream ends or `timeout` passes, then
    // closes the pipe: for a program that announces itself in one line and says nothing after.
    std::string read_first_line(std::chrono::seconds timeout);

  private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
};

}  // namespace cinlume::test
