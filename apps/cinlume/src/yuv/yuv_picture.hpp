#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/frame.hpp"

namespace cinlume {

// How the two chroma planes are sampled against the luma plane; Mono has none.
enum class ChromaLayout { C420, C422, C444, Mono };

// Quantisation of the samples: Limited puts black at 16 and white at 235 (chroma 16..240),
// Full uses 0..255.
enum class YuvRange { Limited, Full };

// Plane sizes of a w x h picture in a layout: chroma planes round up (a 5-pixel-wide 4:2:0
// picture has 3 chroma columns).
struct PlaneSizes {
    std::uint32_t luma_width = 0;
    std::uint32_t luma_height = 0;
    std::uint32_t chroma_width = 0;
    std::uint32_t chroma_height = 0;

    std::size_t luma_bytes() const { return std::size_t{luma_width} * luma_height; }
    std::size_t chroma_bytes() const { return std::size_t{chroma_width} * chroma_height; }
    // Y, then Cb, then Cr, no padding: one frame of a YUV4MPEG2 stream.
    std::size_t total_bytes() const { return luma_bytes() + 2 * chroma_bytes(); }
};
PlaneSizes plane_sizes(std::uint32_t width, std::uint32_t height, ChromaLayout layout);

// A picture's planes where they lie in memory (Y, Cb, Cr; Mono: Y only), each with its row
// stride in bytes: the planes of a buffer that pads its rows.
struct PlanesIn {
    const std::uint8_t* data[3] = {};
    int stride[3] = {};
};
struct PlanesOut {
    std::uint8_t* data[3] = {};
    int stride[3] = {};
};

// All conversions use the BT.601 matrix (the one ffmpeg's scaler assumes for unlabelled video of
// any size), in the given range. libyuv does the per-pixel work; its SIMD rows give the same
// bytes as its C rows (checked by the tests), so results do not depend on the processor.

// Planes (Y, Cb, Cr back to back as plane_sizes says; Mono: Y only) of a width x height picture
// to packed RGB in `frame`, which must have that size. `planes` holds at least total_bytes().
void yuv_to_rgb(std::span<const std::uint8_t> planes, ChromaLayout layout, YuvRange range,
                Frame& frame);
// The same from planes with strides of their own (same bytes).
void yuv_to_rgb(const PlanesIn& planes, ChromaLayout layout, YuvRange range, Frame& frame);

// `frame` to planes in `planes` (total_bytes() of the frame's size in `layout`), Limited range.
// 4:2:0 chroma is the mean of each 2x2 block (centred siting, "420jpeg"). Only C420 and C444.
// `scratch` is working memory, grown as needed and reused between calls.
void rgb_to_yuv(const Frame& frame, ChromaLayout layout, std::span<std::uint8_t> planes,
                ByteBuffer& scratch);
// The same into planes with strides of their own (same bytes).
void rgb_to_yuv(const Frame& frame, ChromaLayout layout, const PlanesOut& planes,
                ByteBuffer& scratch);

// `frame` as packed YUYV 4:2:2 (Y0 Cb Y1 Cr), BT.601 Limited, ceil(width / 2) * 4 bytes per row
// (an odd width ends in a half-used pair). `scratch` as above.
void rgb_to_yuyv(const Frame& frame, std::span<std::uint8_t> yuyv, ByteBuffer& scratch);
// The same with rows `stride` bytes apart.
void rgb_to_yuyv(const Frame& frame, std::uint8_t* yuyv, int stride, ByteBuffer& scratch);

// Planar 4:2:0 (I420) of `frame`, as rgb_to_yuv with C420.
inline void rgb_to_i420(const Frame& frame, std::span<std::uint8_t> planes, ByteBuffer& scratch) {
    rgb_to_yuv(frame, ChromaLayout::C420, planes, scratch);
}

// Switches libyuv's processor-specific rows off (true) or back on (false), for the tests that
// prove both give the same bytes.
void use_plain_yuv_rows(bool plain);

}  // namespace cinlume
