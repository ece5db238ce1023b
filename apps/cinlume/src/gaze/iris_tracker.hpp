#pragma once

#include <array>
#include <cstdint>

#include "image/frame.hpp"
#include "image/geometry.hpp"

namespace cinlume {

// Result of one iris search, in canvas pixels.
struct IrisEstimate {
    float x = 0.0f;
    float y = 0.0f;
    bool found = false;
};

// One eye's ellipse (canvas pixels) and its iris result.
struct EyeRegion {
    float center_x = 0.0f;
    float center_y = 0.0f;
    float radius_x = 0.0f;
    float radius_y = 0.0f;
    float iris_x = 0.0f;
    float iris_y = 0.0f;
    bool iris_found = false;
};

// Integer luma of the iris search, 0..255: (299 R + 587 G + 114 B) / 1000, truncated.
inline std::uint32_t iris_luma(Rgb rgb) {
    return (299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]) / 1000u;
}

// Lowest iris luma below which the darkest pixel counts as an iris.
inline constexpr std::uint32_t IRIS_LUMA_THRESHOLD = 180;

// Stateless iris tracker: the regions around the two eye points, and the darkest-pixel search.
struct IrisTracker {
    // Left and right regions with centres and radii set (iris fields left at their defaults).
    static std::array<EyeRegion, 2> eye_regions(const FaceDetection& face,
                                                std::uint32_t canvas_width,
                                                std::uint32_t canvas_height);

    // Darkest pixel (integer luma) inside the ellipse; found when its luma is below 180.
    static IrisEstimate track(const Frame& canvas, float center_x, float center_y, float radius_x,
                              float radius_y);
};

}  // namespace cinlume
