// The cascade face detector on real photographs from the system's OpenCV documentation package,
// turned into short camera clips by panning and zooming across them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/camera_source.hpp"
#include "footage/footage_clip.hpp"
#include "footage/footage_source.hpp"
#include "image/canvas.hpp"
#include "photo_clips.hpp"
#include "photos.hpp"
#include "pipeline/video_pipeline.hpp"
#include "run_cinlume.hpp"
#include "scenes.hpp"
#include "streams/y4m_writer.hpp"
#include "temp_dir.hpp"
#include "tracking/auto_framing.hpp"
#include "tracking/cascade_face_detector.hpp"
#include "tracking/resample.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;

using test::PHOTOS;
using test::read_jpeg;

// A photograph of the examples' data, or any other picture by its path.
const Frame& photo(const fs::path& name) {
    static std::map<fs::path, Frame> photos;
    auto [it, added] = photos.try_emplace(name);
    if (added)
        it->second = read_jpeg(PHOTOS / name);
    return it->second;
}

const Frame& portrait() {
    return photo(test::DOC_PICTURES / "face_swapped.jpg");
}

// The footballer's face (skin from brow to chin, cheek to cheek) in messi5.jpg, 548 x 342.
constexpr NormRect MESSI_FACE{214.0f / 548.0f, 88.0f / 342.0f, 46.0f / 548.0f, 46.0f / 342.0f};

