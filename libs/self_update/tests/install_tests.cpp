// The background task end to end: console lines, the attempted versions and, in a separate
// process that updates its own executable, the swap of the running program.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cinlume/self_update/updater.hpp"
#include "test_processes.hpp"

namespace cinlume::self_update {
namespace {

namespace fs = std::filesystem;

struct Console {
    std::string out;
    std::string err;
};

// Runs the task to completion with the console captured.
Console run_task(UpdateMetadata record, std::shared_ptr<const UpdateContext> context) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The capture starts before the task's thread does, so every line it prints lands in it, and
    // join comes before reading so nothing is still being written when the capture ends.
    std::thread task = install_update(std::move(record), std::move(context));
    task.join();
    Console console;
    console.out = ::testing::internal::GetCapturedStdout();
    console.err = ::testing::internal::GetCapturedStderr();
    return console;
}

// Each test gets a fresh context: current version "3.1", a client with default options and the
// public key of a key pair made for that test, while the server is shared by all tests.
class InstallUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        context_->current_version = "3.1";
        // The created client is dereferenced without a check, so a failure to create it stops the
        // fixture rather than being reported as a test failure.
        context_->http_client = *HttpClient::create();
        context_->public_key_hex = keys_.public_key_hex();
    }

    test::TestServer& server_ = test::shared_server();
    test::KeyPair keys_;
    // Held by shared pointer because install_update takes the context that way; its
    // attempted_versions set lives across every run_task call in one test.
    std::shared_ptr<UpdateContext> context_ = std::make_shared<UpdateContext>();
};

// The first record fails the version check before any download: "3.1.0" against current "3.1" is
// not newer, since an extra zero piece changes nothing. That is why stdout stays empty, yet the
// version is still recorded as attempted.
TEST_F(InstallUpdate, DownloadFailuresAreReportedAndTheAttemptIsRecorded) {
    UpdateMetadata record;
    record.version_available = "3.1.0";
    record.download_url = server_.url("/file/none");
    // Sixty-four hex characters, the length of a SHA-256 digest written in hex; no run here gets
    // far enough to compare it.
    record.sha256 = std::string(64, 'a');

    const Console stale = run_task(record, context_);
    EXPECT_EQ(stale.out, "");
    EXPECT_EQ(stale.err,
              "[OTA UPDATER] Background download failed: Available version '3.1.0' is not newer "
              "than current '3.1'\n");

    // "3.2" is newer than "3.1", so the download starts and its line goes to stdout; the 404 then
    // ends it with a line on stderr.
    record.version_available = "3.2";
    record.download_url = server_.url("/status/404");
    const Console missing = run_task(record, context_);
    EXPECT_EQ(missing.out,
              fmt::format("[OTA UPDATER] Securely downloading update binary v3.2 from {}\n",
                          record.download_url));
    EXPECT_EQ(missing.err,
              "[OTA UPDATER] Background download failed: Update server returned HTTP error: 404 "
              "Not Found\n");

    // A third run of "3.2" leaves the set at two members, because a version already attempted is
    // not added twice.
    run_task(record, context_);  // the same version again is recorded once
    EXPECT_EQ(context_->attempted_versions->snapshot(),
              (std::set<std::string, std::less<>>{"3.1.0", "3.2"}));
}

TEST_F(InstallUpdate, SwapFailureIsReportedWithItsOwnPrefix) {
    // The digest with a trailing space passes the download checks and stops the swap at its own
    // digest check, before any file is touched.
    const auto payload = test::sample_payload(2048, 9);
    test::write_file(test::shared_server_root() / "build.bin", payload);
    UpdateMetadata record;
    record.version_available = "4.0";
    record.download_url = server_.url("/file/build.bin");
    record.sha256 = sha256_hex(payload) + " ";
    // The signature covers the digest text with its trailing space, so the signature check sees
    // the same text it was made over and passes.
    record.signature_hex = keys_.sign_hex(record.sha256);

    const Console console = run_task(record, context_);
    EXPECT_EQ(
        console.out,
        fmt::format("[OTA UPDATER] Securely downloading update binary v4.0 from {}\n"
                    "[OTA UPDATER] SHA-256 integrity verified successfully for v4.0 (2048 bytes)\n",
                    record.download_url));
    EXPECT_EQ(console.err,
              fmt::format("[OTA UPDATER] Failed to apply binary swap: Binary swap aborted: SHA-256 "
                          "digest mismatch. Expected: {}, Got: {}\n",
                          record.sha256, sha256_hex(payload)));
    // A failed swap still counts as an attempt, like the failed downloads above.
    EXPECT_TRUE(context_->attempted_versions->contains("4.0"));
}

