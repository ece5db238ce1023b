#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/kernel_variant.hpp"
#include "image/row_runner.hpp"

namespace cinlume {

// The smoothing kernels, slowest first.
inline constexpr std::array<KernelVariant, 3> SKIN_SMOOTH_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Sse2, KernelVariant::Avx2};

// Edge-preserving skin smoothing inside the face box: each skin-coloured pixel of the face
// rectangle is blended toward the mean of its 5x5 neighbourhood, strongly where the red channel
// is flat and not at all at edges.
class SkinSmoother {
  public:
    explicit SkinSmoother(KernelVariant variant = fastest_variant(SKIN_SMOOTH_VARIANTS))
        : variant_(variant) {}

    // Smooths the face rectangle of `canvas`, its rows carried out by `rows` (possibly in bands
    // on two threads: every band reads the same guide copy).
    void smooth_skin(Frame& canvas, const std::optional<FaceDetection>& face,
                     const RowRunner& rows = run_rows_here) const;

    float smoothing_strength() const { return smoothing_strength_; }
    KernelVariant variant() const { return variant_; }

  private:
    float smoothing_strength_ = 0.6f;
    KernelVariant variant_;
};

// Smallest face rectangle (in canvas pixels, each direction) that is smoothed.
inline constexpr std::uint32_t MIN_SMOOTHED_FACE = 16;
// Red-channel variance of the 5x5 neighbourhood at and above which a pixel is an edge.
inline constexpr float RED_VARIANCE_LIMIT = 450.0f;

// The smoothing skin rule, looser than the detector's: no minimum channel difference.
inline bool passes_smoothing_skin_rule(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r > b && r > g && r > 80 && g > 40 && b > 20;
}

// Blend factor toward the neighbourhood mean: 0 at and above the red-variance limit (an edge),
// else (1 - t) * max_blend with t = variance / 450 limited to 0..1.
inline float smoothing_blend(float variance_r, float max_blend) {
    if (variance_r >= RED_VARIANCE_LIMIT)
        return 0.0f;
    const float t = std::clamp(variance_r / RED_VARIANCE_LIMIT, 0.0f, 1.0f);
    return (1.0f - t) * max_blend;
}

// The face rectangle that smoothing works on, clipped to the canvas, or nothing when there is no
// face or the box is smaller than 16x16 pixels.
std::optional<PixelRect> smoothing_rect(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                        const std::optional<FaceDetection>& face);

// The guide: a copy of `rect` of the canvas (rect.width x rect.height pixels, packed RGB), so
// neighbourhood reads never see pixels already smoothed.
Frame copy_guide(const Frame& canvas, const PixelRect& rect);

// Means and red variance of a 5x5 neighbourhood.
struct NeighbourhoodStats {
    float mean_r = 0.0f;
    float mean_g = 0.0f;
    float mean_b = 0.0f;
    float variance_r = 0.0f;
};

// Gathers the 25 samples around guide pixel (gx, gy), coordinates clamped to the guide so samples
// past its edge repeat the edge pixel. Sums accumulate in f32, dy outer, dx inner.
NeighbourhoodStats gather_neighbourhood(const Frame& guide, std::int32_t gx, std::int32_t gy);

// Reference kernel: smooths rows [row_begin, row_end) of `rect` (rows counted from rect.y) of the
// canvas, reading neighbourhoods from `guide` (copy_guide of the same rect). `max_blend` is
// smoothing_strength * 0.7, the blend factor of a perfectly flat neighbourhood.
void smooth_skin_rows_reference(Frame& canvas, const Frame& guide, const PixelRect& rect,
                                float max_blend, std::uint32_t row_begin, std::uint32_t row_end);

// Planar copy of the face rectangle for the fast kernels: one plane per channel (R, G, B), each
// row padded with two copies of its first and last pixel on either side, so the clamped columns
// of the neighbourhood are plain reads. Row gy of channel c starts at row(c, gy); the
// rectangle's column x is at index x + 2.
struct PlanarGuide {
    std::uint32_t width = 0;   // rectangle width rw
    std::uint32_t height = 0;  // rectangle height rh
    std::uint32_t stride = 0;  // rw + 4
    std::vector<std::uint8_t> planes;

    std::uint8_t* row(std::uint32_t channel, std::uint32_t gy) {
        return planes.data() + (std::size_t{channel} * height + gy) * stride;
    }
    const std::uint8_t* row(std::uint32_t channel, std::uint32_t gy) const {
        return planes.data() + (std::size_t{channel} * height + gy) * stride;
    }
};

// The planar guide, split with the byte shuffles of the variant (Avx2 uses SSSE3 shuffles; any
// other variant plain loops). Same planes either way.
PlanarGuide copy_planar_guide(const Frame& canvas, const PixelRect& rect, KernelVariant variant);

// The same into `guide`, reusing its storage (every byte of the planes is written): a guide kept
// from frame to frame grows to the largest face box it has held and then allocates nothing
// while the box changes size with the moving window (a fresh guide of 0.5-0.7 MB each frame
// is mapped and unmapped by the allocator: a page fault per 4 KB page touched).
void copy_planar_guide(const Frame& canvas, const PixelRect& rect, KernelVariant variant,
                       PlanarGuide& guide);

// Fast kernels, byte-identical to smooth_skin_rows_reference: running column sums slide down the
// rows, 5-wide sums of them give each neighbourhood. The AVX2 one only where the CPU runs it.
void smooth_skin_rows_sse2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                           float max_blend, std::uint32_t row_begin, std::uint32_t row_end);
void smooth_skin_rows_avx2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                           float max_blend, std::uint32_t row_begin, std::uint32_t row_end);

}  // namespace cinlume
