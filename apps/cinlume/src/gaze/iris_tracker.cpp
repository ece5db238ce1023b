#include "gaze/iris_tracker.hpp"

namespace cinlume {

// Placeholder until the iris tracker lands.
std::array<EyeRegion, 2> IrisTracker::eye_regions(const FaceDetection&, std::uint32_t,
                                                  std::uint32_t) {
    return {};
}

IrisEstimate IrisTracker::track(const Frame&, float center_x, float center_y, float, float) {
    return {center_x, center_y, false};
}

}  // namespace cinlume
