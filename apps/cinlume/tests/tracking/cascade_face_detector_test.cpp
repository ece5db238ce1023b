// The cascade face detector on real photographs from the system's OpenCV documentation package,
// turned into short camera clips by panning and zooming across them. Linux only (OpenCV).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/camera_source.hpp"
#include "image/canvas.hpp"
#include "photos.hpp"
#include "pipeline/video_pipeline.hpp"
#include "run_cinlume.hpp"
#include "scenes.hpp"
#include "temp_dir.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/resample.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

using test::PHOTOS;
using test::read_jpeg;

const Frame& photo(const char* name) {
    static std::map<std::string, Frame> photos;
    auto [it, added] = photos.try_emplace(name);
    if (added)
        it->second = read_jpeg(PHOTOS / name);
    return it->second;
}

// The footballer's face (skin from brow to chin, cheek to cheek) in messi5.jpg, 548 x 342.
constexpr NormRect MESSI_FACE{214.0f / 548.0f, 88.0f / 342.0f, 46.0f / 548.0f, 46.0f / 342.0f};

// `window` of `source` at w x h, by the cameraman's fast kernel (the reference one's bytes).
Frame render(const Frame& source, const NormRect& window, std::uint32_t w, std::uint32_t h) {
    const ResampleGeometry g = resample_geometry(window, source.width, source.height, w, h);
    ColumnTable columns;
    RowCache cache;
    Frame canvas = Frame::new_frame(w, h);
    build_column_table(g, w, columns);
    resample_rows_sse2(source, g, columns, cache, canvas, 0, h);
    return canvas;
}

// Frame `i` of a clip that pans and zooms across `source`: a window of `size` source widths and
// heights whose centre moves from `from` to `to` over `frames` frames, shown at 1280 x 720.
struct Clip {
    NormPoint from;
    NormPoint to;
    float size_from;
    float size_to;
    std::uint32_t frames;

    NormRect window(std::uint32_t i) const {
        const float t = frames > 1 ? static_cast<float>(i) / static_cast<float>(frames - 1) : 0.0f;
        const float size = size_from + (size_to - size_from) * t;
        const float cx = from.x + (to.x - from.x) * t;
        const float cy = from.y + (to.y - from.y) * t;
        return {cx - 0.5f * size, cy - 0.5f * size, size, size};
    }
    Frame frame(const Frame& source, std::uint32_t i) const {
        return render(source, window(i), CANVAS_WIDTH, CANVAS_HEIGHT);
    }
};

// A box of the source photo as it appears in a frame showing `window` of it.
NormRect through(const NormRect& box, const NormRect& window) {
    return face_in_window(FaceDetection::from_box(box), window).bbox;
}

bool contains(const NormRect& outer, NormPoint p) {
    return p.x >= outer.x && p.x <= outer.x + outer.width && p.y >= outer.y &&
           p.y <= outer.y + outer.height;
}

NormPoint centre(const NormRect& r) {
    return {r.x + 0.5f * r.width, r.y + 0.5f * r.height};
}

// `r` grown by `share` of its size on every side.
NormRect grown(const NormRect& r, float share) {
    return {r.x - share * r.width, r.y - share * r.height, r.width * (1.0f + 2.0f * share),
            r.height * (1.0f + 2.0f * share)};
}

CascadeFaceDetector load_detector(const char* word = "lbp") {
    Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(face_model_path(word));
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message());
    return std::move(*loaded);
}

// A pan from left of the face to right of it while zooming out a little: the face stays in view.
const Clip PAN{{0.36f, 0.34f}, {0.48f, 0.30f}, 0.36f, 0.44f, 40};

TEST(CascadeFaceDetector, FollowsTheFaceThroughAPanAndZoom) {
    const Frame& source = photo("messi5.jpg");
    ASSERT_EQ(source.width, 548u);
    for (const char* model : {"lbp", "haar"}) {
        SCOPED_TRACE(model);
        CascadeFaceDetector detector = load_detector(model);
        std::uint32_t fresh = 0;
        std::optional<NormRect> previous;
        for (std::uint32_t i = 0; i < PAN.frames; ++i) {
            const auto face = detector.detect(PAN.frame(source, i));
            ASSERT_TRUE(face) << "frame " << i;
            const NormRect truth = through(MESSI_FACE, PAN.window(i));
            // The box lies on the face, with the skin detector's proportions: its centre on the
            // face and the box inside it, give or take a quarter of the face.
            if (face->bbox != previous) {
                ++fresh;
                EXPECT_TRUE(contains(truth, centre(face->bbox))) << "frame " << i;
                EXPECT_TRUE(contains(grown(truth, 0.25f), {face->bbox.x, face->bbox.y}));
                EXPECT_TRUE(contains(grown(truth, 0.25f), {face->bbox.x + face->bbox.width,
                                                           face->bbox.y + face->bbox.height}));
            }
            previous = face->bbox;
        }
        // Found afresh on most frames of the moving clip; the rest hold the last box.
        EXPECT_GE(fresh, PAN.frames * 3 / 4);
    }
}

