#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/kernel_variant.hpp"

namespace cinlume {

// Frames smaller than this in either direction never show a face.
inline constexpr std::uint32_t MIN_DETECT_SIZE = 64;
// Fewer skin samples than this give no fresh detection.
inline constexpr std::uint32_t MIN_SKIN_SAMPLES = 30;

// The skin rule on one 8-bit sample: pure integer comparisons.
constexpr bool is_skin(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int ri = r, gi = g, bi = b;
    const int min_gb = gi < bi ? gi : bi;
    return ri > 95 && gi > 40 && bi > 20 && ri > gi && ri > bi && ri - gi > 12 && ri - min_gb > 15;
}

// What the face box is made from: the number of skin samples on the grid of every fourth pixel
// and, when there is at least one, the sorted-order statistics at index n/10 and 9n/10 of their
// x and y coordinates (frame pixels; xs and ys ordered independently).
struct SkinStats {
    std::uint32_t count = 0;
    std::uint32_t x10 = 0;
    std::uint32_t x90 = 0;
    std::uint32_t y10 = 0;
    std::uint32_t y90 = 0;
    friend bool operator==(const SkinStats&, const SkinStats&) = default;
};

// Reference: collects the skin samples' coordinates row by row into two lists, sorts each and
// reads the percentiles. The frame must be at least 4x4 for any sample to exist.
SkinStats skin_stats_reference(const Frame& frame);

// Same result as skin_stats_reference from per-grid-column and per-grid-row counts (a counting
// sort), without lists or sorting. Uses the scratch vectors.
struct SkinScratch {
    std::vector<std::uint32_t> column_counts;
    std::vector<std::uint32_t> row_counts;
    std::vector<std::uint8_t> samples;
};
SkinStats skin_stats_scalar(const Frame& frame, SkinScratch& scratch);

// The skin rule on `count` samples given as separate R, G and B bytes: mask[i] = 1 for skin,
// else 0. Branch-free, so its cost does not depend on the picture.
void classify_skin(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                   const std::uint8_t* __restrict b, std::uint32_t count,
                   std::uint8_t* __restrict mask);

// Row-range kernel of skin_stats: grid rows [gy_begin, gy_end) of a packed RGB image of `width`
// pixels per row. Adds each grid column's skin samples to column_counts[gx] (width / 4 entries)
// and stores each grid row's count in row_counts[gy]. `samples` is scratch of 4 * (width / 4)
// bytes.
void count_skin_rows(const std::uint8_t* data, std::uint32_t width, std::uint32_t gy_begin,
                     std::uint32_t gy_end, std::uint32_t* column_counts, std::uint32_t* row_counts,
                     std::uint8_t* samples);

// The face box of a W x H frame from its skin statistics (count > 0), with the size limits.
NormRect face_box_from_stats(const SkinStats& stats, std::uint32_t frame_width,
                             std::uint32_t frame_height);

// The skin-statistics kernels, slowest first.
inline constexpr std::array<KernelVariant, 2> SKIN_STATS_VARIANTS = {KernelVariant::Reference,
                                                                     KernelVariant::Scalar};

// Skin-colour face detector with a held last box.
class FaceDetector {
  public:
    explicit FaceDetector(KernelVariant variant = fastest_variant(SKIN_STATS_VARIANTS))
        : variant_(variant) {}

    // Finds the face in `frame`; with too few skin samples reports the held box, if any.
    std::optional<FaceDetection> detect(const Frame& frame);

    // Box of the last fresh detection; never cleared.
    const std::optional<NormRect>& last_face() const { return last_face_; }
    KernelVariant variant() const { return variant_; }

  private:
    KernelVariant variant_;
    std::optional<NormRect> last_face_;
    // Scratch of the counting kernel, kept so a frame costs no allocation.
    SkinScratch scratch_;
};

}  // namespace cinlume
