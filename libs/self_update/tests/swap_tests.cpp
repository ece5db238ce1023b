// Replacing an executable file: the success path, the digest re-check and each failure path,
// on copies in a temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"
#include "cinlume/self_update/updater.hpp"
#include "swap_hooks.hpp"
#include "test_support.hpp"

namespace cinlume::self_update {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;

class BinarySwap : public ::testing::Test {
  protected:
    void SetUp() override {
        // A real executable stands in for the running program.
        fs::copy_file(SELF_UPDATE_INSTALL_PROBE, exe);
        fs::permissions(exe, fs::perms(0755));
        old_bytes = read_file_bytes(exe);
    }

    fs::path staging() const { return dir.path() / fmt::format(".update_new_{}.tmp", getpid()); }
    // The directory's files but the lock file, which stays once made.
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path().filename() != ".cinlume.update.lock") {
                names.push_back(entry.path().filename());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    fs::path exe = dir.path() / "cinlume";
    fs::path backup = dir.path() / "cinlume.old";
    std::vector<std::uint8_t> old_bytes;
    std::vector<std::uint8_t> new_bytes = test::sample_payload(200000, 7);
    std::string digest = sha256_hex(new_bytes);
};

TEST_F(BinarySwap, PutsTheNewBuildInPlaceAndKeepsTheOldOne) {
    test::write_file(backup, test::span_of("a backup from an earlier update"));
    ::testing::internal::CaptureStdout();
    const auto result = apply_binary_swap(new_bytes, digest, exe);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.error().message();

    EXPECT_TRUE(read_file_bytes(exe) == new_bytes);
    EXPECT_TRUE(read_file_bytes(backup) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume", "cinlume.old", "cinlume.old.sha256"}));
    // The record of the build moved aside, for a rollback to check.
    EXPECT_TRUE(read_file_bytes(dir.path() / "cinlume.old.sha256") ==
                test::bytes_of(sha256_hex(old_bytes) + "\n"));
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, fs::perms(0755));  // still launchable
    EXPECT_EQ(out, "[OTA UPDATER] Atomic binary swap successful. Updated binary in place: " +
                       exe.string() + "\n");
}

TEST_F(BinarySwap, ChecksTheDigestTextAsGivenIgnoringCase) {
    const std::string upper = ascii_to_upper(digest);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(apply_binary_swap(new_bytes, upper, exe));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(read_file_bytes(exe) == new_bytes);

    // Not trimmed here: a trailing space or line end fails, and nothing is written.
    const test::TempDir other;
    const fs::path other_exe = other.path() / "cinlume";
    fs::copy_file(exe, other_exe);
    for (const std::string& expected : {digest + " ", digest + "\n", sha256_hex(old_bytes)}) {
        const auto result = apply_binary_swap(new_bytes, expected, other_exe);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
                  fmt::format("Binary swap aborted: SHA-256 digest mismatch. Expected: {}, Got: {}",
                              expected, digest));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path()), fs::directory_iterator()), 1);
}

TEST_F(BinarySwap, RunningExecutableFormChecksTheDigestBeforeAnythingElse) {
    // Never touches the test program itself: the mismatch stops it first.
    const auto result = apply_binary_swap(new_bytes, sha256_hex(old_bytes));
    ASSERT_FALSE(result);
    EXPECT_TRUE(
        result.error().message().starts_with("Binary swap aborted: SHA-256 digest mismatch."));
}

TEST_F(BinarySwap, NeedsADirectory) {
    const auto result = apply_binary_swap(new_bytes, digest, "cinlume");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Cannot determine parent directory of current executable");
}

