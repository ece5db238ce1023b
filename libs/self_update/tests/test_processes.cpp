#include "test_processes.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

extern char** environ;

namespace cinlume::self_update::test {

namespace fs = std::filesystem;

namespace {

// Starts argv[0] with stdout (and optionally stderr) on fresh pipes; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, int* out_fd, int* err_fd) {
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || (err_fd != nullptr && pipe2(err_pipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    if (err_fd != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    if (err_fd != nullptr) {
        close(err_pipe[1]);
    }
    if (status != 0) {
        close(out_pipe[0]);
        if (err_fd != nullptr) {
            close(err_pipe[0]);
        }
        throw std::runtime_error(fmt::format("cannot start {}", argv[0]));
    }
    *out_fd = out_pipe[0];
    if (err_fd != nullptr) {
        *err_fd = err_pipe[0];
    }
    return pid;
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv) {
    int out_fd = -1;
    int err_fd = -1;
    const pid_t pid = spawn(argv, &out_fd, &err_fd);
    ProcessResult result;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    char buffer[4096];
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_streams;
                }
            }
        }
    }
    result.exit_status = wait_for_exit(pid);
    return result;
}

int unused_local_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);  // nothing listens there now
    return ntohs(address.sin_port);
}

TestServer::TestServer(const fs::path& root, const fs::path& certificate, const fs::path& key)
    : tls_(!certificate.empty()) {
    std::vector<std::string> argv = {SELF_UPDATE_PYTHON, SELF_UPDATE_TEST_SERVER, "--root",
                                     root.string()};
    if (tls_) {
        argv.insert(argv.end(), {"--cert", certificate.string(), "--key", key.string()});
    }
    int out_fd = -1;
    pid_ = spawn(argv, &out_fd, nullptr);

    // The first line is "PORT <n>", printed once the server listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{out_fd, POLLIN, 0};
        if (poll(&fd, 1, 1000) > 0) {
            char buffer[64];
            const ssize_t n = read(out_fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(out_fd);
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1) {
        kill(pid_, SIGKILL);
        wait_for_exit(pid_);
        throw std::runtime_error("the test server did not start: " + line);
    }
}

TestServer::~TestServer() {
    kill(pid_, SIGTERM);
    wait_for_exit(pid_);
}

std::string TestServer::url(std::string_view path, std::string_view host) const {
    return fmt::format("{}://{}:{}{}", tls_ ? "https" : "http", host, port_, path);
}

const fs::path& shared_server_root() {
    static const TempDir root;
    return root.path();
}

TestServer& shared_server() {
    static TestServer server(shared_server_root());
    return server;
}

TestCertificate make_test_certificate(const fs::path& directory) {
    TestCertificate made{directory / "server_cert.pem", directory / "server_key.pem"};
    const ProcessResult result =
        run_process({SELF_UPDATE_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                     "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                     "-keyout", made.key.string(), "-out", made.certificate.string()});
    if (result.exit_status != 0) {
        throw std::runtime_error("openssl could not make a test certificate: " + result.err);
    }
    return made;
}

}  // namespace cinlume::self_update::test
