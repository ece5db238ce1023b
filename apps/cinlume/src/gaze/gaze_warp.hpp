#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "gaze/iris_tracker.hpp"
#include "gaze/warp_kernels.hpp"
#include "image/frame.hpp"
#include "image/row_runner.hpp"

namespace cinlume {

// The correction strength the studio runs with unless told otherwise.
inline constexpr float DEFAULT_GAZE_STRENGTH = 0.85f;

// Teleprompter eye contact: moves each eye's contents up and toward the face's middle, faded in
// and out by a smoothed applied strength.
class GazeWarper {
  public:
    // `applied_strength` is where the fade starts (0: fully faded out, as a session starts).
    explicit GazeWarper(float strength, KernelVariant variant = fastest_variant(WARP_VARIANTS),
                        float applied_strength = 0.0f)
        : strength_(strength),
          applied_strength_(applied_strength),
          variant_(variant),
          kernel_(warp_kernel(variant)) {}

    // The per-frame gaze step on the canvas with the canvas detection, each eye's rows carried
    // out by `rows` (possibly in bands on two threads: a warped pixel reads only the eye's patch
    // and writes only itself).
    void correct(Frame& canvas, const FaceDetection& face, const RowRunner& rows = run_rows_here);

    // A frame whose eye points are not to be trusted: nothing is warped, and the applied
    // strength fades toward 0 as it does while no iris is found.
    void fade_out();

    // Warps one eye region in place with the current applied strength.
    void warp_eye(Frame& canvas, const EyeRegion& region, bool is_left,
                  const RowRunner& rows = run_rows_here) const;

    // The warp of one region with the current applied strength on a canvas_width x
    // canvas_height canvas, or nothing when the region is too small or clips to one row or
    // column.
    std::optional<EyeWarp> plan_eye_warp(const EyeRegion& region, bool is_left,
                                         std::uint32_t canvas_width,
                                         std::uint32_t canvas_height) const;

    float strength() const { return strength_; }
    // A new target strength: the applied strength fades toward it from where it is.
    void set_strength(float strength) { strength_ = strength; }
    // The faded strength the last step warped with.
    float applied_strength() const { return applied_strength_; }
    KernelVariant variant() const { return variant_; }

  private:
    float strength_;
    // Displacement at the eye centre, as shares of the eye's radii: up by the vertical gain
    // (weighted by the pitch offset's smoothstep), inward by the horizontal gain. The pitch
    // offset is the assumed camera-above-screen angle in degrees.
    float vertical_gain_ = 0.32f;
    float horizontal_gain_ = 0.04f;
    float pitch_offset_ = 12.0f;
    float applied_strength_;
    KernelVariant variant_;
    WarpKernel kernel_;
};

}  // namespace cinlume
