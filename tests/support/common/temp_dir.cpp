#include "temp_dir.hpp"

#include <atomic>
#include <random>
#include <string>

namespace cinlume::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view stem) {
    // The random part keeps test programs that run at the same time apart; the counter keeps
    // the directories of one program apart.
    static std::atomic<unsigned> counter{0};
    path_ = fs::temp_directory_path() /
            (std::string(stem) + "_" + std::to_string(std::random_device{}()) + "_" +
             std::to_string(counter.fetch_add(1)));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace cinlume::test
