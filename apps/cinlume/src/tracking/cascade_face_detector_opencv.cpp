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
// The fine copy of a whole-frame search looks for faces up to this share beyond the smallest
// face of the coarse copy.
constexpr double FINE_OVERLAP = 1.2;
// The fine copy's scale step: coarser than the coarse copy's, as it is four times the pixels (it
// still finds every face of the measured clips that the finer step finds).
constexpr double FINE_SCALE_STEP = 1.2;
constexpr double NEAR_SCALE_STEP = 1.1;
constexpr int MIN_NEIGHBOURS = 3;
// A search near a face looks this many face sizes beyond each of its sides, for faces of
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
    // The faces in view, in frame pixels.
    FaceTracks tracks;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;
    std::uint64_t frame_index = 0;
    // Reused from frame to frame.
    cv::Mat small;
    cv::Mat gray;
    cv::Mat eye_small;
    cv::Mat eye_gray;
    std::vector<CascadeHit> eye_hits;
    // The eyes of the followed face, from its last eye search, and the fresh detections of it
    // left before the next one; reset when another face is followed.
    std::optional<std::uint32_t> eyes_of;
    std::optional<EyesInFace> eyes;
    std::uint32_t eye_countdown = 0;
    // The face box of the last eye search, and fresh detections left before a search even
    // though it has not moved.
    std::optional<CascadeHit> eyes_box;
    std::uint32_t eye_refresh = 0;

    void lose_faces() {
        tracks.clear();
        eyes_of.reset();
        eyes.reset();
        eyes_box.reset();
        eye_countdown = 0;
        eye_refresh = 0;
    }
    std::vector<cv::Rect> rects;
    std::vector<int> votes;
    std::vector<CascadeHit> hits;
    std::vector<CascadeHit> candidates;

    // Searches `area` (frame pixels) on a copy downscaled by `factor`, for faces of min_size to
    // max_size frame pixels (an empty max_size: no limit); adds the hits in frame pixels. An
    // integer factor keeps the area average on OpenCV's fast path, and the copy of a part of the
    // frame is exactly that part of the copy of the whole frame.
    void search(const cv::Mat& rgb, cv::Rect area, int factor, double step, cv::Size min_size,
                cv::Size max_size) {
        const cv::Rect whole(0, 0, rgb.cols / factor, rgb.rows / factor);
        const cv::Rect small_area =
            cv::Rect(area.x / factor, area.y / factor, (area.width + factor - 1) / factor,
                     (area.height + factor - 1) / factor) &
            whole;
        const cv::Size small_min(std::max(window.width, min_size.width / factor),
                                 std::max(window.height, min_size.height / factor));
        const cv::Size small_max =
            max_size.empty() ? cv::Size()
                             : cv::Size(max_size.width / factor + 1, max_size.height / factor + 1);
        if (small_area.width < small_min.width || small_area.height < small_min.height)
            return;
        if (!small_max.empty() &&
            (small_max.width < small_min.width || small_max.height < small_min.height))
            return;
        const cv::Rect source(small_area.x * factor, small_area.y * factor,
                              small_area.width * factor, small_area.height * factor);
        cv::resize(rgb(source), small, small_area.size(), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, gray, cv::COLOR_RGB2GRAY);
        rects.clear();
        classifier.detectMultiScale(gray, rects, votes, step, MIN_NEIGHBOURS, 0, small_min,
                                    small_max);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const cv::Rect r = rects[i] + small_area.tl();
            hits.push_back(
                {r.x * factor, r.y * factor, r.width * factor, r.height * factor, votes[i]});
        }
    }

    // The whole frame: faces the coarse copy can hold, then smaller ones down to MIN_FACE_SHARE
    // of the frame height on a finer copy; a fine hit centred inside a coarse one is the same
    // face. The hits before `first` are another search's.
    void search_whole(const cv::Mat& rgb, std::size_t first) {
        const int coarse = std::max(1, rgb.cols / static_cast<int>(WORK_WIDTH));
        const int fine = std::clamp(static_cast<int>(MIN_FACE_SHARE * static_cast<float>(rgb.rows) /
                                                     static_cast<float>(window.height)),
                                    1, coarse);
        const cv::Rect whole(0, 0, rgb.cols, rgb.rows);
        search(rgb, whole, coarse, FULL_SCALE_STEP, cv::Size(), cv::Size());
        if (fine == coarse)
            return;
        const std::size_t coarse_hits = hits.size();
        // Up to a little past the smallest face of the coarse copy, so none falls between.
        const cv::Size largest(static_cast<int>(window.width * coarse * FINE_OVERLAP),
                               static_cast<int>(window.height * coarse * FINE_OVERLAP));
        search(rgb, whole, fine, FINE_SCALE_STEP, cv::Size(), largest);
        // Iterators only now: the fine search may have moved the hits.
        const auto coarse_begin = hits.begin() + static_cast<std::ptrdiff_t>(first);
        const auto begin = hits.begin() + static_cast<std::ptrdiff_t>(coarse_hits);
        hits.erase(std::remove_if(begin, hits.end(),
                                  [&](const CascadeHit& h) {
                                      const int cx = h.x + h.width / 2;
                                      const int cy = h.y + h.height / 2;
                                      return std::any_of(
                                          coarse_begin, begin, [&](const CascadeHit& c) {
                                              return cx >= c.x && cx <= c.x + c.width &&
                                                     cy >= c.y && cy <= c.y + c.height;
                                          });
                                  }),
                   hits.end());
    }

    // Searches the whole frame and leaves after the first `first` hits those of faces not
    // followed yet that a search near them confirms on the same frame, as the near search found
    // them. The second look weeds out the coarse search's chance hits, and gives a new face the
    // box that the searches near it will give from then on.
    void confirm_new_faces(const cv::Mat& rgb, std::size_t first) {
        search_whole(rgb, first);
        candidates.assign(hits.begin() + static_cast<std::ptrdiff_t>(first), hits.end());
        hits.resize(first);
        for (const CascadeHit& c : candidates) {
            const bool followed =
                std::any_of(tracks.tracks().begin(), tracks.tracks().end(),
                            [&](const FaceTrack& t) { return centred_inside(t.hit, c); });
            if (followed)
                continue;
            const std::size_t before = hits.size();
            search_near(rgb, c);
            const std::span<const CascadeHit> found(hits.begin() + before, hits.end());
            const std::optional<std::size_t> best = nearest_continuation(c, found);
            const std::optional<CascadeHit> confirmed =
                best ? std::optional<CascadeHit>(found[*best]) : std::nullopt;
            hits.resize(before);
            if (confirmed)
                hits.push_back(*confirmed);
        }
    }

    // Near a face's last box: NEAR_MARGIN face sizes around it, for faces of NEAR_MIN_SIZE to
    // NEAR_MAX_SIZE times its size, on a copy where it is NEAR_FACE_WINDOWS model windows wide or
    // more (at most the coarse copy's factor).
    void search_near(const cv::Mat& rgb, const CascadeHit& face) {
        const int coarse = std::max(1, rgb.cols / static_cast<int>(WORK_WIDTH));
        const int factor =
            std::clamp(static_cast<int>(static_cast<float>(face.width) /
                                        (NEAR_FACE_WINDOWS * static_cast<float>(window.width))),
                       1, coarse);
        const int mx = static_cast<int>(NEAR_MARGIN * face.width);
        const int my = static_cast<int>(NEAR_MARGIN * face.height);
        const cv::Rect area =
            cv::Rect(face.x - mx, face.y - my, face.width + 2 * mx, face.height + 2 * my) &
            cv::Rect(0, 0, rgb.cols, rgb.rows);
        search(rgb, area, factor, NEAR_SCALE_STEP,
               cv::Size(static_cast<int>(NEAR_MIN_SIZE * face.width),
                        static_cast<int>(NEAR_MIN_SIZE * face.height)),
               cv::Size(static_cast<int>(NEAR_MAX_SIZE * face.width) + 1,
                        static_cast<int>(NEAR_MAX_SIZE * face.height) + 1));
    }

    // The eyes of `face` (frame pixels) in `rgb`, when the eye cascade finds a plausible pair in
    // its eye region: at a face width of EYE_WORK_WIDTHS pixels in turn, the first pair found.
    std::optional<EyesInFace> find_eyes(const cv::Mat& rgb, const CascadeHit& face) {
        for (const std::uint32_t width : EYE_WORK_WIDTHS) {
            if (std::optional<EyesInFace> eyes = find_eyes_at(rgb, face, width))
                return eyes;
        }
        return std::nullopt;
    }

    std::optional<EyesInFace> find_eyes_at(const cv::Mat& rgb, const CascadeHit& face,
                                           std::uint32_t work_width) {
        const cv::Rect frame_rect(0, 0, rgb.cols, rgb.rows);
        const int top = face.y + static_cast<int>(EYE_REGION_TOP * static_cast<float>(face.height));
        const int bottom =
            face.y + static_cast<int>(EYE_REGION_BOTTOM * static_cast<float>(face.height));
        const cv::Rect region = cv::Rect(face.x, top, face.width, bottom - top) & frame_rect;
        if (region.empty())
            return std::nullopt;
        // The face work_width pixels wide, whatever its size in the frame.
        const double scale = static_cast<double>(work_width) / face.width;
        const cv::Size size(std::max(1, static_cast<int>(region.width * scale + 0.5)),
                            std::max(1, static_cast<int>(region.height * scale + 0.5)));
        if (size.width < eye_window.width || size.height < eye_window.height)
            return std::nullopt;
        cv::resize(rgb(region), eye_small, size, 0, 0,
                   scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::cvtColor(eye_small, eye_gray, cv::COLOR_RGB2GRAY);
        rects.clear();
        const int max_eye = static_cast<int>(EYE_MAX_SIZE * work_width);
        eye_classifier.detectMultiScale(eye_gray, rects, votes, EYE_SCALE_STEP, EYE_MIN_NEIGHBOURS,
                                        0, eye_window, cv::Size(max_eye, max_eye));
        eye_hits.clear();
        for (std::size_t i = 0; i < rects.size(); ++i)
            eye_hits.push_back(to_hit(rects[i], votes[i]));
        // The face in the copy's pixels: its left edge and top relative to the region's.
        const CascadeHit face_in_copy{static_cast<int>((face.x - region.x) * scale),
                                      static_cast<int>((face.y - region.y) * scale),
                                      static_cast<int>(work_width),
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
        m.lose_faces();
        m.frame_width = frame.width;
        m.frame_height = frame.height;
    }
    const bool whole_frame = m.tracks.tracks().empty() || m.frame_index % FULL_SEARCH_INTERVAL == 0;
    ++m.frame_index;

    const cv::Mat rgb(static_cast<int>(frame.height), static_cast<int>(frame.width), CV_8UC3,
                      const_cast<std::uint8_t*>(frame.data.data()));
    // Faces followed are searched for near their boxes on every frame, the whole frame only for
    // faces not followed yet.
    m.hits.clear();
    for (const FaceTrack& t : m.tracks.tracks())
        m.search_near(rgb, t.hit);
    const std::size_t near_hits = m.hits.size();
    if (whole_frame)
        m.confirm_new_faces(rgb, near_hits);
    const std::span<const CascadeHit> hits(m.hits);
    m.tracks.update(hits.first(near_hits), hits.subspan(near_hits));

    const FaceTrack* followed = m.tracks.followed();
    if (!followed) {
        m.lose_faces();
        return held_face();
    }
    if (!followed->fresh)
        return held_face();
    if (m.eyes_of != followed->id) {
        m.eyes_of = followed->id;
        m.eyes.reset();
        m.eyes_box.reset();
        m.eye_countdown = 0;
        m.eye_refresh = 0;
    }
    const CascadeHit& face = followed->hit;
    last_face_ = skin_convention_box(face, frame.width, frame.height);
    FaceDetection found = FaceDetection::from_box(*last_face_);
    if (finds_eyes()) {
        // Between eye searches the eyes move with the face box. A face whose box has not moved
        // since the last search shows its eyes where that search found them.
        const bool moved = m.eyes_box != face;
        if (m.eye_countdown == 0 && (moved || m.eye_refresh == 0)) {
            m.eyes = m.find_eyes(rgb, face);
            m.eyes_box = face;
            m.eye_countdown = EYE_SEARCH_INTERVAL;
            m.eye_refresh = EYE_REFRESH_INTERVAL;
        }
        m.eye_countdown -= m.eye_countdown > 0 ? 1 : 0;
        m.eye_refresh -= m.eye_refresh > 0 ? 1 : 0;
        if (m.eyes) {
            found.left_eye = eye_in_frame(m.eyes->left, face, rgb);
            found.right_eye = eye_in_frame(m.eyes->right, face, rgb);
            found.eyes_seen = true;
        }
    }
    const auto& tracks = m.tracks.tracks();
    // Only established faces besides the followed one make a group.
    const auto others = std::count_if(tracks.begin(), tracks.end(), [&](const FaceTrack& t) {
        return t.established && t.id != followed->id;
    });
    if (others > 0) {
        NormRect group = *last_face_;
        for (const FaceTrack& t : tracks) {
            if (!t.established)
                continue;
            const NormRect b = skin_convention_box(t.hit, frame.width, frame.height);
            const float right = std::max(group.x + group.width, b.x + b.width);
            const float bottom = std::max(group.y + group.height, b.y + b.height);
            group.x = std::min(group.x, b.x);
            group.y = std::min(group.y, b.y);
            group.width = right - group.x;
            group.height = bottom - group.y;
        }
        found.group = group;
    }
    last_detection_ = found;
    return found;
}

}  // namespace cinlume
