#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

extern char** environ;

namespace cinlume::test {

namespace {

// A file descriptor closed on destruction, so no path out of a run leaks one.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    // Close-on-exec, so a child keeps only the ends it is handed.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {Fd(fds[0]), Fd(fds[1])};
}

// Starts argv[0] with standard output on `out_fd` and, unless it is -1, standard error on
// `err_fd`, in `cwd` unless that is empty.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int out_fd,
            int err_fd) {
    if (argv.empty())
        throw std::invalid_argument("no program to run");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Never the test run's own terminal: a program started on one would read its keys.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    const std::string dir = cwd.string();
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
    return pid;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void RunningProcess::signal(int number) const {
    ::kill(pid_, number);
}

ProcessResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    const pid_t pid = spawn(argv, options.cwd, out.write.get(), err.write.get());
    // Only the child holds the write ends now, so each stream ends when the child does.
    out.write.reset();
    err.write.reset();

    ProcessResult result;
    const RunningProcess child(pid, result.out);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    Fd* ends[2] = {&out.read, &err.read};
    std::string* sinks[2] = {&result.out, &result.err};
    bool killed = false;
    try {
        while (out.read.get() >= 0 || err.read.get() >= 0) {
            if (!killed && std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
            // A short wait, so the deadline is checked while the child is silent.
            pollfd fds[2] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), "poll");
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                    if (i == 0 && options.on_output)
                        options.on_output(child);
                } else if (n == 0 || errno != EINTR) {
                    ends[i]->reset();
                }
            }
        }
    } catch (...) {
        ::kill(pid, SIGKILL);
        wait_for_exit(pid);
        throw;
    }
    result.exit_status = wait_for_exit(pid);
    if (killed) {
        throw std::runtime_error(argv[0] + " did not finish within " +
                                 std::to_string(options.timeout.count()) +
                                 " s; its output so far:\n" + result.out + result.err);
    }
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
    Pipe out = make_pipe();
    pid_ = spawn(argv, {}, out.write.get(), -1);
    out_fd_ = out.read.release();
}

BackgroundProcess::~BackgroundProcess() {
    if (out_fd_ >= 0)
        ::close(out_fd_);
    ::kill(pid_, SIGTERM);
    wait_for_exit(pid_);
}

std::string BackgroundProcess::read_first_line(std::chrono::seconds timeout) {
    Fd out(std::exchange(out_fd_, -1));
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.get() >= 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out.get(), POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

}  // namespace cinlume::test
