#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/kernel_variant.hpp"

namespace cinlume {

// The eye-warp kernels, slowest first.
inline constexpr std::array<KernelVariant, 3> WARP_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Scalar, KernelVariant::Avx2};

// One eye warp, ready to run: the ellipse (canvas pixels), the displacement at its centre
// (already limited) and the pixel rectangle it covers, clipped to the canvas, at least 2x2.
struct EyeWarp {
    float center_x = 0.0f;
    float center_y = 0.0f;
    float radius_x = 0.0f;
    float radius_y = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    PixelRect rect;

    std::uint32_t patch_width() const { return rect.width; }
    std::uint32_t patch_height() const { return rect.height; }
};

// Copies the warp's rectangle out of the canvas into `patch`: patch_width() pixels per row,
// patch_height() rows, packed RGB, no padding. `patch` must hold patch_width()*patch_height()*3
// bytes.
void copy_eye_patch(const Frame& canvas, const EyeWarp& warp, std::uint8_t* patch);

// Size of a scratch patch for every kernel: the pixels plus one byte, so that a kernel may read
// any patch pixel as four bytes (the fourth is never used).
std::size_t eye_patch_bytes(const EyeWarp& warp);

// Reference per-pixel warp of canvas rows [y_begin, y_end) (inside the rectangle): every pixel
// strictly inside the ellipse takes the bilinear sample of `patch` at its position minus w times
// the displacement, blended with its own colour by the raised-cosine weight w. Pixels on or outside
// the rim are not touched.
void warp_eye_rows_reference(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                             std::uint32_t y_begin, std::uint32_t y_end);

// Same bytes as warp_eye_rows_reference, restructured for speed: weights of a chunk of columns
// first, then the samples and blends; rounding without a library call. No allocation.
void warp_eye_rows_scalar(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                          std::uint32_t y_begin, std::uint32_t y_end);

// Same bytes as warp_eye_rows_reference, eight pixels of a row at a time in 256-bit registers
// (warp_cos_avx2 for the cosines). `patch` must hold
// eye_patch_bytes(warp) bytes. Only where the CPU runs AVX2; on non-x86 builds it is
// warp_eye_rows_scalar. No allocation.
void warp_eye_rows_avx2(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                        std::uint32_t y_begin, std::uint32_t y_end);

// Any warp kernel: canvas rows [y_begin, y_end) of `warp` from `patch`.
using WarpKernel = void (*)(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                            std::uint32_t y_begin, std::uint32_t y_end);

// The kernel of a variant (Sse2 has none of its own and takes the scalar one).
WarpKernel warp_kernel(KernelVariant variant);

}  // namespace cinlume