TEST(CascadeFaceDetector, SameFramesGiveTheSameBoxes) {
    const Frame& source = photo("messi5.jpg");
    std::vector<std::optional<FaceDetection>> runs[2];
    for (auto& run : runs) {
        CascadeFaceDetector detector = load_detector();
        for (std::uint32_t i = 0; i < PAN.frames; i += 3)
            run.push_back(detector.detect(PAN.frame(source, i)));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        ASSERT_EQ(runs[0][i].has_value(), runs[1][i].has_value());
        if (runs[0][i]) {
            EXPECT_EQ(runs[0][i]->bbox, runs[1][i]->bbox);
            EXPECT_EQ(runs[0][i]->left_eye, runs[1][i]->left_eye);
        }
    }
}

TEST(CascadeFaceDetector, FramingSettlesOnTheFace) {
    const Frame& source = photo("messi5.jpg");
    // A still shot of the player, the face off centre, as a camera would see him.
    const Clip still{{0.50f, 0.42f}, {0.50f, 0.42f}, 0.5f, 0.5f, 1};
    const Frame frame = still.frame(source, 0);
    const NormRect truth = through(MESSI_FACE, still.window(0));
    CascadeFaceDetector detector = load_detector();
    AutoFramer framer;
    for (int i = 0; i < 150; ++i)
        framer.update(detector.detect(frame));
    const NormRect& window = framer.current();
    // Settled: the window has closed on its target, and shows the whole face.
    EXPECT_NEAR(window.x, framer.target().x, 0.001f);
    EXPECT_NEAR(window.height, framer.target().height, 0.001f);
    EXPECT_LT(window.height, 0.9f);
    EXPECT_TRUE(contains(window, {truth.x, truth.y}));
    EXPECT_TRUE(contains(window, {truth.x + truth.width, truth.y + truth.height}));
}

TEST(CascadeFaceDetector, FacelessFramesGiveNoFaceOrTheHeldOne) {
    CascadeFaceDetector detector = load_detector();
    // Photographs without a face, and frames of nothing.
    for (const char* name : {"fruits.jpg", "building.jpg", "home.jpg", "baboon.jpg"}) {
        SCOPED_TRACE(name);
        const Frame frame = Clip{{0.5f, 0.5f}, {0.5f, 0.5f}, 1.0f, 1.0f, 1}.frame(photo(name), 0);
        EXPECT_FALSE(detector.detect(frame));
    }
    EXPECT_FALSE(detector.detect(test::filled_frame(1280, 720, {0, 0, 0})));
    EXPECT_FALSE(detector.detect(test::random_frame(1280, 720, 3)));
    EXPECT_FALSE(detector.detect(test::filled_frame(63, 720, {200, 150, 120})));

    // Once a face was found, faceless frames report its box, unchanged, for as long as they last;
    // frames under 64 x 64 report none. A face that comes into view is found by the next whole
    // frame search.
    const Frame face = PAN.frame(photo("messi5.jpg"), 0);
    std::optional<FaceDetection> found;
    for (std::uint32_t i = 0; i < CascadeFaceDetector::FULL_SEARCH_INTERVAL && !found; ++i)
        found = detector.detect(face);
    ASSERT_TRUE(found);
    for (int i = 0; i < 25; ++i) {
        const auto held = detector.detect(test::filled_frame(1280, 720, {10, 20, 30}));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->bbox, found->bbox);
    }
    EXPECT_FALSE(detector.detect(test::filled_frame(720, 63, {0, 0, 0})));
}

// Pastes `source` at `scale` with its top-left corner at (x, y) of `frame`.
void paste(Frame& frame, const Frame& source, const NormRect& part, float scale, std::uint32_t x,
           std::uint32_t y) {
    const auto w = static_cast<std::uint32_t>(part.width * source.width * scale);
    const auto h = static_cast<std::uint32_t>(part.height * source.height * scale);
    const Frame piece = render(source, part, w, h);
    for (std::uint32_t py = 0; py < h && y + py < frame.height; ++py)
        for (std::uint32_t px = 0; px < w && x + px < frame.width; ++px)
            frame.set_pixel(x + px, y + py, piece.get_pixel(px, py));
}

