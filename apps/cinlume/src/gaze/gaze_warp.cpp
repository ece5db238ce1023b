#include "gaze/gaze_warp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace cinlume {

namespace {

// Below these radii an eye is too small to warp.
constexpr float MIN_WARP_RADIUS = 2.0f;

// Strengths at or below this skip the step; applied strengths at or below it skip the warp.
constexpr float STRENGTH_EPSILON = 0.01f;

// Share of the distance to the target strength covered per gaze step.
constexpr float STRENGTH_SMOOTHING = 0.25f;

// A displacement limited to -max..max. A NaN (inf * 0 from extreme tuning) means no movement.
float limit_displacement(float v, float max) {
    if (std::isnan(v))
        return 0.0f;
    return v > max ? max : (v >= -max ? v : -max);
}

}  // namespace

std::optional<EyeWarp> GazeWarper::plan_eye_warp(const EyeRegion& region, bool is_left,
                                                 std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height) const {
    const float rx = region.radius_x;
    const float ry = region.radius_y;
    if (rx < MIN_WARP_RADIUS || ry < MIN_WARP_RADIUS)
        return std::nullopt;
    if (canvas_width == 0 || canvas_height == 0)
        return std::nullopt;

    // Vertical weight: smoothstep of the pitch offset's size, the offset limited to -15..5.
    // Evaluated left to right (3 t t - 2 t t t): with the offset 12 it is 0.25925925.
    const float p = std::clamp(pitch_offset_, -15.0f, 5.0f);
    const float t = std::fabs(p) / 15.0f;
    const float smooth = 3.0f * t * t - 2.0f * t * t * t;

    EyeWarp warp;
    warp.center_x = region.center_x;
    warp.center_y = region.center_y;
    warp.radius_x = rx;
    warp.radius_y = ry;
    // Up (negative y) by a share of the vertical radius; toward the face's middle in x. The
    // limits keep it a gentle shift: with the raised-cosine weight, a displacement beyond 2/pi
    // (0.64) of the radius would fold the eye over itself; 0.35 and 0.15 stay well inside.
    warp.dy = limit_displacement(-ry * vertical_gain_ * smooth * applied_strength_, 0.35f * ry);
    const float s = is_left ? 1.0f : -1.0f;
    warp.dx = limit_displacement(s * rx * horizontal_gain_ * applied_strength_, 0.15f * rx);

    const PixelRect b =
        clipped_ellipse_rect(region.center_x, region.center_y, rx, ry, canvas_width, canvas_height);
    if (b.width < 2 || b.height < 2)
        return std::nullopt;
    warp.rect = b;
    return warp;
}

void GazeWarper::warp_eye(Frame& canvas, const EyeRegion& region, bool is_left,
                          const RowRunner& rows) const {
    const std::optional<EyeWarp> warp = plan_eye_warp(region, is_left, canvas.width, canvas.height);
    if (!warp)
        return;
    // Every sample comes from this copy, so pixels already written never feed later ones.
    // No zeroing: copy_eye_patch writes every pixel byte, and the pad byte is set here.
    const std::size_t patch_bytes = eye_patch_bytes(*warp);
    const std::unique_ptr<std::uint8_t[]> patch =
        std::make_unique_for_overwrite<std::uint8_t[]>(patch_bytes);
    copy_eye_patch(canvas, *warp, patch.get());
    patch[patch_bytes - 1] = 0;
    const std::uint8_t* samples = patch.get();
    const WarpKernel kernel = kernel_;
    rows(warp->rect.y, warp->rect.y + warp->rect.height,
         [&](std::uint32_t begin, std::uint32_t end, unsigned) {
             kernel(canvas, samples, *warp, begin, end);
         });
}

void GazeWarper::fade_out() {
    if (!(strength_ > STRENGTH_EPSILON))
        return;
    applied_strength_ = (0.0f - applied_strength_) * STRENGTH_SMOOTHING + applied_strength_;
}

void GazeWarper::correct(Frame& canvas, const FaceDetection& face, const RowRunner& rows) {
    std::array<EyeRegion, 2> regions = IrisTracker::eye_regions(face, canvas.width, canvas.height);
    for (EyeRegion& r : regions) {
        const IrisEstimate iris =
            IrisTracker::track(canvas, r.center_x, r.center_y, r.radius_x, r.radius_y);
        r.iris_x = iris.x;
        r.iris_y = iris.y;
        r.iris_found = iris.found;
    }

    // A NaN strength is not above the threshold, so it skips the step like 0 does. +inf asks for
    // the strongest correction; the displacement limits already hold every strength above
    // about 4.3, so it counts as the largest finite strength, which keeps the moving average
    // finite ((inf - inf) * 0.25 would make it NaN and black out the eyes).
    if (!(strength_ > STRENGTH_EPSILON))
        return;
    const float target_strength = std::min(strength_, std::numeric_limits<float>::max());

    const float target = regions[0].iris_found && regions[1].iris_found ? target_strength : 0.0f;
    applied_strength_ = (target - applied_strength_) * STRENGTH_SMOOTHING + applied_strength_;
    if (!(applied_strength_ > STRENGTH_EPSILON))
        return;

    warp_eye(canvas, regions[0], true, rows);
    warp_eye(canvas, regions[1], false, rows);
}

}  // namespace cinlume
