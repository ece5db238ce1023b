#pragma once

// The presenter clip that the offline chain's golden digests are taken of, and the digest of a
// written file.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/virtual_camera.hpp"
#include "streams/y4m_writer.hpp"

namespace cinlume::test {

inline std::string file_sha256(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

inline std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.string().c_str(), mode);
}

// The presenter at 640x360, `frames` frames at 30 fps, as a 4:2:0 stream.
inline void write_clip(const std::filesystem::path& path, int frames) {
    Y4mWriter writer(open_file(path, "wb"), true, "clip", ChromaLayout::C420, 30, 1);
    for (int k = 0; k < frames; ++k) {
        const Frame frame = render_studio_subject(640, 360, static_cast<float>(k) / 30.0f);
        ASSERT_TRUE(writer.write_frame(frame));
    }
}

// The digest of the clip's 8 frames framed by the default chain, as a 4:2:0 stream.
inline constexpr const char* FRAMED_CLIP_SHA256 =
    "0d80f974e7a8c1629db50a9f15e872eb69e69a98df51712285e3693b162d0189";

}  // namespace cinlume::test
