// The cascade detector on OpenCV's object detection.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "tracking/cascade_face_detector.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {
namespace {

// Size step between the scales of a whole-frame search and of a search near the last face, and
// how many overlapping raw hits make a face.
constexpr double FULL_SCALE_STEP = 1.1;
constexpr double NEAR_SCALE_STEP = 1.1;
constexpr int MIN_NEIGHBOURS = 3;
// A search near the last face looks this many face sizes beyond each of its sides, for faces of
// NEAR_MIN_SIZE to NEAR_MAX_SIZE times its size.
constexpr double NEAR_MARGIN = 0.5;
constexpr double NEAR_MIN_SIZE = 0.8;
constexpr double NEAR_MAX_SIZE = 1.25;
// The eye search: scale step, overlapping raw hits that make an eye, and the largest eye as a
// share of the face's width (the eye cascade's boxes measure 0.17 to 0.26 of it).
constexpr double EYE_SCALE_STEP = 1.1;
constexpr int EYE_MIN_NEIGHBOURS = 3;
constexpr double EYE_MAX_SIZE = 0.3;

// Eye centres as fractions of a face box's size from its top-left corner.
struct EyesInFace {
    NormPoint left;
    NormPoint right;
};

NormPoint eye_in_frame(NormPoint in_face, const CascadeHit& face, const cv::Mat& frame) {
    const float x = static_cast<float>(face.x) + in_face.x * static_cast<float>(face.width);
    const float y = static_cast<float>(face.y) + in_face.y * static_cast<float>(face.height);
    return {x / static_cast<float>(frame.cols), y / static_cast<float>(frame.rows)};
}

CascadeHit to_hit(const cv::Rect& r, int votes) {
    return {r.x, r.y, r.width, r.height, votes};
}

}  // namespace

struct CascadeFaceDetector::Model {
    cv::CascadeClassifier classifier;
    cv::Size window;  // the model's own window size, the smallest face it finds
    // Empty without an eye model.
    cv::CascadeClassifier eye_classifier;
    cv::Size eye_window;
    // The last face found, in pixels of the downscaled frame; empty when lost.
    std::optional<CascadeHit> previous;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint64_t frame_index = 0;
    // Reused from frame to frame.
    cv::Mat small;
    cv::Mat gray;
    cv::Mat eye_small;
    cv::Mat eye_gray;
    std::vector<CascadeHit> eye_hits;
    // The eyes of the face followed, from its last eye search, and the fresh detections of it
    // left before the next one; both cleared when the face is lost.
    std::optional<EyesInFace> eyes;
    std::uint32_t eye_countdown = 0;

    void lose_face() {
        previous.reset();
        eyes.reset();
        eye_countdown = 0;
    }
    std::vector<cv::Rect> rects;
    std::vector<int> votes;
    std::vector<CascadeHit> hits;

    // Runs the cascade over the grey copy, whose top-left corner is `origin` of the downscaled
    // frame, for faces of min_size to max_size pixels; leaves the hits in downscaled-frame
    // coordinates.
    void search(cv::Point origin, double step, cv::Size min_size, cv::Size max_size) {
        rects.clear();
        classifier.detectMultiScale(gray, rects, votes, step, MIN_NEIGHBOURS, 0, min_size,
                                    max_size);
        for (std::size_t i = 0; i < rects.size(); ++i)
            hits.push_back(to_hit(rects[i] + origin, votes[i]));
    }

