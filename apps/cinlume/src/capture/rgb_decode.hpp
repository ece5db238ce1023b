#pragma once

#include <cstdint>
#include <span>

#include "capture/capture_layer.hpp"
#include "cinlume/error.hpp"
#include "image/frame.hpp"

// Decoding of raw camera frames to packed RGB, shared by every capture backend. Pure functions:
// no device, no clock.
namespace cinlume {

// Decodes a raw frame to packed 8-bit RGB (rows top first, R G B per pixel) of the frame's own
// size. YUYV and NV12 use the integer BT.601 video-range formula; grey is replicated; RGB copied;
// BGR swapped; MJPEG as decode_mjpeg_into. Fails for a YUYV frame of odd width, for a stride
// shorter than a row and for a buffer shorter than the size needs (nothing is read past the
// buffer).
Result<ByteBuffer> decode_to_rgb(const RawFrame& raw);

// Decodes an MJPEG frame (one baseline or progressive JPEG image: YCbCr at any subsampling, or
// grey; Huffman tables may be left out, as webcams do) with libjpeg-turbo into `rgb`, which holds
// raw.width * raw.height * 3 bytes. Fails, with `rgb` partly written, when the image is not
// exactly raw.width x raw.height, when the data is not a JPEG image the library can decode, and
// when the entropy-coded data is damaged or cut short (the library would fill in grey).
Result<void> decode_mjpeg_into(const RawFrame& raw, std::span<std::uint8_t> rgb);

// The BT.601 video-range formula split at its sums: the chroma part of each channel (with the
// rounding 128) is shared by the pixels of one U V sample, the luma part is per pixel. Integer
// sums are exact, so the split gives the same values as the formula written out.
struct ChromaTerms {
    int r;  // 409*(V-128) + 128
    int g;  // -100*(U-128) - 208*(V-128) + 128
    int b;  // 516*(U-128) + 128
};

inline ChromaTerms chroma_terms(int u, int v) {
    const int d = u - 128;
    const int e = v - 128;
    return {409 * e + 128, -100 * d - 208 * e + 128, 516 * d + 128};
}

// Writes R, G, B of luma y with the given chroma terms: (298*(Y-16) + term) >> 8 (arithmetic
// shift), clamped to 0..255.
inline void yuv_pixel(int y, ChromaTerms t, std::uint8_t* out) {
    const int l = 298 * (y - 16);
    const auto clamp8 = [](int x) {
        return static_cast<std::uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
    };
    out[0] = clamp8((l + t.r) >> 8);
    out[1] = clamp8((l + t.g) >> 8);
    out[2] = clamp8((l + t.b) >> 8);
}

// One BT.601 video-range pixel from 8-bit Y, U, V, written out as the formula reads:
// R = (298(Y-16) + 409(V-128) + 128) >> 8, G = (298(Y-16) - 100(U-128) - 208(V-128) + 128) >> 8,
// B = (298(Y-16) + 516(U-128) + 128) >> 8, each clamped to 0..255. The reference for the kernels.
inline Rgb yuv_to_rgb(int y, int u, int v) {
    const int c = y - 16;
    const int d = u - 128;
    const int e = v - 128;
    const auto clamp8 = [](int x) {
        return static_cast<std::uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
    };
    return {clamp8((298 * c + 409 * e + 128) >> 8),
            clamp8((298 * c - 100 * d - 208 * e + 128) >> 8),
            clamp8((298 * c + 516 * d + 128) >> 8)};
}

// Scalar row kernels behind decode_to_rgb: write rows [y_begin, y_end) of `rgb`, which holds
// raw.width * raw.height * 3 bytes. The caller has checked format, stride and buffer length.
void decode_yuyv_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                      std::uint32_t y_end);
void decode_nv12_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                      std::uint32_t y_end);
void decode_packed_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                        std::uint32_t y_end);

}  // namespace cinlume
