// Downloading and verifying against real local HTTP and HTTPS servers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"
#include "cinlume/self_update/updater.hpp"
#include "test_processes.hpp"

namespace cinlume::self_update {
namespace {

namespace fs = std::filesystem;

// SHA-256 of 157286400 zero bytes (sha256sum of head -c 157286400 /dev/zero).
constexpr const char* ZEROS_AT_CAP_SHA256 =
    "12ba578486fc98e3d601b534901ce1e0cb2743f02de2adbba06a4ab860f85415";

// The fixture makes one key pair for the whole suite in SetUpTestSuite and frees it in
// TearDownTestSuite. Every test signs its records with that pair, and SetUp gives each test a
// fresh context whose verifying key is the public half of it. The context's current version is
// 1.4.0, so a record offering 1.5.0 passes the version check.
class Download : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { keys_ = new test::KeyPair; }
    static void TearDownTestSuite() { delete keys_; }

    void SetUp() override {
        HttpClientOptions options;
        // The connect timeout is kept short so that a test that cannot connect fails in seconds
        // and does not hang.
        options.connect_timeout = std::chrono::seconds(10);
        auto client = HttpClient::create(options);
        ASSERT_TRUE(client);
        context_.current_version = "1.4.0";
        context_.http_client = *client;
        context_.public_key_hex = keys_->public_key_hex();
    }

    static std::string url(std::string_view path) { return test::shared_server().url(path); }

    // A signed record for `payload`, served at /file/<name>.
    static UpdateMetadata publish(const std::string& name, std::span<const std::uint8_t> payload) {
        // Every test writes into the root of the one shared server, so each test uses its own file
        // name.
        test::write_file(test::shared_server_root() / name, payload);
        return signed_record(url("/file/" + name), sha256_hex(payload));
    }
    // The signature covers the digest text exactly as stored in the record, so a test that edits
    // sha256 must sign again to keep the pair consistent.
    static UpdateMetadata signed_record(std::string download_url, std::string digest) {
        UpdateMetadata record;
        record.version_available = "1.5.0";
        record.download_url = std::move(download_url);
        record.sha256 = std::move(digest);
        record.signature_hex = keys_->sign_hex(record.sha256);
        return record;
    }

    // Standard output is captured around each call, and out_ holds only the latest call's progress
    // lines.
    Result<std::vector<std::uint8_t>> download(const UpdateMetadata& record) {
        ::testing::internal::CaptureStdout();
        auto result = download_and_verify(record, context_);
        out_ = ::testing::internal::GetCapturedStdout();
        return result;
    }

    // An ASSERT inside this helper returns only from the helper, so the calling test goes on after
    // a failed match.
    static void expect_error(const Result<std::vector<std::uint8_t>>& result,
                             const std::string& message) {
        ASSERT_FALSE(result) << "expected: " << message;
        EXPECT_EQ(result.error().message(), message);
    }

