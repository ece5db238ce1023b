#pragma once

// The presenter clip that the offline chain's golden digests are taken of, and the digest of a
// written file.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "capture/virtual_camera.hpp"
#include "files.hpp"
#include "scenes.hpp"

namespace cinlume::test {

inline std::string file_sha256(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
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
    ASSERT_TRUE(write_y4m_clip(path, frames, 30, [](int k) {
        return render_studio_subject(640, 360, static_cast<float>(k) / 30.0f);
    }));
}

// The digest of the clip's 8 frames framed by the default chain, as a 4:2:0 stream.
inline constexpr const char* FRAMED_CLIP_SHA256 =
    "0d80f974e7a8c1629db50a9f15e872eb69e69a98df51712285e3693b162d0189";

}  // namespace cinlume::test