// `window` of `source` at w x h, by the cameraman's fast kernel (the reference one's bytes).
Frame render(const Frame& source, const NormRect& window, std::uint32_t w, std::uint32_t h) {
    return test::show(source, window, w, h);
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
        for (std::uint32_t i = 0; i < PAN.frames; ++i) {
            const auto face = detector.detect(PAN.frame(source, i));
            ASSERT_TRUE(face) << "frame " << i;
            const NormRect truth = through(MESSI_FACE, PAN.window(i));
            // The box lies on the face, with the skin detector's proportions: its centre on the
            // face and the box inside it, give or take a quarter of the face.
            if (!face->held) {
                ++fresh;
                EXPECT_TRUE(contains(truth, centre(face->bbox))) << "frame " << i;
                EXPECT_TRUE(contains(grown(truth, 0.25f), {face->bbox.x, face->bbox.y}));
                EXPECT_TRUE(contains(grown(truth, 0.25f), {face->bbox.x + face->bbox.width,
                                                           face->bbox.y + face->bbox.height}));
            }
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
    std::FILE* f = std::fopen(not_xml.string().c_str(), "wb");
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

// A pan and zoom that keeps the photograph's proportions on a 16:9 frame: a window `size` source
// heights high whose centre moves from `from` to `to` over `frames` frames.
struct Pan {
    NormPoint from;
    NormPoint to;
    float size_from;
    float size_to;
    std::uint32_t frames;

    NormRect window(const Frame& source, std::uint32_t i) const {
        const float t = frames > 1 ? static_cast<float>(i) / static_cast<float>(frames - 1) : 0.0f;
        const float h = size_from + (size_to - size_from) * t;
        const float w = h * (16.0f / 9.0f) * static_cast<float>(source.height) /
                        static_cast<float>(source.width);
        const float cx = from.x + (to.x - from.x) * t;
        const float cy = from.y + (to.y - from.y) * t;
        return {cx - 0.5f * w, cy - 0.5f * h, w, h};
    }
    Frame frame(const Frame& source, std::uint32_t i, std::uint32_t w = CANVAS_WIDTH,
                std::uint32_t h = CANVAS_HEIGHT) const {
        return render(source, window(source, i), w, h);
    }
};

// A source pixel rectangle as a test of points in source pixels.
struct PixelBox {
    float x0, y0, x1, y1;
    // Give or take a pixel of the photograph: an eye's centre is no sharper than that.
    bool contains(float x, float y) const {
        return x >= x0 - 1.0f && x <= x1 + 1.0f && y >= y0 - 1.0f && y <= y1 + 1.0f;
    }
};

// The eye openings (corner to corner, lid to lid) of the two photographed faces, in source
// pixels, read off crops of the photographs enlarged eight times with a pixel grid.
struct EyeTruth {
    const Frame& (*source)();
    const char* name;
    Pan pan;
    PixelBox left;
    PixelBox right;
    // Fresh detections with eyes from the eye cascade (found on that frame or carried with the
    // box since the last search), at least (measured: 36 and 24 of 40).
    std::uint32_t min_with_eyes;
};

const Frame& messi() {
    return photo("messi5.jpg");
}

const EyeTruth EYE_TRUTHS[] = {
    // A frontal portrait, 320 x 320: both eyes open and clear.
    {&portrait,
     "face_swapped.jpg",
     {{0.45f, 0.35f}, {0.55f, 0.40f}, 0.9f, 0.6f, 40},
     {119, 116, 141, 124},
     {170, 120, 193, 128},
     30},
    // The footballer's face turned three-quarters: the far eye is small and often missed.
    {&messi,
     "messi5.jpg",
     {{0.40f, 0.32f}, {0.46f, 0.30f}, 0.30f, 0.45f, 40},
     {235, 106, 243, 111},
     {247, 104, 254, 109},
     16},
};

TEST(CascadeFaceDetector, EyesFromTheEyeCascadeLieInTheEyes) {
    for (const EyeTruth& truth : EYE_TRUTHS) {
        SCOPED_TRACE(truth.name);
        const Frame& source = truth.source();
        ASSERT_FALSE(source.data.empty());
        CascadeFaceDetector detector = load_detector();
        ASSERT_TRUE(detector.finds_eyes());
        std::uint32_t with_eyes = 0;
        std::optional<FaceDetection> last;
        for (std::uint32_t i = 0; i < truth.pan.frames; ++i) {
            const NormRect window = truth.pan.window(source, i);
            const auto face = detector.detect(truth.pan.frame(source, i));
            ASSERT_TRUE(face) << "frame " << i;
            if (face->held)
                continue;
            last = face;
            if (face->left_eye == FaceDetection::from_box(face->bbox).left_eye)
                continue;
            ++with_eyes;
            // Each point back in the photograph's pixels, inside its eye.
            const auto in_source = [&](NormPoint p) {
                return NormPoint{
                    (window.x + p.x * window.width) * static_cast<float>(source.width),
                    (window.y + p.y * window.height) * static_cast<float>(source.height)};
            };
            const NormPoint l = in_source(face->left_eye);
            const NormPoint r = in_source(face->right_eye);
            EXPECT_TRUE(truth.left.contains(l.x, l.y))
                << "frame " << i << ": " << l.x << ", " << l.y;
            EXPECT_TRUE(truth.right.contains(r.x, r.y))
                << "frame " << i << ": " << r.x << ", " << r.y;
        }
        EXPECT_GE(with_eyes, truth.min_with_eyes);
        // A lost face holds the last detection, eye points and all.
        ASSERT_TRUE(last);
        for (std::uint32_t i = 0; i < CascadeFaceDetector::FULL_SEARCH_INTERVAL + 1; ++i) {
            const auto held = detector.detect(test::filled_frame(1280, 720, {10, 20, 30}));
            ASSERT_TRUE(held);
            EXPECT_TRUE(held->held);
            EXPECT_EQ(held->bbox, last->bbox);
            EXPECT_EQ(held->left_eye, last->left_eye);
            EXPECT_EQ(held->right_eye, last->right_eye);
        }
    }
}

TEST(CascadeFaceDetector, WithoutAnEyeModelTheEyesFollowFromTheBox) {
    test::TempDir dir("cascade_eyes");
    const fs::path broken = dir.path() / "eyes.xml";
    std::FILE* f = std::fopen(broken.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<opencv_storage>", f);
    std::fclose(f);
    const Pan& pan = EYE_TRUTHS[0].pan;
    for (const std::optional<fs::path>& eyes :
         {std::optional<fs::path>{}, std::optional<fs::path>{dir.path() / "missing.xml"},
          std::optional<fs::path>{broken}}) {
        Result<CascadeFaceDetector> detector =
            CascadeFaceDetector::load(face_model_path("lbp"), eyes);
        ASSERT_TRUE(detector);
        EXPECT_FALSE(detector->finds_eyes());
        const auto face = detector->detect(pan.frame(portrait(), 0));
        ASSERT_TRUE(face);
        const FaceDetection boxed = FaceDetection::from_box(face->bbox);
        EXPECT_EQ(face->left_eye, boxed.left_eye);
        EXPECT_EQ(face->right_eye, boxed.right_eye);
    }
}

// The built program on clips made from the photographs, as a user runs it on recorded footage:
// `cinlume --input clip.y4m --face-detector cascade --y4m out.y4m`. The clips are 640 x 360, so
// each run takes a moment.
constexpr std::uint32_t CLIP_WIDTH = 640;
constexpr std::uint32_t CLIP_HEIGHT = 360;

void write_clip(const fs::path& path, const std::vector<Frame>& frames) {
    ASSERT_TRUE(test::write_y4m_clip(path, static_cast<int>(frames.size()), 30, [&](int k) {
        return frames[static_cast<std::size_t>(k)].copy();
    }));
}

// `frames` frames of `pan` across `source`; the last `still` of them repeat its end.
std::vector<Frame> pan_frames(const Frame& source, const Pan& pan, std::uint32_t still) {
    std::vector<Frame> frames;
    for (std::uint32_t i = 0; i < pan.frames + still; ++i)
        frames.push_back(pan.frame(source, std::min(i, pan.frames - 1), CLIP_WIDTH, CLIP_HEIGHT));
    return frames;
}

std::vector<Frame> read_y4m(const fs::path& path) {
    FootageSource footage(std::fopen(path.string().c_str(), "rb"), true, "out", std::nullopt);
    std::vector<Frame> frames;
    if (!footage.start())
        return frames;
    while (true) {
        Result<Frame> frame = footage.capture_frame();
        if (!frame)
            break;
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// Runs the program on `clip` (with `extra` arguments) and returns its output frames.
std::vector<Frame> run_on_clip(const test::TempDir& dir, const std::vector<Frame>& clip,
                               const std::vector<std::string>& extra = {}) {
    write_clip(dir.path() / "clip.y4m", clip);
    test::RunOptions options;
    options.cwd = dir.path();
    std::vector<std::string> args{"--input", "clip.y4m", "--face-detector",
                                  "cascade", "--y4m",    "out.y4m"};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::ProcessResult run = test::run_cinlume(args, options);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::vector<Frame> out = read_y4m(dir.path() / "out.y4m");
    EXPECT_EQ(out.size(), clip.size());
    return out;
}

// The face a fresh detector finds in an output frame (a whole-frame search), if any.
std::optional<NormRect> face_in(const Frame& frame) {
    CascadeFaceDetector detector = load_detector();
    const auto face = detector.detect(frame);
    return face ? std::optional<NormRect>(face->bbox) : std::nullopt;
}

// The same clip gives the same stream, byte for byte, wherever the program runs: this test runs in
// the Linux build and in the Windows build under Wine (with its own cross-built OpenCV), against
// the same digests. The clip is the portrait's pan and hold above, so the eye cascade and the gaze
// warp take part. When a deliberate change alters the picture, look at the new frames before
// updating a digest.
TEST(CascadeFaceClip, TheSameStreamOnEveryPlatform) {
    const Pan pan{{0.40f, 0.45f}, {0.52f, 0.40f}, 1.0f, 0.8f, 30};
    const std::vector<Frame> clip = pan_frames(portrait(), pan, 30);
    struct Case {
        const char* model;
        const char* digest;
    };
    const Case cases[] = {
        {"lbp", "4bb5709aa6b31f9d9935a52e3a1b13b394570e99eeb4a0e97d83fec43b045be8"},
        {"haar", "a4eb0321a4742f8e534895d5200e3fcff2b76f8517a3dba6ffaff3120003d018"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const test::TempDir dir("cascade_clip");
        run_on_clip(dir, clip, {"--face-model", c.model});
        // The same input (the decoded photograph, panned), then the same output.
        EXPECT_EQ(test::file_sha256(dir.path() / "clip.y4m"),
                  "91bfc23b6b6a67268ff681c009c7042a783bf2e36300a9f585f27d3b5e1b3431");
        EXPECT_EQ(test::file_sha256(dir.path() / "out.y4m"), c.digest);
    }
}

TEST(CascadeFaceClip, FacelessFootageRunsToTheEnd) {
    const test::TempDir dir("cascade_clip");
    const Pan pan{{0.4f, 0.5f}, {0.6f, 0.5f}, 1.0f, 0.7f, 30};
    const std::vector<Frame> out = run_on_clip(dir, pan_frames(photo("fruits.jpg"), pan, 0));
    ASSERT_EQ(out.size(), 30u);
    for (std::size_t i : {std::size_t{0}, out.size() - 1})
        EXPECT_FALSE(face_in(out[i])) << "frame " << i;
}

// The natural profile, as `--face-detector cascade` runs it.
PipelineSettings natural_settings() {
    PipelineSettings settings;
    settings.face_detector = FaceDetectorKind::Cascade;
    settings.framing = natural_framing();
    settings.band_worker = false;
    return settings;
}

// Frames as a camera at 30 per second delivers them.
class FramesCamera final : public CameraSource {
  public:
    explicit FramesCamera(std::vector<Frame> frames) : frames_(std::move(frames)) {}
    Result<void> start() override { return {}; }
    Result<Frame> capture_frame() override {
        Frame frame = frames_[std::min(next_, frames_.size() - 1)].copy();
        frame.timestamp_ms = next_++ * 1000 / 30;
        return frame;
    }
    Result<void> stop() override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {frames_[0].width, frames_[0].height};
    }
    bool is_running() const override { return true; }

  private:
    std::vector<Frame> frames_;
    std::size_t next_ = 0;
};

// The faces a fresh detector finds on `frame` on its first look: the followed one's box, and
// the union of all when there are several.
FaceDetection faces_on(const Frame& frame) {
    CascadeFaceDetector detector = load_detector();
    const auto face = detector.detect(frame);
    EXPECT_TRUE(face);
    return face.value_or(FaceDetection{});
}

// `inner` lies in `outer` with `margin` of inner's own size to spare on every side.
bool holds(const NormRect& outer, const NormRect& inner, float margin) {
    return inner.x - margin * inner.width >= outer.x &&
           inner.y - margin * inner.height >= outer.y &&
           inner.x + (1.0f + margin) * inner.width <= outer.x + outer.width &&
           inner.y + (1.0f + margin) * inner.height <= outer.y + outer.height;
}

TEST(CascadeFaceDetector, FindsSmallFacesAndEveryFaceOnTheFirstFrame) {
    // A face 8 % of the frame high, and two people side by side: both models find them on the
    // first frame they see.
    const Frame small = test::portrait_stage(0.45f, 900, 300);
    const Frame two = test::two_people_stage();
    for (const char* model : {"lbp", "haar"}) {
        SCOPED_TRACE(model);
        CascadeFaceDetector far = load_detector(model);
        const auto found = far.detect(small);
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->held);
        EXPECT_NEAR(found->bbox.x + 0.5f * found->bbox.width, (900.0f + 57.0f) / 1280.0f, 0.02f);
        CascadeFaceDetector both = load_detector(model);
        const auto pair = both.detect(two);
        ASSERT_TRUE(pair);
        ASSERT_TRUE(pair->group);
        // The group spans the portrait on the left and the footballer on the right.
        EXPECT_LT(pair->group->x, 0.35f);
        EXPECT_GT(pair->group->x + pair->group->width, 0.65f);
    }
}

TEST(NaturalFraming, TwoPeopleAreFramedTogether) {
    const Frame stage = test::two_people_stage();
    const FaceDetection faces = faces_on(stage);
    ASSERT_TRUE(faces.group);
    std::vector<Frame> frames;
    for (int i = 0; i < 90; ++i)
        frames.push_back(stage.copy());
    VideoPipeline pipeline(natural_settings(), std::make_unique<FramesCamera>(std::move(frames)));
    ASSERT_TRUE(pipeline.start());
    for (int i = 0; i < 90; ++i) {
        ASSERT_TRUE(pipeline.process_frame());
        // From the first frame on, the window never leaves either face out.
        EXPECT_TRUE(holds(pipeline.auto_framer().current(), *faces.group, 0.0f)) << i;
    }
    // Settled on a shot of both, with room around them, closer than the whole frame.
    const NormRect& shot = pipeline.auto_framer().current();
    EXPECT_TRUE(pipeline.auto_framer().framing_group());
    EXPECT_EQ(shot, pipeline.auto_framer().target());
    EXPECT_TRUE(holds(shot, *faces.group, 0.1f));
    EXPECT_LT(shot.height, 0.95f);
}

TEST(NaturalFraming, ASecondPersonComesAndGoesWithoutTheShotHopping) {
    // The portrait alone, then the footballer beside him for two seconds, then alone again.
    const Frame alone = test::portrait_stage(1.3f, 170, 230);
    Frame together = alone.copy();
    test::paste(together, test::footballer_photo(), test::FOOTBALLER_PART, 3.6f, 770, 170);
    const FaceDetection portrait = faces_on(alone);
    const FaceDetection both = faces_on(together);
    ASSERT_TRUE(both.group);
    std::vector<Frame> frames;
    for (int i = 0; i < 210; ++i)
        frames.push_back((i >= 60 && i < 120 ? together : alone).copy());
    VideoPipeline pipeline(natural_settings(), std::make_unique<FramesCamera>(std::move(frames)));
    ASSERT_TRUE(pipeline.start());
    NormRect single_shot;
    for (int i = 0; i < 210; ++i) {
        const Result<ProcessedFrame> out = pipeline.process_frame();
        ASSERT_TRUE(out);
        const AutoFramer& framer = pipeline.auto_framer();
        // The portrait, followed from the start, is in every picture.
        EXPECT_TRUE(holds(framer.current(), portrait.bbox, 0.0f)) << i;
        EXPECT_TRUE(out->stats.face_tracked) << i;
        if (i == 59) {
            EXPECT_FALSE(framer.framing_group());
            single_shot = framer.target();
        }
        if (i == 119) {
            // Both in the shot while both are there.
            EXPECT_TRUE(framer.framing_group());
            EXPECT_TRUE(holds(framer.current(), *both.group, 0.0f));
        }
    }
    // Alone again: back to the same shot of him.
    EXPECT_FALSE(pipeline.auto_framer().framing_group());
    EXPECT_EQ(pipeline.auto_framer().target(), single_shot);
    EXPECT_EQ(pipeline.auto_framer().current(), single_shot);
}

TEST(NaturalFraming, GazeIsCorrectedOnlyOnEyesSeen) {
    // The portrait for a second, then an empty wall: the held face is no place for a warp.
    std::vector<Frame> frames;
    const Frame face = test::portrait_stage(1.3f, 470, 230);
    for (int i = 0; i < 30; ++i)
        frames.push_back(face.copy());
    for (int i = 0; i < 30; ++i)
        frames.push_back(test::filled_frame(1280, 720, {70, 70, 75}));
    VideoPipeline pipeline(natural_settings(), std::make_unique<FramesCamera>(std::move(frames)));
    ASSERT_TRUE(pipeline.start());
    for (int i = 0; i < 60; ++i) {
        const Result<ProcessedFrame> out = pipeline.process_frame();
        ASSERT_TRUE(out);
        EXPECT_TRUE(out->stats.face_tracked) << i;
        EXPECT_EQ(out->stats.gaze_corrected, i < 30) << i;
    }
}

// The output frames of `out.y4m`, one at a time.
template <typename Look>
void for_each_frame(const fs::path& path, Look look) {
    FootageSource footage(std::fopen(path.string().c_str(), "rb"), true, "out", std::nullopt);
    ASSERT_TRUE(footage.start());
    for (std::size_t i = 0;; ++i) {
        Result<Frame> frame = footage.capture_frame();
        if (!frame)
            break;
        look(i, *frame);
    }
}

TEST(NaturalFraming, AStillSubjectGivesAStillPicture) {
    // The portrait held still, as footage: once the shot has settled, every frame is the same,
    // byte for byte (measured: the last change at frame 63).
    const test::TempDir dir("natural_still");
    const Frame stage =
        test::show(test::portrait_stage(0.9f, 500, 250), {0.0f, 0.0f, 1.0f, 1.0f}, 640, 360);
    std::vector<Frame> clip;
    for (int i = 0; i < 100; ++i)
        clip.push_back(stage.copy());
    write_clip(dir.path() / "clip.y4m", clip);
    test::RunOptions options;
    options.cwd = dir.path();
    const test::ProcessResult run = test::run_cinlume(
        {"--input", "clip.y4m", "--face-detector", "cascade", "--y4m", "out.y4m"}, options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    Frame previous;
    std::size_t last_change = 0;
    std::size_t count = 0;
    for_each_frame(dir.path() / "out.y4m", [&](std::size_t i, const Frame& frame) {
        if (!previous.data.empty() && frame.data != previous.data)
            last_change = i;
        previous = frame.copy();
        count = i + 1;
    });
    EXPECT_EQ(count, 100u);
    EXPECT_LT(last_change, 90u);
    // The shot: the face a fifth to a third of the picture high, in the middle third across,
    // its centre above the middle.
    const FaceDetection framed = faces_on(previous);
    const NormPoint c = centre(framed.bbox);
    EXPECT_GT(framed.bbox.height, 0.2f);
    EXPECT_LT(framed.bbox.height, 0.34f);
    EXPECT_GT(c.x, 1.0f / 3.0f);
    EXPECT_LT(c.x, 2.0f / 3.0f);
    EXPECT_LT(c.y, 0.5f);
}

}  // namespace
}  // namespace cinlume
