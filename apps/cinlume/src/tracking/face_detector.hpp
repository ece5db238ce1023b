#pragma once

#include <cstdint>
#include <optional>

#include "capture/frame.hpp"

namespace cinlume {

// A box in whole pixels of one particular frame.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle in normalized frame coordinates: x and width are fractions of the frame width,
// y and height fractions of its height; (0, 0, 1, 1) is the whole frame.
struct NormRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // The box in whole pixels of a W x H frame, never reaching past its right or bottom edge.
    PixelRect to_pixel_rect(std::uint32_t frame_width, std::uint32_t frame_height) const;
    friend bool operator==(const NormRect&, const NormRect&) = default;
};

struct NormPoint {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const NormPoint&, const NormPoint&) = default;
};

// A face box with its two eye points (normalized); "left" is the eye with the smaller image x.
struct FaceDetection {
    NormRect bbox;
    NormPoint left_eye;
    NormPoint right_eye;

    // The detection for a box, eye points derived by the fixed proportions.
    static FaceDetection from_box(const NormRect& box);
};

// Skin-colour face detector with a held last box.
class FaceDetector {
public:
    // Finds the face in `frame`; with too few skin samples reports the held box, if any.
    std::optional<FaceDetection> detect(const Frame& frame);

    // Box of the last fresh detection; never cleared.
    std::optional<NormRect> last_face;
};

}  // namespace cinlume
