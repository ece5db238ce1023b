// Rolling back an installed update: the executable and its ".old" backup trade places.

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "cinlume/self_update/updater.hpp"

#include "cinlume/self_update/rollback.hpp"
#include "test_support.hpp"

namespace cinlume::self_update {
namespace {

namespace fs = std::filesystem;

class RollBack : public ::testing::Test {
  protected:
    // A missing file reads as empty; tests that must tell the two apart also check names().
    std::vector<std::uint8_t> contents(const char* name) const {
        return fs::exists(dir_.path() / name) ? test::read_file_bytes(dir_.path() / name)
                                              : std::vector<std::uint8_t>{};
    }
    void put(const char* name, std::string_view text) const {
        test::write_file(dir_.path() / name, test::span_of(text));
    }
    // A backup as an update leaves it: the build, and the record of its SHA-256.
    void put_backup(std::string_view text) const {
        put("cinlume.old", text);
        // The record is the backup's hex digest followed by a line end.
        put("cinlume.old.sha256", sha256_hex(test::span_of(text)) + "\n");
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (entry.path().filename() != ".cinlume.update.lock") {  // stays once made
                found.push_back(entry.path().filename().string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir_;
    // Initialized from dir_, so dir_ must stay declared before it.
    const fs::path exe_ = dir_.path() / "cinlume";
};

TEST_F(RollBack, TheBuildsTradePlacesAndBackAgain) {
    put("cinlume", "new build");
    put_backup("old build");
    // The backup name is the executable's name with ".old" appended.
    EXPECT_EQ(backup_path_of(exe_), dir_.path() / "cinlume.old");
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("old build"));
    EXPECT_EQ(contents("cinlume.old"), test::bytes_of("new build"));
    // The replaced build's record goes with it, so the rollback can itself be undone.
    EXPECT_EQ(contents("cinlume.old.sha256"),
              test::bytes_of(sha256_hex(test::span_of("new build")) + "\n"));
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("new build"));
    EXPECT_EQ(contents("cinlume.old"), test::bytes_of("old build"));
    // Two rollbacks return every file to where it started, with nothing else left behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume", "cinlume.old", "cinlume.old.sha256"}));
}

TEST_F(RollBack, WithoutBackupNothingChanges) {
    put("cinlume", "build");
    const auto result = roll_back_update(exe_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("No previous build to roll back to: {} does not exist",
                          (dir_.path() / "cinlume.old").string()));
    // The refusal names the missing backup and creates nothing.
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume"}));
}

TEST_F(RollBack, MissingExecutableGetsTheBackup) {
    put_backup("old build");
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("old build"));
    // With no executable, the backup takes its name, and the backup's record does not stay behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume"}));
}

// Only the build an update moved aside goes back: anything else at the backup's name would become
// the program. Each refusal changes nothing.
TEST_F(RollBack, RefusesABackupThatIsNotTheBuildMovedAside) {
    const std::string backup = (dir_.path() / "cinlume.old").string();
    const std::string record = (dir_.path() / "cinlume.old.sha256").string();
    const std::string recorded = sha256_hex(test::span_of("old build"));
    // what labels the trace, arrange sets up the directory, and message is the exact expected
    // refusal.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"other bytes",
         [&] {
             put_backup("old build");
             // The record still matches "old build", but the file at the backup's name holds other
             // bytes.
             put("cinlume.old", "random bytes");
         },
         fmt::format("Cannot roll back: {} is not the build the last update moved aside (SHA-256 "
                     "{}, recorded {}); nothing was changed",
                     backup, sha256_hex(test::span_of("random bytes")), recorded)},
        {"an empty file",
         [&] {
             put_backup("old build");
             put("cinlume.old", "");
         },
         fmt::format("Cannot roll back: {} is not the build the last update moved aside (SHA-256 "
                     "{}, recorded {}); nothing was changed",
                     backup, sha256_hex(test::span_of("")), recorded)},
        {"no record", [&] { put("cinlume.old", "old build"); },
         fmt::format("Cannot roll back: no SHA-256 was recorded for {} when it was moved aside ({} "
                     "is missing or unreadable); nothing was changed",
                     backup, record)},
        {"a record that is no digest",
         [&] {
             put_backup("old build");
             // A record that does not hold a hex digest is refused like a missing one, but with
             // its own wording.
             put("cinlume.old.sha256", "not a digest\n");
         },
         fmt::format("Cannot roll back: no SHA-256 was recorded for {} when it was moved aside ({} "
                     "holds no SHA-256); nothing was changed",
                     backup, record)},
        {"a directory",
         [&] {
             put_backup("old build");
             fs::remove(dir_.path() / "cinlume.old");
             fs::create_directory(dir_.path() / "cinlume.old");
         },
         fmt::format("Cannot roll back: {} is not a regular file; nothing was changed", backup)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share the fixture's directory, so it is emptied first; remove_all also clears
        // a directory left by the case before.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            fs::remove_all(entry.path());
        }
        put("cinlume", "new build");
        c.arrange();
        // The snapshot taken before the rollback shows that a refusal neither creates nor removes
        // files.
        const auto before = names();
        const auto result = roll_back_update(exe_);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(contents("cinlume"), test::bytes_of("new build"));
        EXPECT_EQ(names(), before);
    }
}

TEST_F(RollBack, RefusesALinkEvenToTheRecordedBuild) {
    put("cinlume", "new build");
    put_backup("old build");
    fs::rename(dir_.path() / "cinlume.old", dir_.path() / "elsewhere");
    std::error_code error;
    // The link points to a file whose bytes match the record, so only the link itself can cause
    // the refusal.
    fs::create_symlink(dir_.path() / "elsewhere", dir_.path() / "cinlume.old", error);
    if (error) {
        // Where links cannot be made, the test is skipped rather than failed.
        GTEST_SKIP() << "symbolic links cannot be made here: " << error.message();
    }
    const auto result = roll_back_update(exe_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("Cannot roll back: {} is not a regular file; nothing was changed",
                          (dir_.path() / "cinlume.old").string()));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("new build"));
}

}  // namespace
}  // namespace cinlume::self_update
