#pragma once

#include <filesystem>
#include <string_view>

namespace cinlume::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// this goes out of scope. `stem` starts its name, so a directory left behind by a crash tells
// which program made it.
class TempDir {
  public:
    explicit TempDir(std::string_view stem = "cinlume_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace cinlume::test
