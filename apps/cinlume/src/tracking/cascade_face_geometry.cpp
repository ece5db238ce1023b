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
// With FACE_CENTRE_Y the ellipse spans 0.55 - 0.625 = -0.075 box heights (just above the box top)
// to 1.175 (below its bottom).
constexpr float FACE_HEIGHT = 1.25f;
constexpr float FACE_CENTRE_Y = 0.55f;
// Share of an ellipse's width (or height) between the 10th and 90th percentile of its points'
// x (or y): 2 u where F(u) = 0.9 for the semicircle law, u = 0.3435.
constexpr float SKIN_PERCENTILE_SPAN = 0.687f;
// The detectors' cap on a box corner.
constexpr float MAX_CORNER = 0.85f;

// Returns four times the true squared distance, which still orders distances correctly: boxes
// {0,0,10,10} and {10,0,10,10} give dx = 10 - 30 = -20 and 400. The 64-bit sums keep large
// coordinates from overflowing.
std::int64_t squared_centre_distance(const CascadeHit& a, const CascadeHit& b) {
    // Twice the centres, so the arithmetic stays in integers.
    const std::int64_t dx = (2 * std::int64_t{a.x} + a.width) - (2 * std::int64_t{b.x} + b.width);
    const std::int64_t dy = (2 * std::int64_t{a.y} + a.height) - (2 * std::int64_t{b.y} + b.height);
    return dx * dx + dy * dy;
}

// True when a goes before b among equally good hits.
bool earlier(const CascadeHit& a, const CascadeHit& b) {
    // Topmost first, then leftmost; two hits with the same corner are each not earlier than the
    // other, so the one met first stays chosen.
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

// Only the words skin and cascade, in any ASCII case, give a kind; anything else, the empty text
// included, gives none.
std::optional<FaceDetectorKind> parse_face_detector_kind(std::string_view text) {
    if (ascii_equals_ignoring_case(text, "skin"))
        return FaceDetectorKind::Skin;
    if (ascii_equals_ignoring_case(text, "cascade"))
        return FaceDetectorKind::Cascade;
    return std::nullopt;
}

// "lbp" and "haar" match exactly and case-sensitively. Any other word is taken as a path, its
// bytes read as UTF-8 through char8_t, so a non-ASCII file name keeps its characters.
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

// For example, the hit {100,100,200,200} in a 1000x800 frame gives cx = 200, cy = 210 and a box of
// 123.66 x 171.75 pixels. That is x 0.138, y 0.155, width 0.124, height 0.215. The corner is only
// capped from above and the width is kept, so near an edge the box can start below 0 or end past
// 1.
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

// With a previous hit, the centre nearest to it wins, ties going to the earlier hit. Without one,
// most votes wins, then largest area, then earlier. An empty span also returns 0, so the caller
// needs at least one hit before indexing with the result.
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

// Area comes before votes here: a 100x100 box with 3 votes beats an 80x80 box with 9. An empty
// span returns 0.
std::size_t largest_hit(std::span<const CascadeHit> hits) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < hits.size(); ++i) {
        const CascadeHit& a = hits[i];
        const CascadeHit& b = hits[best];
        const std::int64_t area_a = std::int64_t{a.width} * a.height;
        const std::int64_t area_b = std::int64_t{b.width} * b.height;
        const bool better = area_a != area_b     ? area_a > area_b
                            : a.votes != b.votes ? a.votes > b.votes
                                                 : earlier(a, b);
        if (better)
            best = i;
    }
    return best;
}

// The doubled centres are compared with a doubled limit, so the shift allowed is STILL_SHIFT box
// widths and heights in real pixels. update then keeps the reported box and takes only the votes,
// so small jitter does not move it. Height change is not compared.
bool keeps_place(const CascadeHit& reported, const CascadeHit& fresh) {
    // Twice the centres, so the arithmetic stays in integers until the comparison.
    const float dx = static_cast<float>(std::abs((2 * std::int64_t{fresh.x} + fresh.width) -
                                                 (2 * std::int64_t{reported.x} + reported.width)));
    const float dy = static_cast<float>(std::abs((2 * std::int64_t{fresh.y} + fresh.height) -
                                                 (2 * std::int64_t{reported.y} + reported.height)));
    const float w = static_cast<float>(reported.width);
    const float h = static_cast<float>(reported.height);
    const float dw = static_cast<float>(std::abs(std::int64_t{fresh.width} - reported.width));
    return dx <= 2.0f * STILL_SHIFT * w && dy <= 2.0f * STILL_SHIFT * h && dw <= STILL_SCALE * w;
}