TEST_F(BinarySwap, StagingWriteFailureLeavesTheExecutableAlone) {
    // A missing directory, and a directory standing where the staging file goes.
    const auto missing = apply_binary_swap(new_bytes, digest, dir.path() / "missing" / "cinlume");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to write new binary to staging path");
    ASSERT_NE(missing.error().cause(), nullptr);
    EXPECT_EQ(missing.error().cause()->message(), std::generic_category().message(ENOENT));

    fs::create_directory(staging());
    const auto blocked = apply_binary_swap(new_bytes, digest, exe);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Failed to write new binary to staging path");
    ASSERT_NE(blocked.error().cause(), nullptr);
    EXPECT_EQ(blocked.error().cause()->message(), std::generic_category().message(EISDIR));
    EXPECT_TRUE(read_file_bytes(exe) == old_bytes);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(BinarySwap, BackupRenameFailureLeavesTheExecutableInPlace) {
    // A non-empty directory where the backup goes cannot be removed or renamed over.
    fs::create_directory(backup);
    test::write_file(backup / "keep", test::span_of("x"));
    const auto result = apply_binary_swap(new_bytes, digest, exe);
    ASSERT_FALSE(result);
    // The message names its cause, the system's text.
    ASSERT_NE(result.error().cause(), nullptr);
    const std::string& cause = result.error().cause()->message();
    EXPECT_FALSE(cause.empty());
    EXPECT_EQ(result.error().message(),
              "Failed to rename currently running executable to .old: " + cause);
    EXPECT_TRUE(read_file_bytes(exe) == old_bytes);
    EXPECT_TRUE(read_file_bytes(staging()) == new_bytes);  // the staging file is left behind

    // The same when there is no executable to rename.
    const auto missing = apply_binary_swap(new_bytes, digest, dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Failed to rename currently running executable to .old: cannot read it: " +
                  std::generic_category().message(ENOENT));
}

TEST_F(BinarySwap, FinalRenameFailureRollsBack) {
    // The staging file vanishes between the two renames.
    const auto result =
        detail::apply_binary_swap_with_hook(new_bytes, digest, exe, [&] { fs::remove(staging()); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to swap new binary into place, rolled back: " +
                                            std::generic_category().message(ENOENT));
    EXPECT_TRUE(read_file_bytes(exe) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume"}));  // no backup, no staging file
}

TEST_F(BinarySwap, FailedRollBackSaysWhereEachBuildIs) {
    // Where the executable is moved aside first: something takes its name between the renames
    // and stays there, so neither build can be put back under it.
    detail::SwapHooks hooks;
    hooks.method = detail::SwapMethod::MoveAsideThenRename;
    hooks.before_final_rename = [&] {
        fs::create_directory(exe);
        test::write_file(exe / "blocker", test::span_of("x"));
    };
    const auto result = detail::apply_binary_swap_with_hooks(new_bytes, digest, exe, hooks);
    ASSERT_FALSE(result);
    const std::string& message = result.error().message();
    EXPECT_TRUE(message.starts_with("Failed to swap new binary into place: ")) << message;
    EXPECT_NE(message.find("putting the previous build back failed too"), std::string::npos);
    EXPECT_TRUE(message.ends_with(
        fmt::format("No program is at {}: the previous build is {}, the new one {}", exe.string(),
                    backup.string(), staging().string())))
        << message;
    EXPECT_TRUE(read_file_bytes(backup) == old_bytes);
    EXPECT_TRUE(read_file_bytes(staging()) == new_bytes);
}

TEST_F(BinarySwap, ReplacingInOneRenameRollsBackWithoutMovingTheExecutable) {
    // The final rename fails: the executable never left its name, and the backup link goes.
    detail::SwapHooks hooks;
    hooks.method = detail::SwapMethod::LinkThenReplace;
    hooks.before_final_rename = [&] { fs::remove(staging()); };
    const auto result = detail::apply_binary_swap_with_hooks(new_bytes, digest, exe, hooks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Failed to swap new binary into place, rolled back: " +
                                            std::generic_category().message(ENOENT));
    EXPECT_TRUE(read_file_bytes(exe) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume"}));
}

// A kill after any step leaves a complete, launchable build under the executable's name, or,
// where the executable is moved aside first, one that recover_interrupted_swap puts back.
TEST_F(BinarySwap, KilledAfterAnyStepLeavesARunnableProgram) {
    using M = detail::SwapMethod;
    struct Case {
        M method;
        const char* step;
        bool new_build;  // which build holds the name afterwards
        bool recovered;  // recover_interrupted_swap had to put the backup back
    };
    const Case cases[] = {
        {M::LinkThenReplace, "staging written", false, false},
        {M::LinkThenReplace, "old backup removed", false, false},
        {M::LinkThenReplace, "backup made", false, false},
        {M::LinkThenReplace, "replaced", true, false},
        {M::MoveAsideThenRename, "staging written", false, false},
        {M::MoveAsideThenRename, "old backup removed", false, false},
        {M::MoveAsideThenRename, "moved aside", false, true},
        {M::MoveAsideThenRename, "replaced", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const test::TempDir run_dir;
        const fs::path program = run_dir.path() / "cinlume";
        fs::copy_file(exe, program);
        test::write_file(run_dir.path() / "cinlume.old", test::span_of("an earlier backup"));
        detail::SwapHooks hooks;
        hooks.method = c.method;
        hooks.after_step = [&](std::string_view step) { return step != c.step; };
        ::testing::internal::CaptureStdout();
        const auto result = detail::apply_binary_swap_with_hooks(new_bytes, digest, program, hooks);
        ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), std::string("interrupted after ") + c.step);

        const auto recovered = recover_interrupted_swap(program);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(*recovered, c.recovered);
        EXPECT_TRUE(read_file_bytes(program) == (c.new_build ? new_bytes : old_bytes));
        EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
    }
}

TEST_F(BinarySwap, ConcurrentSwapsTakeTurnsAndKeepTheRunningBuild) {
    const std::vector<std::uint8_t> other_bytes = test::sample_payload(150000, 9);
    const std::string other_digest = sha256_hex(other_bytes);
    ::testing::internal::CaptureStdout();
    Result<void> first, second;
    std::thread a([&] { first = apply_binary_swap(new_bytes, digest, exe); });
    std::thread b([&] { second = apply_binary_swap(other_bytes, other_digest, exe); });
    a.join();
    b.join();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();
    const auto in_place = read_file_bytes(exe);
    EXPECT_TRUE(in_place == new_bytes || in_place == other_bytes);
    // The backup is the build that was running before either swap.
    EXPECT_TRUE(read_file_bytes(backup) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume", "cinlume.old", "cinlume.old.sha256"}));
}

// Another process installing into the same place: this one waits for its lock, and refuses when
// the wait runs out, removing its staging file and changing nothing.
TEST_F(BinarySwap, AnotherProcessHoldingTheLockStopsTheSwap) {
    int locked[2], release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const fs::path lock_file = dir.path() / ".cinlume.update.lock";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(release[1]);  // so that the parent's close is seen as the end
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
        char byte = 'x';
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(locked[1], &byte, 1) != 1) {
            ::_exit(1);
        }
        (void)::read(release[0], &byte, 1);  // until the parent closes its end
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);

    detail::SwapHooks hooks;
    hooks.lock_wait = std::chrono::milliseconds(200);
    ::testing::internal::CaptureStdout();
    const auto refused = detail::apply_binary_swap_with_hooks(new_bytes, digest, exe, hooks);
    const std::string waited = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              fmt::format("Another update or rollback of {} is still running (it holds {}); "
                          "nothing was changed",
                          exe.string(), lock_file.string()));
    EXPECT_EQ(waited,
              "[OTA UPDATER] Waiting for another update or rollback of this program to finish\n");
    EXPECT_TRUE(read_file_bytes(exe) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume"}));  // staging removed, no backup

    // Once the other process has finished, the swap goes through.
    ::close(release[1]);
    ::waitpid(child, nullptr, 0);
    ::close(locked[0]);
    ::testing::internal::CaptureStdout();
    const auto swapped = detail::apply_binary_swap_with_hooks(new_bytes, digest, exe, hooks);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(swapped) << swapped.error().message();
    EXPECT_TRUE(read_file_bytes(backup) == old_bytes);
}

// A second run of the same update finds its build in place (another process installed it while
// this one downloaded): installing it again would make the new build its own backup.
TEST_F(BinarySwap, TheSameBuildAlreadyInPlaceIsNotInstalledAgain) {
    test::write_file(exe, new_bytes);
    test::write_file(backup, old_bytes);
    test::write_file(dir.path() / "cinlume.old.sha256",
                     test::bytes_of(sha256_hex(old_bytes) + "\n"));
    ::testing::internal::CaptureStdout();
    const auto result = apply_binary_swap(new_bytes, digest, exe);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(out, "[OTA UPDATER] This build is already in place: " + exe.string() +
                       "; nothing to swap\n");
    EXPECT_TRUE(read_file_bytes(backup) == old_bytes);
    EXPECT_EQ(entries(), (std::vector<fs::path>{"cinlume", "cinlume.old", "cinlume.old.sha256"}));
}

TEST_F(BinarySwap, StagingFilesOfProcessesThatNoLongerRunAreRemoved) {
    // A process that has ended: its id is free (until the system reuses it).
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::vector<std::string> stale{fmt::format(".update_new_{}.tmp", child),
                                         fmt::format(".update_new_{}_4.tmp", child)};
    // Process 1 always runs; the other names are not staging files.
    const std::vector<std::string> kept{".update_new_1.tmp", ".update_new_x.tmp", "notes.tmp"};
    for (const auto& name : stale)
        test::write_file(dir.path() / name, test::span_of("left by a killed install"));
    for (const auto& name : kept)
        test::write_file(dir.path() / name, test::span_of("x"));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(apply_binary_swap(new_bytes, digest, exe));
    ::testing::internal::GetCapturedStdout();
    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
}

TEST_F(BinarySwap, BackupNameFallsBackToAppForNamesThatAreNotUtf8) {
    const fs::path odd = dir.path() / "cin\xff\xfelume";
    fs::copy_file(exe, odd);
    ::testing::internal::CaptureStdout();
    const auto result = apply_binary_swap(new_bytes, digest, odd);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(read_file_bytes(odd) == new_bytes);
    EXPECT_TRUE(read_file_bytes(dir.path() / "app.old") == old_bytes);
}

}  // namespace
}  // namespace cinlume::self_update
