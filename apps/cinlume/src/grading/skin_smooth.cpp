#include "grading/skin_smooth.hpp"

namespace cinlume {

// Placeholder until the skin stage lands.
void SkinSmoother::smooth_skin(Frame&, const std::optional<FaceDetection>&) const {}
void SkinSmoother::relight(Frame&, const std::optional<FaceDetection>&) const {}

}  // namespace cinlume
