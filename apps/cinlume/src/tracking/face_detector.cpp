#include "tracking/face_detector.hpp"

namespace cinlume {

// Placeholder until the detector lands: finds nothing.
PixelRect NormRect::to_pixel_rect(std::uint32_t, std::uint32_t) const { return {}; }

FaceDetection FaceDetection::from_box(const NormRect& box) { return {box, {}, {}}; }

std::optional<FaceDetection> FaceDetector::detect(const Frame&) { return std::nullopt; }

}  // namespace cinlume
