#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cinlume::test {

// Every byte of the file at `path`; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

}  // namespace cinlume::test
