/*
 * Reads whole files for tests in binary mode, so line ends arrive untranslated.
 */
#include "files.hpp"

#include <fstream>
#include <iterator>

namespace cinlume::test {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    // Goes through read_file, then copies each char into a byte.
    const std::string bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace cinlume::test
