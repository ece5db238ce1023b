#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/frame.hpp"
#include "image/row_runner.hpp"
#include "gaze/iris_tracker.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// One eye warp, ready to run: the ellipse (canvas pixels), the displacement at its centre
// (already limited) and the inclusive pixel rectangle, clipped to the canvas, with x1 > x0 and
// y1 > y0.
struct EyeWarp {
    float center_x = 0.0f;
    float center_y = 0.0f;
    float radius_x = 0.0f;
    float radius_y = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    std::uint32_t x0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t y1 = 0;

    std::uint32_t patch_width() const { return x1 - x0 + 1u; }
    std::uint32_t patch_height() const { return y1 - y0 + 1u; }
};

// Copies the warp's rectangle out of the canvas into `patch`: patch_width() pixels per row,
// patch_height() rows, packed RGB, no padding. `patch` must hold patch_width()*patch_height()*3
// bytes.
void copy_eye_patch(const Frame& canvas, const EyeWarp& warp, std::uint8_t* patch);

// Size of a scratch patch for every kernel: the pixels plus one byte, so that a kernel may read
// any patch pixel as four bytes (the fourth is never used).
std::size_t eye_patch_bytes(const EyeWarp& warp);

// Reference per-pixel warp of canvas rows [y_begin, y_end) (inside y0..y1): every pixel strictly
// inside the ellipse takes the bilinear sample of `patch` at its position minus w times the
// displacement, blended with its own colour by the raised-cosine weight w. Pixels on or outside
// the rim are not touched.
void warp_eye_rows(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                   std::uint32_t y_begin, std::uint32_t y_end);

// Same bytes as warp_eye_rows, restructured for speed: weights of a chunk of columns first, then
// the samples and blends; rounding without a library call. No allocation. Used by
// GazeWarper::warp_eye.
void warp_eye_rows_fast(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                        std::uint32_t y_begin, std::uint32_t y_end);

// Whether this CPU (and OS) runs AVX2 code; false on non-x86 builds.
bool warp_avx2_supported();

// Same bytes as warp_eye_rows, eight pixels of a row at a time in 256-bit registers (the
// cosine stays the C library's, one call per pixel inside the ellipse). `patch` must hold
// eye_patch_bytes(warp) bytes. Only call it when warp_avx2_supported(); on non-x86 builds it is
// warp_eye_rows_fast. GazeWarper::warp_eye uses it whenever the CPU supports it. No allocation.
void warp_eye_rows_avx2(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                        std::uint32_t y_begin, std::uint32_t y_end);

// Teleprompter eye contact: moves each eye's contents up and toward the face's middle, faded in
// and out by a smoothed applied strength.
class GazeWarper {
  public:
    explicit GazeWarper(float strength) : strength(strength) {}

    // The per-frame gaze step on the canvas with the canvas detection.
    void correct(Frame& canvas, const FaceDetection& face);
    // The same, with each eye's rows carried out by `rows` (possibly in bands on two threads:
    // a warped pixel reads only the eye's patch and writes only itself).
    void correct(Frame& canvas, const FaceDetection& face, const RowRunner& rows);

    // Warps one eye region in place with the current applied strength.
    void warp_eye(Frame& canvas, const EyeRegion& region, bool is_left) const;
    void warp_eye(Frame& canvas, const EyeRegion& region, bool is_left,
                  const RowRunner& rows) const;

    // The warp of one region with the current applied strength on a canvas_width x
    // canvas_height canvas, or nothing when the region is too small or clips to one row or
    // column.
    std::optional<EyeWarp> plan_eye_warp(const EyeRegion& region, bool is_left,
                                         std::uint32_t canvas_width,
                                         std::uint32_t canvas_height) const;

    float strength;
    float vertical_gain = 0.32f;
    float horizontal_gain = 0.04f;
    float pitch_offset = 12.0f;
    float applied_strength = 0.0f;
};

}  // namespace cinlume
