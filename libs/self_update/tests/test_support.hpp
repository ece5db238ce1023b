#pragma once

// Shared pieces of the update installer's tests: temporary directories, key pairs, child
// processes and the local HTTP(S) test server.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cinlume::self_update::test {

std::vector<std::uint8_t> bytes_of(std::string_view text);
std::span<const std::uint8_t> span_of(std::string_view text);

// Deterministic pseudo-random bytes (a stand-in for a new build; never executed).
std::vector<std::uint8_t> sample_payload(std::size_t size, std::uint32_t seed);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// An Ed25519 key pair made with libsodium at test time.
class KeyPair {
  public:
    KeyPair();
    std::string public_key_hex() const;
    // Hex of the detached signature over `message`.
    std::string sign_hex(std::string_view message) const;

  private:
    unsigned char public_key_[32];
    unsigned char secret_key_[64];
};

struct ProcessResult {
    int exit_status = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to completion, collecting its standard output and error.
ProcessResult run_process(const std::vector<std::string>& argv);

// A TCP port on 127.0.0.1 that nothing listens on (bound once, then released).
int unused_local_port();

// http_test_server.py running in a child process; stopped on destruction.
class TestServer {
  public:
    // Serves files from `root`; with a certificate and key it speaks HTTPS.
    explicit TestServer(const std::filesystem::path& root,
                        const std::filesystem::path& certificate = {},
                        const std::filesystem::path& key = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port><path>" (or https://<host>:<port><path>).
    std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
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