    // The eyes of `face` (frame pixels) in `rgb`, when the eye cascade finds a plausible pair in
    // its eye region.
    std::optional<EyesInFace> find_eyes(const cv::Mat& rgb, const CascadeHit& face) {
        const cv::Rect frame_rect(0, 0, rgb.cols, rgb.rows);
        const int top = face.y + static_cast<int>(EYE_REGION_TOP * static_cast<float>(face.height));
        const int bottom =
            face.y + static_cast<int>(EYE_REGION_BOTTOM * static_cast<float>(face.height));
        const cv::Rect region = cv::Rect(face.x, top, face.width, bottom - top) & frame_rect;
        if (region.empty())
            return std::nullopt;
        // The face EYE_WORK_WIDTH pixels wide, whatever its size in the frame.
        const double scale = static_cast<double>(EYE_WORK_WIDTH) / face.width;
        const cv::Size size(std::max(1, static_cast<int>(region.width * scale + 0.5)),
                            std::max(1, static_cast<int>(region.height * scale + 0.5)));
        if (size.width < eye_window.width || size.height < eye_window.height)
            return std::nullopt;
        cv::resize(rgb(region), eye_small, size, 0, 0,
                   scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::cvtColor(eye_small, eye_gray, cv::COLOR_RGB2GRAY);
        rects.clear();
        const int max_eye = static_cast<int>(EYE_MAX_SIZE * EYE_WORK_WIDTH);
        eye_classifier.detectMultiScale(eye_gray, rects, votes, EYE_SCALE_STEP, EYE_MIN_NEIGHBOURS,
                                        0, eye_window, cv::Size(max_eye, max_eye));
        eye_hits.clear();
        for (std::size_t i = 0; i < rects.size(); ++i)
            eye_hits.push_back(to_hit(rects[i], votes[i]));
        // The face in the copy's pixels: its left edge and top relative to the region's.
        const CascadeHit face_in_copy{static_cast<int>((face.x - region.x) * scale),
                                      static_cast<int>((face.y - region.y) * scale),
                                      static_cast<int>(EYE_WORK_WIDTH),
                                      static_cast<int>(face.height * scale), face.votes};
        const std::optional<EyePair> pair = pick_eye_pair(eye_hits, face_in_copy);
        if (!pair)
            return std::nullopt;
        // Eye centres back in frame pixels, as fractions of the face box.
        const float sx = static_cast<float>(region.width) / static_cast<float>(size.width);
        const float sy = static_cast<float>(region.height) / static_cast<float>(size.height);
        const auto centre = [&](const CascadeHit& eye) {
            const float x = static_cast<float>(region.x) +
                            sx * (static_cast<float>(eye.x) + 0.5f * static_cast<float>(eye.width));
            const float y =
                static_cast<float>(region.y) +
                sy * (static_cast<float>(eye.y) + 0.5f * static_cast<float>(eye.height));
            return NormPoint{(x - static_cast<float>(face.x)) / static_cast<float>(face.width),
                             (y - static_cast<float>(face.y)) / static_cast<float>(face.height)};
        };
        return EyesInFace{centre(pair->left), centre(pair->right)};
    }
};

Result<CascadeFaceDetector> CascadeFaceDetector::load(
    const std::filesystem::path& model, const std::optional<std::filesystem::path>& eye_model) {
    const std::string name = model.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(model, ec))
        return fail(fmt::format("face model not found: {}", name));
    if (!std::ifstream(model, std::ios::binary))
        return fail(fmt::format("cannot read the face model {}", name));
    // One thread and no OpenCL: the same frames give the same boxes on every run and machine.
    cv::setNumThreads(0);
    cv::ocl::setUseOpenCL(false);
    auto loaded = std::make_unique<Model>();
    bool ok = false;
    try {
        ok = loaded->classifier.load(name);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok || loaded->classifier.empty())
        return fail(fmt::format("the face model {} is not an OpenCV cascade", name));
    loaded->window = loaded->classifier.getOriginalWindowSize();
    // Without a readable eye model the eye points follow from the box, as the skin detector's.
    std::error_code eye_ec;
    if (eye_model && std::filesystem::is_regular_file(*eye_model, eye_ec)) {
        try {
            if (!loaded->eye_classifier.load(eye_model->string()))
                loaded->eye_classifier = cv::CascadeClassifier();
        } catch (const cv::Exception&) {
            loaded->eye_classifier = cv::CascadeClassifier();
        }
        if (!loaded->eye_classifier.empty())
            loaded->eye_window = loaded->eye_classifier.getOriginalWindowSize();
    }
    return CascadeFaceDetector(std::move(loaded));
}

CascadeFaceDetector::CascadeFaceDetector(std::unique_ptr<Model> model) : model_(std::move(model)) {}
CascadeFaceDetector::CascadeFaceDetector(CascadeFaceDetector&&) noexcept = default;
CascadeFaceDetector& CascadeFaceDetector::operator=(CascadeFaceDetector&&) noexcept = default;
CascadeFaceDetector::~CascadeFaceDetector() = default;

