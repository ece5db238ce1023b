// Runs the built program for the device listing and a camera that does not exist, on a machine
// without cameras. POSIX only (posix_spawn, pipes).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "capture/physical_camera.hpp"

extern char** environ;

namespace cinlume {
namespace {

struct ProgramRun {
    int exit_status = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs CINLUME_EXE with `args` (no shell), collecting standard output and standard error. A
// program still running after 60 s is killed and the test fails.
ProgramRun run_program(const std::vector<std::string>& args) {
    ProgramRun run;
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<std::string> text{CINLUME_EXE};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    bool killed = false;
    while (open_streams > 0) {
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            ADD_FAILURE() << "the program did not finish in time";
        }
        if (::poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.exit_status = WEXITSTATUS(status);
    return run;
}

bool has_cameras() {
    auto devices = query_devices();
    return devices && !devices->empty();
}

TEST(CameraCli, DeviceListingWithoutCameras) {
    if (has_cameras())
        GTEST_SKIP() << "this machine has a camera";
    const ProgramRun run = run_program({"--devices"});
    EXPECT_EQ(run.exit_status, 0);
    const std::string scanning = "📷 Scanning for system video camera devices...\n";
    const std::string none = "⚠️ No physical video camera devices detected.\n";
    const auto at = run.out.find(scanning);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + scanning.size()), none);
    EXPECT_EQ(run.err, "");
}

TEST(CameraCli, MissingCameraFailsAtStart) {
    if (has_cameras())
        GTEST_SKIP() << "this machine has a camera";
    const ProgramRun run = run_program({"--camera", "7"});
    EXPECT_EQ(run.exit_status, 1);
    const auto mode = run.out.find("📷 Mode: Physical Hardware Camera [Index: 7]\n");
    const auto config = run.out.find("⚙️ Studio Configuration:\n");
    ASSERT_NE(mode, std::string::npos) << run.out;
    ASSERT_NE(config, std::string::npos) << run.out;
    EXPECT_LT(mode, config);
    EXPECT_NE(run.out.find("   └─ 3D LUT Preset:     TealAndOrange\n"), std::string::npos);
    EXPECT_EQ(run.out.find("Live"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with("Error: Failed to initialize camera 7: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
}

}  // namespace
}  // namespace cinlume