    static test::KeyPair* keys_;
    UpdateContext context_;
    std::string out_;
};

// Stays null outside the suite's lifetime.
test::KeyPair* Download::keys_ = nullptr;

TEST_F(Download, VerifiedBuildIsReturnedWithProgressLines) {
    const auto payload = test::sample_payload(300000, 1);
    const auto record = publish("good.bin", payload);
    const auto result = download(record);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(*result == payload);
    // Two progress lines are printed: one before the request, and one after the digest check, with
    // the byte count, here 300000.
    EXPECT_EQ(out_, fmt::format("[OTA UPDATER] Securely downloading update binary v1.5.0 from {}\n"
                                "[OTA UPDATER] SHA-256 integrity verified successfully for v1.5.0 "
                                "(300000 bytes)\n",
                                record.download_url));
}

TEST_F(Download, ChecksVersionAndTransportBeforeAnyRequest) {
    auto record = publish("v.bin", test::sample_payload(10, 2));
    // "1.4" against "1.4.0" counts as not newer, so equal versions written with a different number
    // of parts are rejected.
    record.version_available = "1.4";
    expect_error(download(record), "Available version '1.4' is not newer than current '1.4.0'");
    record.version_available = "2.0";
    // The upper-case scheme is rejected, so the HTTPS check matches the scheme case-sensitively.
    record.download_url = "HTTPS://updates.example.com/cinlume.exe";
    expect_error(download(record),
                 "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: "
                 "HTTPS://updates.example.com/cinlume.exe");
    // Nothing was printed, so both checks run before the first progress line and before any
    // request.
    EXPECT_EQ(out_, "");
}

TEST_F(Download, HttpErrorsCarryTheStandardReasonPhrase) {
    // The server sends its own reason phrase ("Unusual Reason"); the message uses the standard one.
    expect_error(download(signed_record(url("/status/404"), std::string(64, 'a'))),
                 "Update server returned HTTP error: 404 Not Found");
    expect_error(download(signed_record(url("/status/500"), std::string(64, 'a'))),
                 "Update server returned HTTP error: 500 Internal Server Error");
}

TEST_F(Download, RequestThatCannotBeSentOrReceived) {
    // Nothing listens on the unused port, so the connection is refused before a request can be
    // sent.
    const auto refused =
        download(signed_record(fmt::format("http://127.0.0.1:{}/file/x", test::unused_local_port()),
                               std::string(64, 'a')));
    expect_error(refused, "Failed to send update download request");
    // The transport's own error is kept as the cause under the generic message.
    ASSERT_NE(refused.error().cause(), nullptr);
    EXPECT_FALSE(refused.error().cause()->message().empty());

    UpdateContext no_client = context_;
    // A context with no HTTP client fails with the same message as a refused connection.
    no_client.http_client = nullptr;
    auto record = signed_record(url("/file/none"), std::string(64, 'a'));
    EXPECT_EQ(download_and_verify(record, no_client).error().message(),
              "Failed to send update download request");
}

// Servers that stall: the client's low-speed limit ends the wait for the head and for the body,
// its connect timeout the wait for a connection that is never accepted.
// Downloads a build from `url` that the client must give up on: within 10 s, where the
// server would hold it for 30.
Result<std::vector<std::uint8_t>> download_given_up(const std::string& url,
                                                    const UpdateContext& context) {
    UpdateMetadata record;
    record.version_available = "2.0";
    record.download_url = url;
    // There is no signature, and the digest is never reached: each case must fail while waiting on
    // the server.
    record.sha256 = std::string(64, 'a');
    const auto t0 = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    auto result = download_and_verify(record, context);
    ::testing::internal::GetCapturedStdout();
    // Each case must give up within 10 s, while the server would keep it waiting for 30.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    return result;
}

TEST(DownloadFromStallingServers, EndsInsteadOfWaitingForTheServer) {
    HttpClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(500);
    // The client gives up when fewer than 1000 bytes a second arrive for 1 s, or when no
    // connection is made within 500 ms.
    options.low_speed_bytes_per_second = 1000;
    options.low_speed_time = std::chrono::seconds(1);
    UpdateContext context;
    context.current_version = "1.0";
    context.http_client = *HttpClient::create(options);

    // A listener whose one-place queue is taken: the kernel drops further connection attempts.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back the chosen
    // port into address.
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> queued;
    // Two non-blocking connects fill the listener's queue without waiting; their results are
    // ignored, because only the full queue matters.
    for (int i = 0; i < 2; ++i) {
        queued.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(queued.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The pause gives both handshakes time to finish, so the queue is full before the client tries
    // to connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string unanswered = fmt::format("http://127.0.0.1:{}/x", ntohs(address.sin_port));

    struct Case {
        std::string url;
        const char* message;
    };
    // The unanswered connection and the two servers that stall before a complete head all fail as
    // send errors; the body trickle fails as a chunk error, because the head had already arrived.
    const Case cases[] = {
        {unanswered, "Failed to send update download request"},
        {test::shared_server().url("/stall/30"), "Failed to send update download request"},
        {test::shared_server().url("/trickle-head/30"), "Failed to send update download request"},
        {test::shared_server().url("/trickle-body/30"), "Error reading response chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto result = download_given_up(c.url, context);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        ASSERT_NE(result.error().cause(), nullptr);
        EXPECT_FALSE(result.error().cause()->message().empty());
    }
    // The queued sockets and the listener stay open until all cases have run, so the queue stays
    // full throughout.
    for (const int fd : queued)
        ::close(fd);
    ::close(listener);
}

TEST(DownloadFromStallingServers, DefaultsLimitTheWaitButNotTheDownload) {
    const HttpClientOptions defaults;
    EXPECT_GT(defaults.connect_timeout.count(), 0);
    // With no total timeout, only the connect timeout and the low-speed limit can end a download.
    EXPECT_EQ(defaults.total_timeout.count(), 0);  // a slow line may take hours for 150 MiB
    EXPECT_GT(defaults.low_speed_bytes_per_second, 0);
    EXPECT_GT(defaults.low_speed_time.count(), 0);

    // The default rate cuts off a body that keeps moving, a few bytes a second, as well as one
    // that stops; only the window is shortened here, from a minute to two seconds.
    HttpClientOptions options;
    // The default low-speed rate is kept, and only the time window is cut to 2 s, so the trickling
    // body is ended by that rate alone.
    options.low_speed_time = std::chrono::seconds(2);
    UpdateContext context;
    context.current_version = "1.0";
    context.http_client = *HttpClient::create(options);
    const auto result =
        download_given_up(test::shared_server().url("/trickle-body/30/16"), context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Error reading response chunk");
}

TEST_F(Download, ConnectionClosedMidBodyIsAChunkError) {
    // Part of the body, and the head alone: both after the response arrived.
    for (const char* path : {"/truncate/100000/5000", "/truncate/100000/0"}) {
        const auto result = download(signed_record(url(path), std::string(64, 'a')));
        expect_error(result, "Error reading response chunk");
        ASSERT_NE(result.error().cause(), nullptr) << path;
        EXPECT_FALSE(result.error().cause()->message().empty());
    }
}

TEST_F(Download, DeclaredLengthOverTheCapFailsBeforeTheBody) {
    // 157286401 is one byte over the cap of 150 × 1024 × 1024 = 157286400; the declared
    // Content-Length alone causes the rejection, before any of the body is read.
    expect_error(download(signed_record(url("/zeros/157286401"), std::string(64, 'a'))),
                 "Update payload exceeds maximum allowed limit (150 MB)");
}

TEST_F(Download, UndeclaredBodyOverTheCapFailsWhileStreaming) {
    // A chunked body declares no length, so the cap is enforced by counting bytes as they arrive,
    // which gives a different message.
    expect_error(download(signed_record(url("/chunked-zeros/157286401"), std::string(64, 'a'))),
                 "Update binary download exceeded 150 MB safety threshold. Download aborted.");
}

TEST_F(Download, ExactlyTheCapIsAccepted) {
    const auto result = download(signed_record(url("/zeros/157286400"), ZEROS_AT_CAP_SHA256));
    ASSERT_TRUE(result) << result.error().message();
    // The full 157286400 bytes come back, so the cap is inclusive and MAX_UPDATE_BYTES equals
    // 157286400.
    EXPECT_EQ(result->size(), MAX_UPDATE_BYTES);
}

TEST_F(Download, ChunkedBodyWithinTheCapIsAccepted) {
    const std::vector<std::uint8_t> zeros(3000001, 0);
    // A chunked body under the cap is assembled in full and checked against the digest of 3000001
    // zero bytes.
    const auto result = download(signed_record(url("/chunked-zeros/3000001"), sha256_hex(zeros)));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->size(), 3000001u);
}

TEST_F(Download, DigestIsComparedTrimmedAndIgnoringCase) {
    const auto payload = test::sample_payload(5000, 3);
    const std::string digest = sha256_hex(payload);
    test::write_file(test::shared_server_root() / "digest.bin", payload);

    const std::string upper = ascii_to_upper(digest);
    // Upper case, surrounding whitespace and a trailing space all match, so the digest comparison
    // trims the text and ignores case.
    for (const std::string& text : {upper, " " + digest + "\n", digest + " "}) {
        EXPECT_TRUE(download(signed_record(url("/file/digest.bin"), text))) << "'" << text << "'";
    }

    const std::string other = sha256_hex(test::span_of("another build"));
    // A digest for other data fails even though it is well-formed and correctly signed, and the
    // message shows both the expected and the computed value.
    expect_error(
        download(signed_record(url("/file/digest.bin"), " " + other)),
        fmt::format("Cryptographic integrity mismatch! Expected SHA-256:  {}, Computed: {}", other,
                    digest));
}

TEST_F(Download, SignatureMustCoverTheDigestTextAsReceived) {
    const auto payload = test::sample_payload(4000, 4);
    auto record = publish("signed.bin", payload);
    const std::string failed =
        "[OTA SECURITY] Ed25519 signature verification FAILED — binary rejected and discarded. "
        "Possible supply-chain tampering detected.";

    auto unsigned_record = record;
    // A record with no signature at all fails with its own message, not the verification failure
    // used for the cases below.
    unsigned_record.signature_hex.reset();
    expect_error(
        download(unsigned_record),
        "[OTA SECURITY] CRITICAL: Update v1.5.0 rejected — Ed25519 signature absent. All OTA "
        "binaries MUST carry a server-signed Ed25519 signature. Unsigned binary discarded.");

    struct Case {
        std::string signature;
        std::string cause;  // a prefix of the verifier's message
    };
    const std::string upper_digest = ascii_to_upper(record.sha256);
    // The cases are an empty signature, a signature from another key, signatures by the right key
    // over other text, and a value that is not hex.
    const Case cases[] = {
        {"", "Invalid Ed25519 signature length (must be 64 bytes)"},
        {test::KeyPair().sign_hex(record.sha256), "Ed25519 cryptographic signature mismatch: "},
        {keys_->sign_hex(upper_digest),
         "Ed25519 cryptographic signature mismatch: "},  // other text
        {keys_->sign_hex(record.version_available), "Ed25519 cryptographic signature mismatch: "},
        {"not hex", "Invalid signature hex: "},
    };
    // Every forged record gets the same outer message, while the verifier's own error is kept as
    // the cause.
    for (const auto& c : cases) {
        auto forged = record;
        forged.signature_hex = c.signature;
        const auto result = download(forged);
        expect_error(result, failed);
        ASSERT_NE(result.error().cause(), nullptr);
        EXPECT_TRUE(result.error().cause()->message().starts_with(c.cause))
            << result.error().cause()->message();
    }

    // Signed over the upper-case text the record carries: accepted.
    auto upper_record = record;
    upper_record.sha256 = upper_digest;
    // Signed over the upper-case text that the record carries, and the digest comparison ignores
    // case, so this record passes both checks.
    upper_record.signature_hex = keys_->sign_hex(upper_digest);
    EXPECT_TRUE(download(upper_record));
}

TEST_F(Download, UnusableVerifyingKeysFailTheSignatureCheck) {
    const auto record = publish("keys.bin", test::sample_payload(1000, 5));
    // The cases are a key that is one byte short and a small-order point, both rejected before any
    // signature arithmetic.
    const std::pair<std::string, std::string> keys[] = {
        {keys_->public_key_hex().substr(0, 62),
         "Invalid Ed25519 public key length (must be 32 bytes)"},
        {"01" + std::string(62, '0'), "Invalid Ed25519 verifying key point: "},
    };
    for (const auto& [key, cause] : keys) {
        // Only the verifying key changes; the record stays correctly signed by the suite key.
        context_.public_key_hex = key;
        const auto result = download(record);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message().starts_with(
            "[OTA SECURITY] Ed25519 signature verification FAILED"));
        ASSERT_NE(result.error().cause(), nullptr);
        EXPECT_TRUE(result.error().cause()->message().starts_with(cause))
            << result.error().cause()->message();
    }
}

TEST_F(Download, TrailingSpaceInTheDigestPassesDownloadButFailsTheSwap) {
    const auto payload = test::sample_payload(6000, 6);
    auto record = publish("space.bin", payload);
    // With the trailing space, the download still matches, since the digest is trimmed, and the
    // new signature covers the text with the space.
    record.sha256 += " ";
    record.signature_hex = keys_->sign_hex(record.sha256);
    const auto bytes = download(record);
    ASSERT_TRUE(bytes) << bytes.error().message();

    const test::TempDir dir;
    const fs::path exe = dir.path() / "cinlume";
    test::write_file(exe, test::span_of("the running build"));
    // The swap compares the digest text without trimming, so the trailing space alone makes it
    // refuse.
    const auto swapped = apply_binary_swap(*bytes, record.sha256, exe);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().message(),
              fmt::format("Binary swap aborted: SHA-256 digest mismatch. Expected: {}, Got: {}",
                          record.sha256, sha256_hex(payload)));
    // The refused swap leaves the running executable's bytes as they were.
    EXPECT_EQ(test::read_file_bytes(exe), test::bytes_of("the running build"));
}

TEST(DownloadOverHttps, TrustsOnlyTheConfiguredRoots) {
    const test::TempDir dir;
    // The server's certificate is one made for this test, so no system root trusts it.
    const auto certificate = test::make_test_certificate(dir.path());
    const auto payload = test::sample_payload(70000, 8);
    test::write_file(dir.path() / "tls.bin", payload);
    const test::TestServer server(dir.path(), certificate.certificate, certificate.key);
    const test::KeyPair keys;

    UpdateMetadata record;
    record.version_available = "2.0";
    record.download_url = server.url("/file/tls.bin", "localhost");
    record.sha256 = sha256_hex(payload);
    record.signature_hex = keys.sign_hex(record.sha256);

    UpdateContext context;
    context.current_version = "1.0";
    context.public_key_hex = keys.public_key_hex();

    HttpClientOptions trusting;
    // Pointing ca_file at the test certificate makes the client trust this server.
    trusting.ca_file = certificate.certificate.string();
    context.http_client = *HttpClient::create(trusting);
    ::testing::internal::CaptureStdout();
    const auto trusted = download_and_verify(record, context);
    ::testing::internal::GetCapturedStdout();
    // On failure the cause is printed as well, since TLS problems show up only there.
    ASSERT_TRUE(trusted) << trusted.error().message() << ": "
                         << (trusted.error().cause() ? trusted.error().cause()->message() : "");
    EXPECT_TRUE(*trusted == payload);

    // The system roots do not include the test certificate.
    context.http_client = *HttpClient::create();
    ::testing::internal::CaptureStdout();
    const auto untrusted = download_and_verify(record, context);
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(untrusted);
    // A certificate that the system roots do not trust is reported as a failure to send the
    // request.
    EXPECT_EQ(untrusted.error().message(), "Failed to send update download request");
}

}  // namespace
}  // namespace cinlume::self_update

