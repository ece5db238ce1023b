#include "gaze/gaze_warp.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "capture/pixel_math.hpp"

namespace cinlume {

namespace {

constexpr float PI = 3.1415927f;

// Below these radii an eye is too small to warp.
constexpr float MIN_WARP_RADIUS = 2.0f;

// Strengths at or below this skip the step; applied strengths at or below it skip the warp.
constexpr float STRENGTH_EPSILON = 0.01f;

// Share of the distance to the target strength covered per gaze step.
constexpr float STRENGTH_SMOOTHING = 0.25f;

// v limited to lo..hi; NaN gives lo, so a sample position always lands in the patch.
float limit(float v, float lo, float hi) {
    return v > hi ? hi : (v >= lo ? v : lo);
}

// A displacement limited to -max..max. A NaN (inf * 0 from extreme tuning) means no movement.
float limit_displacement(float v, float max) {
    if (std::isnan(v))
        return 0.0f;
    return limit(v, -max, max);
}

}  // namespace

void copy_eye_patch(const Frame& canvas, const EyeWarp& warp, std::uint8_t* patch) {
    const std::size_t row_bytes = static_cast<std::size_t>(warp.patch_width()) * 3u;
    for (std::uint32_t y = warp.y0; y <= warp.y1; ++y) {
        std::memcpy(patch, canvas.data.data() + canvas.pixel_index(warp.x0, y), row_bytes);
        patch += row_bytes;
    }
}

void warp_eye_rows(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                   std::uint32_t y_begin, std::uint32_t y_end) {
    const std::uint32_t last_col = warp.x1 - warp.x0;
    const std::uint32_t last_row = warp.y1 - warp.y0;
    const float max_sx = static_cast<float>(last_col);
    const float max_sy = static_cast<float>(last_row);
    const float x0f = static_cast<float>(warp.x0);
    const float y0f = static_cast<float>(warp.y0);
    const std::size_t stride = static_cast<std::size_t>(warp.patch_width()) * 3u;

    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float yf = static_cast<float>(y);
        const float ny = (yf - warp.center_y) / warp.radius_y;
        for (std::uint32_t x = warp.x0; x <= warp.x1; ++x) {
            const float xf = static_cast<float>(x);
            const float nx = (xf - warp.center_x) / warp.radius_x;
            const float e = nx * nx + ny * ny;
            if (!(e < 1.0f))
                continue;  // the rim and beyond stay as they are

            // Raised cosine: 1 at the centre, 0 at the rim.
            const float w = (std::cos(std::sqrt(e) * PI) + 1.0f) * 0.5f;

            // Sample position in the patch, limited to it.
            const float sx = limit((xf - w * warp.dx) - x0f, 0.0f, max_sx);
            const float sy = limit((yf - w * warp.dy) - y0f, 0.0f, max_sy);
            const float fl_x = std::floor(sx);
            const float fl_y = std::floor(sy);
            const std::uint32_t ix0 = sat32(fl_x);
            const std::uint32_t iy0 = sat32(fl_y);
            const std::uint32_t ix1 = std::min(ix0 + 1u, last_col);
            const std::uint32_t iy1 = std::min(iy0 + 1u, last_row);
            const float fx = sx - fl_x;
            const float fy = sy - fl_y;

            const std::uint8_t* p00 = patch + iy0 * stride + ix0 * 3u;
            const std::uint8_t* p10 = patch + iy0 * stride + ix1 * 3u;
            const std::uint8_t* p01 = patch + iy1 * stride + ix0 * 3u;
            const std::uint8_t* p11 = patch + iy1 * stride + ix1 * 3u;
            const Rgb old = canvas.get_pixel(x, y);
            Rgb out;
            for (int c = 0; c < 3; ++c) {
                const float v =
                    (static_cast<float>(p00[c]) * (1.0f - fx) + static_cast<float>(p10[c]) * fx) *
                        (1.0f - fy) +
                    (static_cast<float>(p01[c]) * (1.0f - fx) + static_cast<float>(p11[c]) * fx) *
                        fy;
                const float o = static_cast<float>(old[c]);
                out[c] = round_sat8(o * (1.0f - w) + v * w);
            }
            canvas.set_pixel(x, y, out);
        }
    }
}

