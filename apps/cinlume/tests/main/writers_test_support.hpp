#pragma once

// What the writer tests share: a frame that shows misplaced bytes, listing a directory, and
// read_file to read what they wrote back.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.hpp"
#include "image/frame.hpp"

namespace cinlume::test {

namespace fs = std::filesystem;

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
