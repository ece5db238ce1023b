#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "cinlume/error.hpp"
#include "image/frame.hpp"
#include "image/geometry.hpp"

namespace cinlume {

// Which detector finds the face: the skin-colour one, or a trained frontal-face cascade.
enum class FaceDetectorKind { Skin, Cascade };

// "skin" or "cascade" (any letter case); anything else is absent.
std::optional<FaceDetectorKind> parse_face_detector_kind(std::string_view text);

// The model file a --face-model word names: "lbp" and "haar" are the frontal-face cascades
// installed with the system's OpenCV data, anything else is a path of its own.
std::filesystem::path face_model_path(std::string_view word);
// The model used when none is named: the installed LBP cascade.
std::filesystem::path default_face_model();

// A face the cascade found, in pixels of the frame it searched.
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

// A detection on the captured frame as it appears on a canvas showing `window` of that frame
// (the cameraman's crop). Box corners are limited to 0.85 as the detectors' own.
FaceDetection face_in_window(const FaceDetection& face, const NormRect& window);

// Frontal-face cascade detector with a held last box. Works on a copy downscaled to about
// WORK_WIDTH pixels, searches near the last face on most frames and over the whole frame every
// FULL_SEARCH_INTERVAL frames; single-threaded, so the same frames always give the same boxes.
class CascadeFaceDetector {
  public:
    static constexpr std::uint32_t WORK_WIDTH = 320;
    static constexpr std::uint32_t FULL_SEARCH_INTERVAL = 15;

    // Reads the model; fails with a message naming the file when it is missing, unreadable or
    // not a cascade, and in a build without the cascade detector.
    static Result<CascadeFaceDetector> load(const std::filesystem::path& model);

    CascadeFaceDetector(CascadeFaceDetector&&) noexcept;
    CascadeFaceDetector& operator=(CascadeFaceDetector&&) noexcept;
    ~CascadeFaceDetector();

    // Finds the face in `frame` (frames below 64 x 64 have none); when none is found, reports
    // the held box of the last one, if any.
    std::optional<FaceDetection> detect(const Frame& frame);

    // Box of the last fresh detection; never cleared.
    const std::optional<NormRect>& last_face() const { return last_face_; }

  private:
    // The last box, marked as held (no face in this frame), or nothing before the first face.
    std::optional<FaceDetection> held_face() const;

    struct Model;
    explicit CascadeFaceDetector(std::unique_ptr<Model> model);

    std::unique_ptr<Model> model_;
    std::optional<NormRect> last_face_;
};

}  // namespace cinlume
