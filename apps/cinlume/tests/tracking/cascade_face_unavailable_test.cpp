// Builds without OpenCV say so when the cascade detector is asked for.
#include <gtest/gtest.h>

#include "tracking/cascade_face_detector.hpp"

namespace cinlume {
namespace {

TEST(CascadeFaceDetector, ThisBuildLacksIt) {
    const Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(default_face_model());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "this build of Cinlume has no cascade face detector (built without OpenCV)");
}

}  // namespace
}  // namespace cinlume
