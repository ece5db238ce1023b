#pragma once

// Photographs that Debian's OpenCV documentation package ships, decoded to frames for the face
// detector's tests and benchmarks. Header only: just those programs link libjpeg.

#include <jpeglib.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "image/frame.hpp"

namespace cinlume::test {

// Where the package is installed (set by the build: under Wine the host's files are on drive Z:).
inline const std::filesystem::path OPENCV_DOC = CINLUME_OPENCV_DOC_DIR;
inline const std::filesystem::path PHOTOS = OPENCV_DOC / "examples" / "data";
// The package's HTML pages, whose pictures include a frontal portrait, face_swapped.jpg.
inline const std::filesystem::path DOC_PICTURES = OPENCV_DOC / "opencv4" / "html";

// A baseline JPEG file decoded to packed RGB; an empty frame when the file cannot be opened.
inline Frame read_jpeg(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return {};
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Frame frame = Frame::new_frame(info.output_width, info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = frame.data.data() + std::size_t{info.output_scanline} * frame.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return frame;
}

}  // namespace cinlume::test
