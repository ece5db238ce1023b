#include "image/geometry.hpp"

#include <algorithm>

#include "image/pixel_math.hpp"

namespace cinlume {

PixelRect NormRect::to_pixel_rect(std::uint32_t frame_width, std::uint32_t frame_height) const {
    const float fw = static_cast<float>(frame_width);
    const float fh = static_cast<float>(frame_height);
    PixelRect r;
    r.x = sat32(std::max(x * fw, 0.0f));
    r.y = sat32(std::max(y * fh, 0.0f));
    // Room left to the right and below; a corner past the frame (never produced by the detector)
    // leaves none instead of wrapping around.
    const std::uint32_t room_x = frame_width > r.x ? frame_width - r.x : 0u;
    const std::uint32_t room_y = frame_height > r.y ? frame_height - r.y : 0u;
    r.width = sat32(std::min(width * fw, static_cast<float>(room_x)));
    r.height = sat32(std::min(height * fh, static_cast<float>(room_y)));
    return r;
}

FaceDetection FaceDetection::from_box(const NormRect& box) {
    const float cx = box.x + 0.5f * box.width;
    const float cy = box.y + 0.5f * box.height;
    FaceDetection d;
    d.bbox = box;
    d.left_eye = {cx - 0.18f * box.width, cy - 0.15f * box.height};
    d.right_eye = {cx + 0.18f * box.width, cy - 0.15f * box.height};
    return d;
}

PixelRect clipped_ellipse_rect(float center_x, float center_y, float radius_x, float radius_y,
                               std::uint32_t width, std::uint32_t height) {
    // W - 1 and H - 1 are formed as integers, then converted. std::max / std::min pass a NaN
    // first argument through, and sat32 turns it into 0.
    const float last_x = static_cast<float>(width - 1u);
    const float last_y = static_cast<float>(height - 1u);
    const std::uint32_t x_lo = sat32(std::max(center_x - radius_x, 0.0f));
    const std::uint32_t y_lo = sat32(std::max(center_y - radius_y, 0.0f));
    // (float)(W - 1) rounds up for W > 2^24 + 1; keep the far bounds inside the frame anyway.
    const std::uint32_t x_hi = std::min(sat32(std::min(center_x + radius_x, last_x)), width - 1u);
    const std::uint32_t y_hi = std::min(sat32(std::min(center_y + radius_y, last_y)), height - 1u);
    if (x_lo > x_hi || y_lo > y_hi)
        return {x_lo, y_lo, 0, 0};
    return {x_lo, y_lo, x_hi - x_lo + 1u, y_hi - y_lo + 1u};
}

}  // namespace cinlume
