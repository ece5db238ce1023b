#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cinlume/error.hpp"
#include "image/frame.hpp"
#include "image/geometry.hpp"

namespace cinlume {

// Which detector finds the face: the skin-colour one, or a trained frontal-face cascade.
enum class FaceDetectorKind { Skin, Cascade };

// "skin" or "cascade" (any letter case); anything else is absent.
std::optional<FaceDetectorKind> parse_face_detector_kind(std::string_view text);

// The model file a --face-model word names: "lbp" and "haar" are the frontal-face cascades of
// OpenCV's data in cascade_dir(), anything else is a path of its own.
std::filesystem::path face_model_path(std::string_view word);
// The model used when none is named: the installed LBP cascade.
std::filesystem::path default_face_model();
// The eye cascade the detector looks for eyes with, installed beside the face models.
std::filesystem::path default_eye_model();

// A face the cascade found, in pixels of the frame it searched: OpenCV's rectangle (columns
// [x, x + width), rows [y, y + height), as PixelRect) with the number of raw detections merged
// into it; signed, as OpenCV has it.
struct CascadeHit {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Raw detections merged into this one: how sure the cascade is.
    std::int32_t votes = 0;
    friend bool operator==(const CascadeHit&, const CascadeHit&) = default;
};

// A cascade hit on a W x H frame as a box of the skin detector's convention, so that the framing
// composes the same shot. A cascade box spans brow to mouth and about cheek to cheek; the face's
// skin is taken as the ellipse of FACE_WIDTH x FACE_HEIGHT box sizes centred FACE_CENTRE_Y box
// heights below its top, and the skin detector's box (the 10th to 90th percentile of skin samples)
// spans SKIN_PERCENTILE_SPAN of an ellipse in each direction. x and y are at most 0.85, as the
// skin detector's.
NormRect skin_convention_box(const CascadeHit& hit, std::uint32_t frame_width,
                             std::uint32_t frame_height);

// Index of the hit to follow among `hits` (not empty). With a previous hit, the one whose centre
// lies nearest to its centre; without one, the one with the most votes, then the largest. Ties go
// to the smaller y, then x, so the choice never depends on the order OpenCV reports them in.
std::size_t pick_hit(std::span<const CascadeHit> hits, const std::optional<CascadeHit>& previous);

// Index of the largest hit (by area, then more votes, then the higher and further left) among
// `hits` (not empty): the face to follow when no face is followed yet.
std::size_t largest_hit(std::span<const CascadeHit> hits);

// Whether a fresh hit is the reported one barely moved: its centre within STILL_SHIFT of the
// reported box's width and height, and its width within STILL_SCALE of it. Such a hit keeps the
// reported box, so a still face gives the same box on every frame although the cascade's boxes
// flicker by a pixel or two from one search to the next.
inline constexpr float STILL_SHIFT = 0.03f;
inline constexpr float STILL_SCALE = 0.08f;
bool keeps_place(const CascadeHit& reported, const CascadeHit& fresh);

// Whether `hit` may continue the track of a face at `track`: its centre within half a face size
// of the box, and its width 2/3 to 3/2 of the box's.
bool may_continue(const CascadeHit& track, const CascadeHit& hit);
// Whether the centre of `hit` lies in `box` (edges included).
bool centred_inside(const CascadeHit& box, const CascadeHit& hit);
// The hit among `hits` nearest to `track` that may continue it (the first of equally near ones).
std::optional<std::size_t> nearest_continuation(const CascadeHit& track,
                                                std::span<const CascadeHit> hits);

// A face followed from frame to frame, in pixels of the frame searched.
struct FaceTrack {
    CascadeHit hit;
    std::uint32_t id = 0;
    // Searches in a row that did not find it; at MAX_MISSES + 1 it is dropped.
    std::uint32_t misses = 0;
    // Found in the last frame.
    bool fresh = false;
    // Frames it was found on, up to ESTABLISHED_FRAMES.
    std::uint32_t seen = 1;
    // A face of the first search that found any, or one found on ESTABLISHED_FRAMES frames: only
    // such faces count for a group (a chance hit of a whole-frame search, gone by the next
    // frame, never widens the shot).
    bool established = false;
};

// The faces in view and the one followed among them. Every frame's hits near the tracks are
// matched to them (each hit to at most one track, nearest centres first, among those that
// may_continue it); a matched track takes
// the hit unless keeps_place holds; a track missed more than MAX_MISSES frames in a row is
// dropped. Hits of a search of the whole frame start tracks where no track is. The followed face
// stays the same while it is tracked; when it is lost, the largest established face is (or the
// largest face, when none is established).
//
// A track's box comes only from searches near it, which look around the reported box: a still
// face searched the same way every frame gives the same hit every frame.
class FaceTracks {
  public:
    static constexpr std::uint32_t MAX_MISSES = 2;
    static constexpr std::uint32_t ESTABLISHED_FRAMES = 3;

    void update(std::span<const CascadeHit> near_hits, std::span<const CascadeHit> new_hits);
    void clear();
    const std::vector<FaceTrack>& tracks() const { return tracks_; }
    // The followed face; none without tracks.
    const FaceTrack* followed() const;

