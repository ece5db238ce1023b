#include <gtest/gtest.h>

#include <vector>

#include "tracking/cascade_face_detector.hpp"

namespace cinlume {
namespace {

TEST(CascadeFaceGeometry, HitBecomesABoxOfTheSkinDetectorsConvention) {
    // A 200 x 200 face box at (500, 200) of a 1280 x 720 frame: the skin box is 0.687 of the
    // 180 x 250 face ellipse centred 110 pixels below the box top.
    const NormRect box = skin_convention_box({500, 200, 200, 200}, 1280, 720);
    EXPECT_EQ(box.width, 0.687f * 0.9f * 200.0f / 1280.0f);
    EXPECT_EQ(box.height, 0.687f * 1.25f * 200.0f / 720.0f);
    EXPECT_FLOAT_EQ(box.x + 0.5f * box.width, 600.0f / 1280.0f);
    EXPECT_FLOAT_EQ(box.y + 0.5f * box.height, 310.0f / 720.0f);
    // Corners are capped at 0.85 as the skin detector's.
    const NormRect edge = skin_convention_box({1230, 690, 50, 30}, 1280, 720);
    EXPECT_EQ(edge.x, 0.85f);
    EXPECT_EQ(edge.y, 0.85f);
}

TEST(CascadeFaceGeometry, PicksTheLargestThenTheNearestFace) {
    struct Case {
        std::vector<CascadeHit> hits;
        std::optional<CascadeHit> previous;
        std::size_t expected;
    };
    const Case cases[] = {
        {{{0, 0, 10, 10}}, std::nullopt, 0},
        {{{0, 0, 10, 10}, {50, 50, 20, 20}, {90, 0, 15, 15}}, std::nullopt, 1},
        // Equal sizes: the higher, then the further left, whatever the order.
        {{{50, 40, 20, 20}, {10, 40, 20, 20}, {90, 30, 20, 20}}, std::nullopt, 2},
        {{{50, 40, 20, 20}, {10, 40, 20, 20}}, std::nullopt, 1},
        // More votes win over size.
        {{{0, 0, 40, 40, 3}, {100, 100, 20, 20, 9}}, std::nullopt, 1},
        // Following a face: the nearest centre wins over the larger face.
        {{{0, 0, 40, 40}, {100, 100, 20, 20}}, CascadeHit{98, 98, 22, 22}, 1},
        {{{100, 100, 20, 20}, {0, 0, 40, 40}}, CascadeHit{4, 4, 30, 30}, 1},
        // Equally near: the higher.
        {{{60, 50, 20, 20}, {60, 30, 20, 20}}, CascadeHit{60, 40, 20, 20}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_hit(c.hits, c.previous), c.expected);
}

TEST(CascadeFaceGeometry, FaceSeenThroughTheCameramansWindow) {
    const FaceDetection face = FaceDetection::from_box({0.4f, 0.3f, 0.2f, 0.3f});
    // The whole frame: unchanged.
    EXPECT_EQ(face_in_window(face, {0.0f, 0.0f, 1.0f, 1.0f}).bbox, face.bbox);
    const FaceDetection mapped = face_in_window(face, {0.25f, 0.25f, 0.5f, 0.5f});
    EXPECT_FLOAT_EQ(mapped.bbox.x, 0.3f);
    EXPECT_FLOAT_EQ(mapped.bbox.y, 0.1f);
    EXPECT_FLOAT_EQ(mapped.bbox.width, 0.4f);
    EXPECT_FLOAT_EQ(mapped.bbox.height, 0.6f);
    EXPECT_FLOAT_EQ(mapped.left_eye.x, (face.left_eye.x - 0.25f) / 0.5f);
    EXPECT_FLOAT_EQ(mapped.right_eye.y, (face.right_eye.y - 0.25f) / 0.5f);
    // A face right of the window keeps its corner at 0.85, so pixel boxes stay in the frame.
    EXPECT_EQ(face_in_window(face, {0.0f, 0.0f, 0.35f, 0.35f}).bbox.x, 0.85f);
}

TEST(CascadeFaceGeometry, DetectorNamesAndModels) {
    EXPECT_EQ(parse_face_detector_kind("skin"), FaceDetectorKind::Skin);
    EXPECT_EQ(parse_face_detector_kind("Cascade"), FaceDetectorKind::Cascade);
    EXPECT_FALSE(parse_face_detector_kind("cascades"));
    EXPECT_EQ(face_model_path("lbp").filename(), "lbpcascade_frontalface.xml");
    EXPECT_EQ(face_model_path("haar").filename(), "haarcascade_frontalface_alt2.xml");
    EXPECT_EQ(face_model_path("models/mine.xml"), std::filesystem::path("models/mine.xml"));
    EXPECT_EQ(default_face_model(), face_model_path("lbp"));
}

}  // namespace
}  // namespace cinlume
