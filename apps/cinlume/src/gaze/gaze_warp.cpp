#include "gaze/gaze_warp.hpp"

namespace cinlume {

// Placeholder until the gaze warp lands.
void GazeWarper::correct(Frame&, const FaceDetection&) {}
void GazeWarper::warp_eye(Frame&, const EyeRegion&, bool) const {}

}  // namespace cinlume
