#include "test_processes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

namespace cinlume::self_update::test {

namespace fs = std::filesystem;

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

namespace {

std::vector<std::string> server_command(const fs::path& root, const fs::path& certificate,
                                        const fs::path& key) {
    std::vector<std::string> argv = {SELF_UPDATE_PYTHON, SELF_UPDATE_TEST_SERVER, "--root",
                                     root.string()};
    if (!certificate.empty()) {
        argv.insert(argv.end(), {"--cert", certificate.string(), "--key", key.string()});
    }
    return argv;
}

}  // namespace

TestServer::TestServer(const fs::path& root, const fs::path& certificate, const fs::path& key)
    : tls_(!certificate.empty()), process_(server_command(root, certificate, key)) {
    // The first line is "PORT <n>", printed once the server listens.
    const std::string line = process_.read_first_line(std::chrono::seconds(30));
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1) {
        throw std::runtime_error("the test server did not start: " + line);
    }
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