namespace {

// round_sat8 for a blend of two bytes by weights that sum to 1, so v lies in [0, 255 + tiny]:
// truncation plus a half test equals rounding halves away from zero for every float in
// [-2, 300], without the library call.
inline std::uint8_t round_blend(float v) {
    const int t = static_cast<int>(v);
    const int r = t + ((v - static_cast<float>(t)) >= 0.5f);
    return static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

void warp_eye_rows_fast(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                        std::uint32_t y_begin, std::uint32_t y_end) {
    const std::uint32_t last_col = warp.x1 - warp.x0;
    const std::uint32_t last_row = warp.y1 - warp.y0;
    const float max_sx = static_cast<float>(last_col);
    const float max_sy = static_cast<float>(last_row);
    const float x0f = static_cast<float>(warp.x0);
    const float y0f = static_cast<float>(warp.y0);
    const float cx = warp.center_x;
    const float rx = warp.radius_x;
    const float dx = warp.dx;
    const float dy = warp.dy;
    const std::size_t stride = static_cast<std::size_t>(warp.patch_width()) * 3u;
    const std::uint8_t* __restrict src = patch;

    // Each row is done in chunks of columns, in two passes: first the weights of the pixels
    // inside the ellipse (the cosine calls are independent of each other and overlap), then the
    // samples and blends. One pixel's chain of cosine, sample position, reads and rounding is
    // too long to overlap with the next one's when they are interleaved.
    constexpr std::uint32_t CHUNK = 64;
    float weights[CHUNK];
    std::uint32_t cols[CHUNK];

    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float yf = static_cast<float>(y);
        const float ny = (yf - warp.center_y) / warp.radius_y;
        const float ny2 = ny * ny;
        std::uint8_t* __restrict row = canvas.data.data() + canvas.pixel_index(warp.x0, y);
        for (std::uint32_t c0 = 0; c0 <= last_col; c0 += CHUNK) {
            const std::uint32_t c1 = std::min(last_col - c0, CHUNK - 1u) + c0;  // inclusive
            std::uint32_t n = 0;
            for (std::uint32_t col = c0; col <= c1; ++col) {
                const float nx = (static_cast<float>(warp.x0 + col) - cx) / rx;
                const float e = nx * nx + ny2;
                if (!(e < 1.0f))
                    continue;
                weights[n] = (std::cos(std::sqrt(e) * PI) + 1.0f) * 0.5f;
                cols[n] = col;
                ++n;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t col = cols[i];
                const float w = weights[i];
                const float xf = static_cast<float>(warp.x0 + col);
                const float sx = limit((xf - w * dx) - x0f, 0.0f, max_sx);
                const float sy = limit((yf - w * dy) - y0f, 0.0f, max_sy);
                // sx and sy are in [0, patch size), so truncation is the floor.
                const std::uint32_t ix0 = static_cast<std::uint32_t>(sx);
                const std::uint32_t iy0 = static_cast<std::uint32_t>(sy);
                const float fx = sx - static_cast<float>(ix0);
                const float fy = sy - static_cast<float>(iy0);
                const std::uint32_t ix1 = ix0 < last_col ? ix0 + 1u : last_col;
                const std::uint32_t iy1 = iy0 < last_row ? iy0 + 1u : last_row;

                const std::uint8_t* __restrict p00 = src + iy0 * stride + ix0 * 3u;
                const std::uint8_t* __restrict p10 = src + iy0 * stride + ix1 * 3u;
                const std::uint8_t* __restrict p01 = src + iy1 * stride + ix0 * 3u;
                const std::uint8_t* __restrict p11 = src + iy1 * stride + ix1 * 3u;
                std::uint8_t* __restrict out = row + col * 3u;
                const float gx = 1.0f - fx;
                const float gy = 1.0f - fy;
                const float keep = 1.0f - w;
                for (int c = 0; c < 3; ++c) {
                    const float v =
                        (static_cast<float>(p00[c]) * gx + static_cast<float>(p10[c]) * fx) * gy +
                        (static_cast<float>(p01[c]) * gx + static_cast<float>(p11[c]) * fx) * fy;
                    out[c] = round_blend(static_cast<float>(out[c]) * keep + v * w);
                }
            }
        }
    }
}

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
    const float p = std::clamp(pitch_offset, -15.0f, 5.0f);
    const float t = std::fabs(p) / 15.0f;
    const float smooth = 3.0f * t * t - 2.0f * t * t * t;

    EyeWarp warp;
    warp.center_x = region.center_x;
    warp.center_y = region.center_y;
    warp.radius_x = rx;
    warp.radius_y = ry;
    // Up (negative y) by a share of the vertical radius; toward the face's middle in x.
    warp.dy = limit_displacement(-ry * vertical_gain * smooth * applied_strength, 0.35f * ry);
    const float s = is_left ? 1.0f : -1.0f;
    warp.dx = limit_displacement(s * rx * horizontal_gain * applied_strength, 0.15f * rx);

    const PixelBounds b = clipped_ellipse_bounds(region.center_x, region.center_y, rx, ry,
                                                 canvas_width, canvas_height);
    if (b.x_hi <= b.x_lo || b.y_hi <= b.y_lo)
        return std::nullopt;
    warp.x0 = b.x_lo;
    warp.x1 = b.x_hi;
    warp.y0 = b.y_lo;
    warp.y1 = b.y_hi;
    return warp;
}

void GazeWarper::warp_eye(Frame& canvas, const EyeRegion& region, bool is_left) const {
    const std::optional<EyeWarp> warp = plan_eye_warp(region, is_left, canvas.width, canvas.height);
    if (!warp)
        return;
    // Every sample comes from this copy, so pixels already written never feed later ones.
    std::vector<std::uint8_t> patch(static_cast<std::size_t>(warp->patch_width()) *
                                    warp->patch_height() * 3u);
    copy_eye_patch(canvas, *warp, patch.data());
    warp_eye_rows_fast(canvas, patch.data(), *warp, warp->y0, warp->y1 + 1u);
}

void GazeWarper::correct(Frame& canvas, const FaceDetection& face) {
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
    if (!(strength > STRENGTH_EPSILON))
        return;
    const float target_strength = std::min(strength, std::numeric_limits<float>::max());

    const float target = regions[0].iris_found && regions[1].iris_found ? target_strength : 0.0f;
    applied_strength = (target - applied_strength) * STRENGTH_SMOOTHING + applied_strength;
    if (!(applied_strength > STRENGTH_EPSILON))
        return;

    warp_eye(canvas, regions[0], true);
    warp_eye(canvas, regions[1], false);
}

}  // namespace cinlume
