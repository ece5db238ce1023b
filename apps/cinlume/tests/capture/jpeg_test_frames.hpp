#pragma once

// JPEG frames as a webcam's MJPEG stream carries them, made with libjpeg-turbo's encoder, and
// the pictures they are made from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace cinlume::test {

using JpegBytes = std::vector<std::uint8_t>;

// Chroma subsampling of an encoded frame; Grey has one component.
enum class JpegSampling { S420, S422, S444, Grey };

// A w x h picture (R G B per pixel, or one byte per pixel for grey) with smooth gradients, as a
// camera sees a scene, and a saturated red block in the middle so channel order shows. Width and
// height at least 16.
inline JpegBytes test_picture(std::uint32_t w, std::uint32_t h, bool grey) {
    const std::uint32_t channels = grey ? 1 : 3;
    JpegBytes out(std::size_t{w} * h * channels);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool block = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
            std::uint8_t px[3] = {static_cast<std::uint8_t>(40 + 160 * x / w),
                                  static_cast<std::uint8_t>(60 + 120 * y / h),
                                  static_cast<std::uint8_t>(200 - 100 * (x + y) / (w + h))};
            if (block) {
                px[0] = 230;
                px[1] = 20;
                px[2] = 30;
            }
            for (std::uint32_t c = 0; c < channels; ++c)
                out[(std::size_t{y} * w + x) * channels + c] = px[c];
        }
    }
    return out;
}

// Encodes `pixels` (as test_picture makes them) at libjpeg's `quality` (1..100).
inline JpegBytes encode_test_jpeg(std::uint32_t w, std::uint32_t h, const JpegBytes& pixels,
                                  int quality, JpegSampling sampling) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);  // the default error_exit ends the test program
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = w;
    cinfo.image_height = h;
    const bool grey = sampling == JpegSampling::Grey;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (!grey) {
        cinfo.comp_info[0].h_samp_factor = sampling == JpegSampling::S444 ? 1 : 2;
        cinfo.comp_info[0].v_samp_factor = sampling == JpegSampling::S420 ? 2 : 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row_bytes = std::size_t{w} * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) + cinfo.next_scanline * row_bytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    JpegBytes bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

// The same frame without its Huffman table segments (DHT), as most webcams send MJPEG: the
// decoder must use the standard tables, which are the ones the encoder used.
inline JpegBytes without_huffman_tables(const JpegBytes& jpeg) {
    JpegBytes out(jpeg.begin(), jpeg.begin() + 2);  // SOI
    std::size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        const std::uint8_t marker = jpeg[i + 1];
        if (marker == 0xDA)  // start of scan: the rest is entropy-coded data and EOI
            break;
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (marker != 0xC4)
            out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + length);
        i += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + i, jpeg.end());
    return out;
}

// Offset of the first byte of entropy-coded data (after the SOS segment).
inline std::size_t scan_data_offset(const JpegBytes& jpeg) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
        if (jpeg[i + 1] == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    throw std::runtime_error("no scan in the JPEG data");
}

}  // namespace cinlume::test
