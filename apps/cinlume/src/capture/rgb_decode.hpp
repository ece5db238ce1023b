#pragma once

#include <cstdint>

#include "capture/capture_layer.hpp"
#include "capture/frame.hpp"
#include "cinlume/error.hpp"

// Decoding of raw camera frames to packed RGB, shared by every capture backend. Pure functions:
// no device, no clock.
namespace cinlume {

// Decodes a raw frame to packed 8-bit RGB (rows top first, R G B per pixel) of the frame's own
// size. YUYV and NV12 use the integer BT.601 video-range formula; grey is replicated; RGB copied;
// BGR swapped. Fails for MJPEG, for a YUYV frame of odd width, for a stride shorter than a row and
// for a buffer shorter than the size needs (nothing is read past the buffer).
Result<ByteBuffer> decode_to_rgb(const RawFrame& raw);

// One BT.601 video-range pixel from 8-bit Y, U, V: each channel is formed in int with an
// arithmetic shift, then clamped to 0..255.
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