bool CascadeFaceDetector::finds_eyes() const {
    return !model_->eye_classifier.empty();
}

std::optional<FaceDetection> CascadeFaceDetector::held_face() const {
    if (!last_detection_)
        return std::nullopt;
    FaceDetection held = *last_detection_;
    held.held = true;
    return held;
}

std::optional<FaceDetection> CascadeFaceDetector::detect(const Frame& frame) {
    if (frame.width < MIN_DETECT_SIZE || frame.height < MIN_DETECT_SIZE)
        return std::nullopt;
    Model& m = *model_;
    if (frame.width != m.frame_width || frame.height != m.frame_height) {
        m.lose_face();
        m.frame_width = frame.width;
        m.frame_height = frame.height;
    }
    const bool scheduled = m.frame_index % FULL_SEARCH_INTERVAL == 0;
    ++m.frame_index;
    if (!scheduled && !m.previous)
        return held_face();

    // An integer factor keeps the area average on OpenCV's fast path, and makes the copy of a
    // part of the frame exactly that part of the copy of the whole frame.
    const int factor = static_cast<int>(std::max<std::uint32_t>(1, frame.width / WORK_WIDTH));
    const cv::Rect whole(0, 0, static_cast<int>(frame.width) / factor,
                         static_cast<int>(frame.height) / factor);
    cv::Rect area = whole;
    cv::Size min_size = m.window;
    cv::Size max_size;
    double step = FULL_SCALE_STEP;
    if (!scheduled) {
        const CascadeHit& p = *m.previous;
        const int mx = static_cast<int>(NEAR_MARGIN * p.width);
        const int my = static_cast<int>(NEAR_MARGIN * p.height);
        area = cv::Rect(p.x - mx, p.y - my, p.width + 2 * mx, p.height + 2 * my) & whole;
        min_size = cv::Size(std::max(m.window.width, static_cast<int>(NEAR_MIN_SIZE * p.width)),
                            std::max(m.window.height, static_cast<int>(NEAR_MIN_SIZE * p.height)));
        max_size = cv::Size(static_cast<int>(NEAR_MAX_SIZE * p.width) + 1,
                            static_cast<int>(NEAR_MAX_SIZE * p.height) + 1);
        step = NEAR_SCALE_STEP;
    }
    // Only the searched part of the frame is downscaled and turned grey.
    const cv::Mat rgb(static_cast<int>(frame.height), static_cast<int>(frame.width), CV_8UC3,
                      const_cast<std::uint8_t*>(frame.data.data()));
    const cv::Rect source(area.x * factor, area.y * factor, area.width * factor,
                          area.height * factor);
    m.hits.clear();
    if (area.width >= m.window.width && area.height >= m.window.height) {
        cv::resize(rgb(source), m.small, area.size(), 0, 0, cv::INTER_AREA);
        cv::cvtColor(m.small, m.gray, cv::COLOR_RGB2GRAY);
        m.search(area.tl(), step, min_size, max_size);
    }

    if (m.hits.empty()) {
        m.lose_face();
        return held_face();
    }
    const CascadeHit hit = m.hits[pick_hit(m.hits, m.previous)];
    m.previous = hit;
    const CascadeHit in_frame{hit.x * factor, hit.y * factor, hit.width * factor,
                              hit.height * factor, hit.votes};
    last_face_ = skin_convention_box(in_frame, frame.width, frame.height);
    FaceDetection found = FaceDetection::from_box(*last_face_);
    if (finds_eyes()) {
        // Between eye searches the eyes move with the face box.
        if (m.eye_countdown == 0) {
            m.eyes = m.find_eyes(rgb, in_frame);
            m.eye_countdown = EYE_SEARCH_INTERVAL;
        }
        --m.eye_countdown;
        if (m.eyes) {
            found.left_eye = eye_in_frame(m.eyes->left, in_frame, rgb);
            found.right_eye = eye_in_frame(m.eyes->right, in_frame, rgb);
        }
    }
    last_detection_ = found;
    return found;
}

}  // namespace cinlume
