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

TEST(CascadeFaceGeometry, TrustsOnlyAPlausiblePairOfEyes) {
    // A 120 x 120 face; its eyes 24 pixels wide about 50 pixels apart, the left one's centre at
    // x 32, the right one's at x 82.
    const CascadeHit face{0, -12, 120, 120};
    const CascadeHit left{20, 20, 24, 24, 9};
    const CascadeHit right{70, 22, 24, 24, 5};
    struct Case {
        const char* what;
        std::vector<CascadeHit> eyes;
        std::optional<EyePair> expected;
    };
    const Case cases[] = {
        {"a pair", {left, right}, EyePair{left, right}},
        {"either order", {right, left}, EyePair{left, right}},
        {"none", {}, std::nullopt},
        {"one eye", {right}, std::nullopt},
        {"both in the left half", {left, {35, 20, 24, 24}}, std::nullopt},
        {"a centre on the middle line counts for neither half",
         {left, {48, 20, 24, 24}},
         std::nullopt},
        {"sizes 24 and 37", {left, {64, 15, 37, 37}}, std::nullopt},
        {"sizes 24 and 36", {left, {64, 15, 36, 36}}, EyePair{left, {64, 15, 36, 36}}},
        {"13 pixels out of level", {left, {70, 33, 24, 24}}, std::nullopt},
        {"12 pixels out of level", {left, {70, 32, 24, 24}}, EyePair{left, {70, 32, 24, 24}}},
        {"too close", {{38, 20, 20, 20}, {60, 20, 20, 20}}, std::nullopt},
        {"too far apart", {{0, 20, 20, 20}, {86, 20, 20, 20}}, std::nullopt},
        // Of several hits in a half, the one with the most votes, then the largest.
        {"the stronger on each side",
         {{10, 35, 22, 22, 3}, left, right, {72, 5, 22, 22, 5}},
         EyePair{left, right}},
        {"equal votes: the larger", {{72, 24, 22, 22, 5}, left, right}, EyePair{left, right}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_eye_pair(c.eyes, face), c.expected) << c.what;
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
    // The eye model lies beside the face models.
    EXPECT_EQ(default_eye_model().filename(), "haarcascade_eye.xml");
    EXPECT_EQ(default_eye_model().parent_path(), face_model_path("haar").parent_path());
    // All three are where the program looks: the system's OpenCV data, or on Windows the copy
    // beside the program (here, beside this test program).
    for (const std::filesystem::path& model :
         {face_model_path("lbp"), face_model_path("haar"), default_eye_model()})
        EXPECT_TRUE(std::filesystem::is_regular_file(model)) << model;
}

TEST(CascadeFaceGeometry, KeepsThePlaceOfABarelyMovedFace) {
    const CascadeHit reported{100, 100, 100, 100};
    struct Case {
        CascadeHit fresh;
        bool keeps;
    };
    const Case cases[] = {
        {{100, 100, 100, 100}, true},
        // Centre moved 3 pixels of 100 (the limit) either way, or grown by 8.
        {{103, 97, 100, 100}, true},
        {{96, 96, 108, 108}, true},
        {{104, 100, 100, 100}, false},
        {{100, 104, 100, 100}, false},
        {{95, 95, 110, 110}, false},
        {{104, 104, 92, 92}, true},
        {{105, 105, 90, 90}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keeps_place(reported, c.fresh), c.keeps) << c.fresh.x << " " << c.fresh.width;
    EXPECT_EQ(largest_hit(std::vector<CascadeHit>{{0, 0, 10, 10, 9}, {50, 0, 20, 20, 1}}), 1u);
    EXPECT_EQ(largest_hit(std::vector<CascadeHit>{{50, 9, 20, 20, 3}, {0, 9, 20, 20, 3}}), 1u);
}

TEST(FaceTracks, AStillFaceKeepsItsBoxThroughTheCascadesFlicker) {
    FaceTracks tracks;
    const CascadeHit first{400, 200, 120, 120, 9};
    tracks.update({}, std::vector<CascadeHit>{first});
    ASSERT_EQ(tracks.tracks().size(), 1u);
    // Searches near it find it a pixel or two off, alternately: the box stays the first one.
    for (int i = 0; i < 6; ++i) {
        const CascadeHit jitter{i % 2 ? 402 : 399, i % 2 ? 201 : 198, i % 2 ? 118 : 122, 120, 7};
        tracks.update(std::vector<CascadeHit>{jitter}, {});
        ASSERT_NE(tracks.followed(), nullptr);
        EXPECT_TRUE(tracks.followed()->fresh);
        EXPECT_EQ(tracks.followed()->hit.x, first.x);
        EXPECT_EQ(tracks.followed()->hit.width, first.width);
    }
    // A real move takes the new box.
    const CascadeHit moved{430, 205, 120, 120, 8};
    tracks.update(std::vector<CascadeHit>{moved}, {});
    EXPECT_EQ(tracks.followed()->hit, moved);
}

TEST(FaceTracks, FollowsOneFaceAmongSeveralAndLetsGoOfLostOnes) {
    FaceTracks tracks;
    const CascadeHit small{100, 300, 80, 80, 20};
    const CascadeHit large{700, 250, 150, 150, 6};
    // The whole-frame search finds both: the larger is followed, and a hit centred in a face
    // already followed starts nothing.
    tracks.update({}, std::vector<CascadeHit>{small, large, {710, 260, 130, 130, 3}});
    ASSERT_EQ(tracks.tracks().size(), 2u);
    EXPECT_EQ(tracks.followed()->hit, large);
    // The small one comes closer and grows past the other: the followed face stays.
    const CascadeHit nearer{110, 290, 110, 110, 20};
    for (int i = 0; i < 3; ++i)
        tracks.update(std::vector<CascadeHit>{nearer, large}, {});
    EXPECT_EQ(tracks.followed()->hit, large);
    // Hits near no face start nothing between whole-frame searches; a face a later whole-frame
    // search finds counts as established only once found on three frames.
    tracks.update(std::vector<CascadeHit>{nearer, large, {1000, 50, 90, 90, 9}}, {});
    EXPECT_EQ(tracks.tracks().size(), 2u);
    EXPECT_TRUE(tracks.tracks()[0].established);
    const CascadeHit newcomer{1000, 50, 90, 90, 9};
    tracks.update(std::vector<CascadeHit>{nearer, large},
                  std::vector<CascadeHit>{newcomer, {720, 270, 100, 100, 9}});
    ASSERT_EQ(tracks.tracks().size(), 3u);
    EXPECT_FALSE(tracks.tracks()[2].established);
    tracks.update(std::vector<CascadeHit>{nearer, large, newcomer}, {});
    EXPECT_FALSE(tracks.tracks()[2].established);
    tracks.update(std::vector<CascadeHit>{nearer, large, newcomer}, {});
    EXPECT_TRUE(tracks.tracks()[2].established);
    // Gone: dropped after its misses.
    for (std::uint32_t i = 0; i <= FaceTracks::MAX_MISSES; ++i)
        tracks.update(std::vector<CascadeHit>{nearer, large}, {});
    EXPECT_EQ(tracks.tracks().size(), 2u);
    // The followed face unseen: held for MAX_MISSES frames, then dropped, and the other face is
    // followed.
    for (std::uint32_t i = 0; i < FaceTracks::MAX_MISSES; ++i) {
        tracks.update(std::vector<CascadeHit>{nearer}, {});
        ASSERT_EQ(tracks.tracks().size(), 2u);
        EXPECT_EQ(tracks.followed()->hit, large);
        EXPECT_FALSE(tracks.followed()->fresh);
    }
    tracks.update(std::vector<CascadeHit>{nearer}, {});
    ASSERT_EQ(tracks.tracks().size(), 1u);
    EXPECT_EQ(tracks.followed()->hit, nearer);
    // Nothing anywhere: no face after the misses.
    for (std::uint32_t i = 0; i <= FaceTracks::MAX_MISSES; ++i)
        tracks.update({}, {});
    EXPECT_EQ(tracks.followed(), nullptr);
    EXPECT_TRUE(tracks.tracks().empty());
}

}  // namespace
}  // namespace cinlume