// A hit may continue a track: its centre within half a face size of the track's box, and of a
// similar width.
bool may_continue(const CascadeHit& track, const CascadeHit& hit) {
    // In doubled coordinates the track's box grows by half its size on each side: left = 2x - w is
    // x - w/2. Widths from 2/3 to 3/2 of the track's pass, so a track 90 wide takes hits 60 to 135
    // wide.
    const std::int64_t cx = 2 * std::int64_t{hit.x} + hit.width;
    const std::int64_t cy = 2 * std::int64_t{hit.y} + hit.height;
    const std::int64_t left = 2 * std::int64_t{track.x} - track.width;
    const std::int64_t right = 2 * std::int64_t{track.x} + 3 * std::int64_t{track.width};
    const std::int64_t top = 2 * std::int64_t{track.y} - track.height;
    const std::int64_t bottom = 2 * std::int64_t{track.y} + 3 * std::int64_t{track.height};
    const std::int64_t w = hit.width;
    return cx >= left && cx <= right && cy >= top && cy <= bottom && 3 * w >= 2 * track.width &&
           2 * w <= 3 * std::int64_t{track.width};
}

// Edges count as inside. The test is one-sided (the hit's centre in the box), so update checks
// both ways round.
bool centred_inside(const CascadeHit& box, const CascadeHit& hit) {
    const std::int64_t cx = 2 * std::int64_t{hit.x} + hit.width;
    const std::int64_t cy = 2 * std::int64_t{hit.y} + hit.height;
    return cx >= 2 * std::int64_t{box.x} && cx <= 2 * (std::int64_t{box.x} + box.width) &&
           cy >= 2 * std::int64_t{box.y} && cy <= 2 * (std::int64_t{box.y} + box.height);
}

// On equal distance the strict comparison keeps the lower index. Returns none when no hit
// qualifies or the span is empty.
std::optional<std::size_t> nearest_continuation(const CascadeHit& track,
                                                std::span<const CascadeHit> hits) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (!may_continue(track, hits[i]))
            continue;
        if (!best ||
            squared_centre_distance(track, hits[i]) < squared_centre_distance(track, hits[*best]))
            best = i;
    }
    return best;
}

// next_id_ is kept, so ids given after a clear keep counting up from before it.
void FaceTracks::clear() {
    tracks_.clear();
    followed_id_.reset();
}

// Returns nullptr when no id is followed or its track was erased. The pointer is into tracks_, so
// the next update, which erases and appends, invalidates it.
const FaceTrack* FaceTracks::followed() const {
    for (const FaceTrack& t : tracks_) {
        if (followed_id_ && t.id == *followed_id_)
            return &t;
    }
    return nullptr;
}