// The swap replaces the executable of the process that runs it, so it runs in a child process: a
// copy of the probe program in a temporary directory, never the test binary.
TEST_F(InstallUpdate, RunningProgramReplacesItsOwnExecutable) {
    const test::TempDir install;
    // canonical resolves any links in the temporary directory's path; the swap message printed by
    // the child is compared with exactly this text.
    const fs::path exe = fs::canonical(install.path()) / "cinlume";
    fs::copy_file(SELF_UPDATE_INSTALL_PROBE, exe);
    fs::permissions(exe, fs::perms(0755));
    const auto old_bytes = test::read_file_bytes(exe);

    const auto payload = test::sample_payload(150000, 10);  // never executed
    test::write_file(test::shared_server_root() / "next.bin", payload);
    const std::string digest = sha256_hex(payload);
    const std::string url = server_.url("/file/next.bin");
    const fs::path record = install.path() / "record.json";
    // The version keeps its leading "v", so the messages print "vv5.0", while the attempted line
    // shows "v5.0" as received. It is newer than the current "4.9.9" that is passed on the command
    // line.
    const std::string json =
        fmt::format(R"({{"version_available": "v5.0", "download_url": "{}", "sha256": "{}", )"
                    R"("mandatory": false, "signature_hex": "{}"}})",
                    url, digest, keys_.sign_hex(digest));
    test::write_file(record, test::span_of(json));

    const auto result =
        test::run_process({exe.string(), record.string(), "4.9.9", keys_.public_key_hex()});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              fmt::format(
                  "[OTA UPDATER] Securely downloading update binary vv5.0 from {}\n"
                  "[OTA UPDATER] SHA-256 integrity verified successfully for vv5.0 (150000 bytes)\n"
                  "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: {}\n"
                  "attempted v5.0\n",
                  url, exe.string()));
    EXPECT_TRUE(test::read_file_bytes(exe) == payload);
    EXPECT_TRUE(test::read_file_bytes(install.path() / "cinlume.old") == old_bytes);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Beside the builds: the record of the one moved aside, and the lock file installs take turns
    // on.
    EXPECT_EQ(names, (std::vector<std::string>{".cinlume.update.lock", "cinlume", "cinlume.old",
                                               "cinlume.old.sha256", "record.json"}));
}

// After the first swap the bytes this process was started from sit at cinlume.old. The second run
// must still target the program's own path: it must not install over the backup.
TEST_F(InstallUpdate, SecondInstallInTheSameProcessReplacesTheProgramNotItsBackup) {
    const test::TempDir install;
    const fs::path exe = fs::canonical(install.path()) / "cinlume";
    fs::copy_file(SELF_UPDATE_INSTALL_PROBE, exe);
    fs::permissions(exe, fs::perms(0755));
    const auto old_bytes = test::read_file_bytes(exe);
    const auto payload = test::sample_payload(120000, 11);
    test::write_file(test::shared_server_root() / "twice.bin", payload);
    const std::string digest = sha256_hex(payload);
    const fs::path record = install.path() / "record.json";
    test::write_file(record,
                     test::span_of(fmt::format(
                         R"({{"version_available": "5.0", "download_url": "{}", "sha256": "{}", )"
                         R"("mandatory": false, "signature_hex": "{}"}})",
                         server_.url("/file/twice.bin"), digest, keys_.sign_hex(digest))));

    const auto result = test::run_process(
        {exe.string(), "--twice", record.string(), "4.9.9", keys_.public_key_hex()});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    const std::string swapped =
        "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " + exe.string();
    // Both swaps named the program's own path, the program holds the update and the backup the
    // build that ran.
    std::size_t count = 0;
    // Each search restarts one character past the last match, and the line end is included so that
    // only whole lines are counted.
    for (auto at = result.out.find(swapped + "\n"); at != std::string::npos;
         at = result.out.find(swapped + "\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << result.out;
    EXPECT_TRUE(test::read_file_bytes(exe) == payload);
    EXPECT_TRUE(test::read_file_bytes(install.path() / "cinlume.old") == old_bytes);
}

}  // namespace
}  // namespace cinlume::self_update
