// Rolling back an installed update: the executable and its ".old" backup trade places.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cinlume/self_update/rollback.hpp"
#include "test_support.hpp"

namespace cinlume::self_update {
namespace {

namespace fs = std::filesystem;

class RollBack : public ::testing::Test {
  protected:
    std::vector<std::uint8_t> contents(const char* name) const {
        return fs::exists(dir_.path() / name) ? test::read_file_bytes(dir_.path() / name)
                                              : std::vector<std::uint8_t>{};
    }
    void put(const char* name, std::string_view text) const {
        test::write_file(dir_.path() / name, test::span_of(text));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    test::TempDir dir_;
    const fs::path exe_ = dir_.path() / "cinlume";
};

TEST_F(RollBack, TheBuildsTradePlacesAndBackAgain) {
    put("cinlume", "new build");
    put("cinlume.old", "old build");
    EXPECT_EQ(backup_path_of(exe_), dir_.path() / "cinlume.old");
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("old build"));
    EXPECT_EQ(contents("cinlume.old"), test::bytes_of("new build"));
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("new build"));
    EXPECT_EQ(contents("cinlume.old"), test::bytes_of("old build"));
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume", "cinlume.old"}));
}

TEST_F(RollBack, WithoutBackupNothingChanges) {
    put("cinlume", "build");
    const auto result = roll_back_update(exe_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("No previous build to roll back to: {} does not exist",
                          (dir_.path() / "cinlume.old").string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume"}));
}

TEST_F(RollBack, MissingExecutableGetsTheBackup) {
    put("cinlume.old", "old build");
    ASSERT_TRUE(roll_back_update(exe_));
    EXPECT_EQ(contents("cinlume"), test::bytes_of("old build"));
    EXPECT_EQ(names(), (std::vector<std::string>{"cinlume"}));
}

}  // namespace
}  // namespace cinlume::self_update