// Matching is greedy: every allowed track-hit pair is sorted by distance and taken nearest first,
// each track and each hit at most once. Unmatched tracks age, and new_hits that overlap no track
// become tracks.
void FaceTracks::update(std::span<const CascadeHit> hits, std::span<const CascadeHit> new_hits) {
    // Candidate pairs, nearest first; ties by track, then by hit order.
    struct Pair {
        std::int64_t distance;
        std::size_t track;
        std::size_t hit;
    };
    std::vector<Pair> pairs;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        for (std::size_t h = 0; h < hits.size(); ++h) {
            if (may_continue(tracks_[t].hit, hits[h]))
                pairs.push_back({squared_centre_distance(tracks_[t].hit, hits[h]), t, h});
        }
    }
    // The full tie order makes the matches depend only on the inputs, not on how std::sort places
    // equal elements.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.distance != b.distance ? a.distance < b.distance
               : a.track != b.track     ? a.track < b.track
                                        : a.hit < b.hit;
    });
    std::vector<bool> hit_used(hits.size(), false);
    for (FaceTrack& t : tracks_)
        t.fresh = false;
    for (const Pair& p : pairs) {
        FaceTrack& t = tracks_[p.track];
        if (t.fresh || hit_used[p.hit])
            continue;
        hit_used[p.hit] = true;
        t.fresh = true;
        t.misses = 0;
        // seen is capped at ESTABLISHED_FRAMES, and once established is set it stays set for the
        // track's life.
        t.seen = std::min(t.seen + 1, ESTABLISHED_FRAMES);
        t.established = t.established || t.seen >= ESTABLISHED_FRAMES;
        const CascadeHit& hit = hits[p.hit];
        if (keeps_place(t.hit, hit)) {
            t.hit.votes = hit.votes;
        } else {
            t.hit = hit;
        }
    }
    // Misses count matchless updates in a row, since a match resets them. A track lasts through
    // MAX_MISSES such updates and is erased on the next one.
    for (FaceTrack& t : tracks_) {
        if (!t.fresh)
            ++t.misses;
    }
    std::erase_if(tracks_, [](const FaceTrack& t) { return t.misses > MAX_MISSES; });
    // The faces of the first search that finds any are taken at once.
    const bool first_faces = tracks_.empty();
    for (const CascadeHit& hit : new_hits) {
        // Tracks added earlier in this loop count too, so of two new hits where one is centred in
        // the other, only the first in new_hits becomes a track.
        const bool taken = std::any_of(tracks_.begin(), tracks_.end(), [&](const FaceTrack& t) {
            return centred_inside(t.hit, hit) || centred_inside(hit, t.hit);
        });
        if (!taken)
            tracks_.push_back({hit, next_id_++, 0, true, 1, first_faces});
    }
    // A new face is followed only when the old one is gone. Established tracks compete if any
    // exist, otherwise all tracks do, and the largest box wins. boxes is never empty here, and
    // index maps the winner back to tracks_.
    if (!followed() && !tracks_.empty()) {
        const bool any_established = std::any_of(tracks_.begin(), tracks_.end(),
                                                 [](const FaceTrack& t) { return t.established; });
        std::vector<CascadeHit> boxes;
        std::vector<std::size_t> index;
        for (std::size_t k = 0; k < tracks_.size(); ++k) {
            if (tracks_[k].established || !any_established) {
                boxes.push_back(tracks_[k].hit);
                index.push_back(k);
            }
        }
        followed_id_ = tracks_[index[largest_hit(boxes)]].id;
    } else if (tracks_.empty()) {
        followed_id_.reset();
    }
}

// Left means smaller image x, and a hit centred exactly on the midline is skipped. Each side keeps
// its strongest hit, then the pair must pass the size ratio, level and spacing tests, scaled by
// the face's width.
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
    // Half the doubled difference is the real gap between centres: eyes at x 20 and 80, both 30
    // wide, give 0.5 * (190 - 70) = 60 pixels.
    const float dx = 0.5f * static_cast<float>((2 * std::int64_t{right->x} + right->width) -
                                               (2 * std::int64_t{left->x} + left->width));
    if (dx < EYE_SPACING_MIN * face_w || dx > EYE_SPACING_MAX * face_w)
        return std::nullopt;
    return EyePair{*left, *right};
}

// Re-expresses frame-normalised coordinates in the window's own: p' = (p - corner) / size. A
// window {0.25, 0.25, 0.5, 0.5} maps an eye at (0.5, 0.4) to (0.5, 0.3). The window's width and
// height are divisors, so they must be nonzero.
FaceDetection face_in_window(const FaceDetection& face, const NormRect& window) {
    const auto to_window = [&](NormPoint p) {
        return NormPoint{(p.x - window.x) / window.width, (p.y - window.y) / window.height};
    };
    const auto box_to_window = [&](const NormRect& box) {
        const NormPoint corner = to_window({box.x, box.y});
        // Box corners are capped at MAX_CORNER as in skin_convention_box; eye points are not
        // capped and may fall outside 0 to 1.
        return NormRect{std::min(corner.x, MAX_CORNER), std::min(corner.y, MAX_CORNER),
                        box.width / window.width, box.height / window.height};
    };
    FaceDetection mapped = face;
    mapped.bbox = box_to_window(face.bbox);
    mapped.left_eye = to_window(face.left_eye);
    mapped.right_eye = to_window(face.right_eye);
    if (face.group)
        mapped.group = box_to_window(*face.group);
    return mapped;
}

}  // namespace cinlume
