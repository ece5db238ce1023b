// The parts of the cascade detector that need no OpenCV: model names, the box convention, the
// choice among several faces and the mapping onto the canvas.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cinlume/ascii.hpp"
#include "tracking/cascade_dir.hpp"
#include "tracking/cascade_face_detector.hpp"

namespace cinlume {
namespace {

// The models in opencv-data's layout, under cascade_dir().
constexpr std::string_view LBP_MODEL = "lbpcascades/lbpcascade_frontalface.xml";
constexpr std::string_view HAAR_MODEL = "haarcascades/haarcascade_frontalface_alt2.xml";
constexpr std::string_view EYE_MODEL = "haarcascades/haarcascade_eye.xml";

// The face's skin ellipse in cascade box sizes: a little narrower than the box, reaching from the
// hairline above it to the chin below it.
constexpr float FACE_WIDTH = 0.9f;
constexpr float FACE_HEIGHT = 1.25f;
constexpr float FACE_CENTRE_Y = 0.55f;
// Share of an ellipse's width (or height) between the 10th and 90th percentile of its points'
// x (or y): 2 u where F(u) = 0.9 for the semicircle law, u = 0.3435.
constexpr float SKIN_PERCENTILE_SPAN = 0.687f;
// The detectors' cap on a box corner.
constexpr float MAX_CORNER = 0.85f;

std::int64_t squared_centre_distance(const CascadeHit& a, const CascadeHit& b) {
    // Twice the centres, so the arithmetic stays in integers.
    const std::int64_t dx = (2 * std::int64_t{a.x} + a.width) - (2 * std::int64_t{b.x} + b.width);
    const std::int64_t dy = (2 * std::int64_t{a.y} + a.height) - (2 * std::int64_t{b.y} + b.height);
    return dx * dx + dy * dy;
}

// True when a goes before b among equally good hits.
bool earlier(const CascadeHit& a, const CascadeHit& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

// True when eye hit a is the stronger: more votes, then larger, then earlier.
bool stronger(const CascadeHit& a, const CascadeHit& b) {
    const std::int64_t area_a = std::int64_t{a.width} * a.height;
    const std::int64_t area_b = std::int64_t{b.width} * b.height;
    return a.votes != b.votes ? a.votes > b.votes
           : area_a != area_b ? area_a > area_b
                              : earlier(a, b);
}

}  // namespace

std::optional<FaceDetectorKind> parse_face_detector_kind(std::string_view text) {
    if (ascii_equals_ignoring_case(text, "skin"))
        return FaceDetectorKind::Skin;
    if (ascii_equals_ignoring_case(text, "cascade"))
        return FaceDetectorKind::Cascade;
    return std::nullopt;
}

std::filesystem::path face_model_path(std::string_view word) {
    if (word == "lbp")
        return (cascade_dir() / LBP_MODEL).make_preferred();
    if (word == "haar")
        return (cascade_dir() / HAAR_MODEL).make_preferred();
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(word.data()), word.size()));
}

std::filesystem::path default_face_model() {
    return face_model_path("lbp");
}

std::filesystem::path default_eye_model() {
    return (cascade_dir() / EYE_MODEL).make_preferred();
}

NormRect skin_convention_box(const CascadeHit& hit, std::uint32_t frame_width,
                             std::uint32_t frame_height) {
    const float fw = static_cast<float>(frame_width);
    const float fh = static_cast<float>(frame_height);
    const float w = static_cast<float>(hit.width);
    const float h = static_cast<float>(hit.height);
    const float cx = static_cast<float>(hit.x) + 0.5f * w;
    const float cy = static_cast<float>(hit.y) + FACE_CENTRE_Y * h;
    const float box_w = SKIN_PERCENTILE_SPAN * FACE_WIDTH * w;
    const float box_h = SKIN_PERCENTILE_SPAN * FACE_HEIGHT * h;
    NormRect box;
    box.x = std::min((cx - 0.5f * box_w) / fw, MAX_CORNER);
    box.y = std::min((cy - 0.5f * box_h) / fh, MAX_CORNER);
    box.width = box_w / fw;
    box.height = box_h / fh;
    return box;
}

std::size_t pick_hit(std::span<const CascadeHit> hits, const std::optional<CascadeHit>& previous) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < hits.size(); ++i) {
        const CascadeHit& a = hits[i];
        const CascadeHit& b = hits[best];
        bool better = false;
        if (previous) {
            const std::int64_t da = squared_centre_distance(a, *previous);
            const std::int64_t db = squared_centre_distance(b, *previous);
            better = da != db ? da < db : earlier(a, b);
        } else {
            const std::int64_t area_a = std::int64_t{a.width} * a.height;
            const std::int64_t area_b = std::int64_t{b.width} * b.height;
            better = a.votes != b.votes ? a.votes > b.votes
                     : area_a != area_b ? area_a > area_b
                                        : earlier(a, b);
        }
        if (better)
            best = i;
    }
    return best;
}

std::optional<EyePair> pick_eye_pair(std::span<const CascadeHit> eyes, const CascadeHit& face) {
    // Twice the centres, so the halves split in integers.
    const std::int64_t face_mid = 2 * std::int64_t{face.x} + face.width;
    std::optional<CascadeHit> left;
    std::optional<CascadeHit> right;
    for (const CascadeHit& eye : eyes) {
        const std::int64_t mid = 2 * std::int64_t{eye.x} + eye.width;
        std::optional<CascadeHit>& side = mid < face_mid ? left : right;
        if (mid == face_mid)
            continue;
        if (!side || stronger(eye, *side))
            side = eye;
    }
    if (!left || !right)
        return std::nullopt;
    const float face_w = static_cast<float>(face.width);
    const float lw = static_cast<float>(left->width);
    const float rw = static_cast<float>(right->width);
    if (std::max(lw, rw) > EYE_SIZE_RATIO * std::min(lw, rw))
        return std::nullopt;
    const float dy = 0.5f * static_cast<float>((2 * std::int64_t{right->y} + right->height) -
                                               (2 * std::int64_t{left->y} + left->height));
    if (std::abs(dy) > EYE_LEVEL_TOLERANCE * face_w)
        return std::nullopt;
    const float dx = 0.5f * static_cast<float>((2 * std::int64_t{right->x} + right->width) -
                                               (2 * std::int64_t{left->x} + left->width));
    if (dx < EYE_SPACING_MIN * face_w || dx > EYE_SPACING_MAX * face_w)
        return std::nullopt;
    return EyePair{*left, *right};
}

FaceDetection face_in_window(const FaceDetection& face, const NormRect& window) {
    const auto to_window = [&](NormPoint p) {
        return NormPoint{(p.x - window.x) / window.width, (p.y - window.y) / window.height};
    };
    FaceDetection mapped;
    const NormPoint corner = to_window({face.bbox.x, face.bbox.y});
    mapped.bbox = {std::min(corner.x, MAX_CORNER), std::min(corner.y, MAX_CORNER),
                   face.bbox.width / window.width, face.bbox.height / window.height};
    mapped.left_eye = to_window(face.left_eye);
    mapped.right_eye = to_window(face.right_eye);
    return mapped;
}

}  // namespace cinlume