  private:
    std::vector<FaceTrack> tracks_;
    std::optional<std::uint32_t> followed_id_;
    std::uint32_t next_id_ = 0;
};

// Where the eye cascade looks, in sizes of a cascade face box from its top-left corner: the full
// width, rows EYE_REGION_TOP to EYE_REGION_BOTTOM (the upper half of the face from the brows
// down, where a frontal face's eyes lie at about 0.4).
inline constexpr float EYE_REGION_TOP = 0.2f;
inline constexpr float EYE_REGION_BOTTOM = 0.6f;

// Two eyes found in a face, left (smaller x) first, in pixels of the face's own picture.
struct EyePair {
    CascadeHit left;
    CascadeHit right;
    friend bool operator==(const EyePair&, const EyePair&) = default;
};

// The eyes to trust among the eye cascade's `eyes` in `face` (same pixels), or nothing when they
// are not plausibly a pair: the strongest hit (most votes, then the largest, then the higher and
// further left) whose centre lies in each half of the face, of widths within EYE_SIZE_RATIO of
// each other, centres no further apart in height than EYE_LEVEL_TOLERANCE face widths and
// EYE_SPACING_MIN to EYE_SPACING_MAX face widths apart across.
inline constexpr float EYE_SIZE_RATIO = 1.5f;
inline constexpr float EYE_LEVEL_TOLERANCE = 0.1f;
inline constexpr float EYE_SPACING_MIN = 0.2f;
inline constexpr float EYE_SPACING_MAX = 0.7f;
std::optional<EyePair> pick_eye_pair(std::span<const CascadeHit> eyes, const CascadeHit& face);

// A detection on the captured frame as it appears on a canvas showing `window` of that frame
// (the cameraman's crop). Box corners are limited to 0.85 as the detectors' own.
FaceDetection face_in_window(const FaceDetection& face, const NormRect& window);

// Frontal-face cascade detector with a held last box, following every face in view (FaceTracks)
// and reporting the followed one, with the union of all when there are several. A search of the
// whole frame runs on every frame while no face is followed and every FULL_SEARCH_INTERVAL frames
// otherwise (for faces that come into view); in between each face is searched for near its last
// place only. The whole frame is searched on a copy downscaled to about WORK_WIDTH pixels, and for
// faces too small for that copy (down to MIN_FACE_SHARE of the frame height) on a finer one; a
// search near a face works on a copy where the face is at least NEAR_FACE_WINDOWS model windows
// wide. Single-threaded, so the same frames always give the same boxes.
// With an eye model, the face followed is searched for eyes on its first fresh detection, then
// after its box moved (at most every EYE_SEARCH_INTERVAL fresh detections) and at least every
// EYE_REFRESH_INTERVAL, on a copy of its eye region at a face width of EYE_WORK_WIDTHS pixels in
// turn (eyes of 20 to 45 pixels, about the eye cascade's own scale; the
// weaker eye of a pair is often found at one width and not the next); the first plausible pair
// gives the eye points, which move with the face box until the next search (eyes_seen);
// otherwise they follow from the box.
class CascadeFaceDetector {
  public:
    static constexpr std::uint32_t WORK_WIDTH = 320;
    static constexpr float MIN_FACE_SHARE = 0.08f;
    static constexpr float NEAR_FACE_WINDOWS = 1.5f;
    static constexpr std::uint32_t FULL_SEARCH_INTERVAL = 60;
    static constexpr std::uint32_t EYE_WORK_WIDTHS[] = {120, 150};
    static constexpr std::uint32_t EYE_SEARCH_INTERVAL = 4;
    static constexpr std::uint32_t EYE_REFRESH_INTERVAL = 30;

    // Reads the face model; fails with a message naming the file when it is missing, unreadable
    // or not a cascade. The eye model is optional: when it is absent or cannot be read, the eye
    // points follow from the box.
    static Result<CascadeFaceDetector> load(
        const std::filesystem::path& model,
        const std::optional<std::filesystem::path>& eye_model = default_eye_model());

    CascadeFaceDetector(CascadeFaceDetector&&) noexcept;
    CascadeFaceDetector& operator=(CascadeFaceDetector&&) noexcept;
    ~CascadeFaceDetector();

    // Finds the face in `frame` (frames below 64 x 64 have none); when none is found, reports
    // the held box of the last one, if any.
    std::optional<FaceDetection> detect(const Frame& frame);

    // Box of the last fresh detection; never cleared.
    const std::optional<NormRect>& last_face() const { return last_face_; }
    // An eye model was loaded: faces are searched for eyes.
    bool finds_eyes() const;

  private:
    // The last box, marked as held (no face in this frame), or nothing before the first face.
    std::optional<FaceDetection> held_face() const;

    struct Model;
    explicit CascadeFaceDetector(std::unique_ptr<Model> model);

    std::unique_ptr<Model> model_;
    std::optional<NormRect> last_face_;
    // The last fresh detection, eye points included: what a held face reports.
    std::optional<FaceDetection> last_detection_;
};

}  // namespace cinlume
