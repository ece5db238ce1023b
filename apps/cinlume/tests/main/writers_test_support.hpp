#pragma once

// What the writer tests share: reading files back, a frame that shows misplaced bytes, listing a
// directory.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/frame.hpp"

namespace cinlume::test {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A frame whose every byte differs from its neighbours, so misplaced bytes show.
inline Frame pattern_frame(std::uint32_t width, std::uint32_t height) {
    Frame frame = Frame::new_frame(width, height);
    for (std::size_t i = 0; i < frame.data.size(); ++i) {
        frame.data[i] = static_cast<std::uint8_t>((i * 7 + i / 3) & 0xFF);
    }
    return frame;
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace cinlume::test
