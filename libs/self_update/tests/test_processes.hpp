#pragma once

// Child processes and the local HTTP(S) test server of the update installer's tests (POSIX).

#include <filesystem>
#include <string>
#include <string_view>

#include "child_process.hpp"
#include "test_support.hpp"

namespace cinlume::self_update::test {

using cinlume::test::ProcessResult;
using cinlume::test::run_process;

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then released).
int unused_local_port();

// http_test_server.py running in a child process; stopped on destruction.
class TestServer {
  public:
    // Serves files from `root`; with a certificate and key it speaks HTTPS.
    explicit TestServer(const std::filesystem::path& root,
                        const std::filesystem::path& certificate = {},
                        const std::filesystem::path& key = {});

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (or https://<host>:<port><path>).
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  private:
    bool tls_ = false;
    cinlume::test::BackgroundProcess process_;
    int port_ = 0;
};

// One plain-HTTP test server for the whole test program, started on first use, and the directory
// whose files it serves at /file/<name>.
TestServer& shared_server();
const std::filesystem::path& shared_server_root();

// A self-signed certificate for "localhost" and 127.0.0.1, made with the openssl command.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
};
TestCertificate make_test_certificate(const std::filesystem::path& directory);

}  // namespace cinlume::self_update::test
