#include "gaze/iris_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "image/pixel_math.hpp"

namespace cinlume {

namespace {

// Semi-axes scale with the eye distance; the floors keep tiny faces searchable. A NaN product
// fails the comparison and takes the floor.
float radius_with_floor(float scaled, float floor) {
    return scaled > floor ? scaled : floor;
}

}  // namespace

std::array<EyeRegion, 2> IrisTracker::eye_regions(const FaceDetection& face,
                                                  std::uint32_t canvas_width,
                                                  std::uint32_t canvas_height) {
    const float w = static_cast<float>(canvas_width);
    const float h = static_cast<float>(canvas_height);
    const float left_x = face.left_eye.x * w;
    const float left_y = face.left_eye.y * h;
    const float right_x = face.right_eye.x * w;
    const float right_y = face.right_eye.y * h;

    const float ddx = right_x - left_x;
    const float ddy = right_y - left_y;
    const float distance = std::sqrt(ddx * ddx + ddy * ddy);
    const float radius_x = radius_with_floor(0.35f * distance, 12.0f);
    const float radius_y = radius_with_floor(0.25f * distance, 8.0f);

    std::array<EyeRegion, 2> regions;
    regions[0].center_x = left_x;
    regions[0].center_y = left_y;
    regions[1].center_x = right_x;
    regions[1].center_y = right_y;
    for (EyeRegion& r : regions) {
        r.radius_x = radius_x;
        r.radius_y = radius_y;
    }
    return regions;
}

IrisEstimate IrisTracker::track(const Frame& canvas, float center_x, float center_y, float radius_x,
                                float radius_y) {
    IrisEstimate best{center_x, center_y, false};
    if (canvas.width == 0 || canvas.height == 0)
        return best;
    const PixelRect b =
        clipped_ellipse_rect(center_x, center_y, radius_x, radius_y, canvas.width, canvas.height);
    if (b.empty())
        return best;

    // Visit order is rows top to bottom, columns left to right; a strict comparison keeps the
    // first pixel of the lowest luma. The rectangle lies inside the frame, so its ends fit u32.
    const std::uint32_t x_end = b.x + b.width;
    const std::uint32_t y_end = b.y + b.height;
    std::uint32_t darkest = 255;
    for (std::uint32_t y = b.y; y < y_end; ++y) {
        const float ny = (static_cast<float>(y) - center_y) / radius_y;
        for (std::uint32_t x = b.x; x < x_end; ++x) {
            const float nx = (static_cast<float>(x) - center_x) / radius_x;
            const float e = nx * nx + ny * ny;
            if (!(e <= 1.0f))
                continue;  // the rim is inside; NaN is outside
            const std::uint32_t luma = iris_luma(canvas.get_pixel(x, y));
            if (luma < darkest) {
                darkest = luma;
                best.x = static_cast<float>(x);
                best.y = static_cast<float>(y);
            }
        }
    }
    best.found = darkest < IRIS_LUMA_THRESHOLD;
    return best;
}

}  // namespace cinlume
