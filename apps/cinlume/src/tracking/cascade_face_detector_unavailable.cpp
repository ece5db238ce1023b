// Builds without OpenCV (the Windows build): the cascade detector cannot be loaded.
#include "tracking/cascade_face_detector.hpp"

namespace cinlume {

// Without OpenCV there is nothing to run a cascade on: load always fails with a message, so no
// detector is built here. The empty Model only completes the type the unique_ptr owns, so
// construction, moves and destruction compile, while finds_eyes reports false and detect finds
// nothing on any frame.
struct CascadeFaceDetector::Model {};

Result<CascadeFaceDetector> CascadeFaceDetector::load(const std::filesystem::path&,
                                                      const std::optional<std::filesystem::path>&) {
    return fail("this build of Cinlume has no cascade face detector (built without OpenCV)");
}

CascadeFaceDetector::CascadeFaceDetector(std::unique_ptr<Model> model) : model_(std::move(model)) {}
CascadeFaceDetector::CascadeFaceDetector(CascadeFaceDetector&&) noexcept = default;
CascadeFaceDetector& CascadeFaceDetector::operator=(CascadeFaceDetector&&) noexcept = default;
CascadeFaceDetector::~CascadeFaceDetector() = default;

bool CascadeFaceDetector::finds_eyes() const {
    return false;
}

std::optional<FaceDetection> CascadeFaceDetector::detect(const Frame&) {
    return std::nullopt;
}

}  // namespace cinlume