namespace cinlume::self_update {
namespace {

// Reads a whole body through the client's pull interface.
Result<std::vector<std::uint8_t>> fetch(const HttpClient& client, const std::string& url) {
    auto response = client.get(url);
    if (!response) {
        return std::unexpected(response.error());
    }
    std::vector<std::uint8_t> body;
    for (;;) {
        // next_chunk yields an error, an empty optional at the end of the body, or the next chunk
        // of bytes.
        auto chunk = response->next_chunk();
        if (!chunk) {
            return std::unexpected(chunk.error());
        }
        // An empty optional marks the end of the body, so the bytes gathered so far are the whole
        // response.
        if (!*chunk) {
            return body;
        }
        body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
    }
}

TEST(HttpClient, ReportsStatusAndDeclaredLength) {
    const auto client = *HttpClient::create();
    const auto& server = test::shared_server();
    auto sized = client->get(server.url("/zeros/1234"));
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->status(), 200);
    EXPECT_EQ(sized->content_length(), 1234u);
    auto chunked = client->get(server.url("/chunked-zeros/1234"));
    ASSERT_TRUE(chunked);
    // A chunked response declares no length, so content_length is empty.
    EXPECT_EQ(chunked->content_length(), std::nullopt);
    auto missing = client->get(server.url("/status/404"));
    ASSERT_TRUE(missing);
    // A 404 still gives a response object: the client reports the status and leaves error handling
    // to its caller.
    EXPECT_EQ(missing->status(), 404);
}

TEST(HttpClient, OneClientServesConcurrentRequests) {
    const auto client = *HttpClient::create();
    const auto payload = test::sample_payload(400000, 11);
    test::write_file(test::shared_server_root() / "shared.bin", payload);
    const std::string url = test::shared_server().url("/file/shared.bin");
    // Each slot starts as a failure, so a thread that never stores its result makes the check
    // below fail.
    std::vector<Result<std::vector<std::uint8_t>>> results(4, fail("not run"));
    {
        // The jthreads join when this block ends, before any result is read; each thread writes
        // only its own slot, while all of them share one client.
        std::vector<std::jthread> threads;
        for (auto& result : results) {
            threads.emplace_back([&] { result = fetch(*client, url); });
        }
    }
    for (const auto& result : results) {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_TRUE(*result == payload);
    }
}

}  // namespace
}  // namespace cinlume::self_update