TEST(CascadeFaceDetector, OfSeveralFacesFollowsOne) {
    const Frame& source = photo("messi5.jpg");
    const NormRect head = grown(MESSI_FACE, 0.6f);
    CascadeFaceDetector detector = load_detector();
    // Two people drifting toward each other, the left one growing until he is the larger: the
    // detector stays with the one it found first.
    std::optional<bool> follows_right;
    for (std::uint32_t i = 0; i < 30; ++i) {
        Frame frame = test::filled_frame(1280, 720, {40, 40, 50});
        const float left_scale = 4.0f + 0.05f * static_cast<float>(i);
        paste(frame, source, head, left_scale, 100 + 4 * i, 150);
        paste(frame, source, head, 5.0f, 800 - 4 * i, 120);
        const auto face = detector.detect(frame);
        ASSERT_TRUE(face) << "frame " << i;
        const bool right = centre(face->bbox).x > 0.5f;
        if (!follows_right)
            follows_right = right;
        EXPECT_EQ(right, *follows_right) << "frame " << i;
    }
}

TEST(CascadeFaceDetector, LoadErrorsNameTheFile) {
    test::TempDir dir("cascade_model");
    const fs::path not_xml = dir.path() / "model.xml";
    std::FILE* f = std::fopen(not_xml.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<opencv_storage><cascade>broken", f);
    std::fclose(f);
    struct Case {
        fs::path model;
        std::string message;
    };
    const Case cases[] = {
        {dir.path() / "missing.xml",
         "face model not found: " + (dir.path() / "missing.xml").string()},
        {dir.path(), "face model not found: " + dir.path().string()},
        {not_xml, "the face model " + not_xml.string() + " is not an OpenCV cascade"},
    };
    for (const Case& c : cases) {
        const Result<CascadeFaceDetector> loaded = CascadeFaceDetector::load(c.model);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), c.message);
    }
}

// The photograph clip as a camera.
class ClipCamera final : public CameraSource {
  public:
    ClipCamera(const Frame& source, Clip clip) : source_(source), clip_(clip) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override {
        return clip_.frame(source_, std::min(next_++, clip_.frames - 1));
    }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {CANVAS_WIDTH, CANVAS_HEIGHT};
    }
    bool is_running() const override { return true; }

  private:
    const Frame& source_;
    Clip clip_;
    std::uint32_t next_ = 0;
};

TEST(CascadeFaceDetector, ThePipelineFramesThePhotographedFace) {
    const Clip still{{0.50f, 0.42f}, {0.50f, 0.42f}, 0.5f, 0.5f, 1};
    PipelineSettings settings;
    settings.face_detector = FaceDetectorKind::Cascade;
    settings.band_worker = false;
    VideoPipeline pipeline(settings, std::make_unique<ClipCamera>(photo("messi5.jpg"), still));
    ASSERT_TRUE(pipeline.start());
    for (int i = 0; i < 40; ++i) {
        const Result<ProcessedFrame> processed = pipeline.process_frame();
        ASSERT_TRUE(processed);
        EXPECT_TRUE(processed->stats.face_tracked);
    }

    PipelineSettings missing = settings;
    missing.face_model = "/nonexistent/face.xml";
    VideoPipeline failing(missing, std::make_unique<ClipCamera>(photo("messi5.jpg"), still));
    const Result<void> started = failing.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "face model not found: /nonexistent/face.xml");
}

TEST(CascadeFaceDetector, TheProgramRunsWithItAndStopsOnAMissingModel) {
    test::TempDir dir("cascade_cli");
    test::RunOptions options;
    options.cwd = dir.path();
    // The virtual presenter has eyes but no nose or mouth: no face for a trained cascade.
    const test::ProcessResult run =
        test::run_cinlume({"--face-detector", "cascade", "--record-frames", "3"}, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find("Face: SEARCHING"), std::string::npos);
    EXPECT_NE(run.out.find("Total frames processed: 3"), std::string::npos);

    const test::ProcessResult missing = test::run_cinlume(
        {"--face-detector", "cascade", "--face-model", "nope.xml", "--record-frames", "3"},
        options);
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "Error: face model not found: nope.xml\n");
    EXPECT_EQ(missing.out.find("Live Studio"), std::string::npos);
}

}  // namespace
}  // namespace cinlume
