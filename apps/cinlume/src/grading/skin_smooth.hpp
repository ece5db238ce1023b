#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/frame.hpp"
#include "image/row_runner.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume {

// Edge-preserving skin smoothing inside the face box, and a radial key light over the canvas.
class SkinSmoother {
  public:
    // Blends each skin-coloured pixel of the face rectangle toward the mean of its 5x5
    // neighbourhood, strongly where the red channel is flat and not at all at edges.
    void smooth_skin(Frame& canvas, const std::optional<FaceDetection>& face) const;
    // The same, with the face rectangle's rows carried out by `rows`.
    void smooth_skin(Frame& canvas, const std::optional<FaceDetection>& face,
                     const RowRunner& rows) const;
    // Multiplies every pixel by a gain that falls off with distance from the face centre.
    void relight(Frame& canvas, const std::optional<FaceDetection>& face) const;

    float smoothing_strength = 0.6f;
    float relight_strength = 0.25f;
};

// Round half up and limit to 255 without a library call: (int)(v + 0.5f). Equals round_sat8(v)
// for v = 0 and every v in [0.5, 300] (not just below 0.5, where v + 0.5f rounds up to 1). The
// fast kernels only feed it values in that set: smoothed skin channels are at least 12 and relit
// channels are 0 or at least 0.95.
inline std::uint8_t round_half_up_sat8(float v) {
    return static_cast<std::uint8_t>(static_cast<int>(std::min(v + 0.5f, 255.0f)));
}

// ---- Skin smoothing -----------------------------------------------------------------------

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

// The face rectangle that smoothing works on, clipped to the canvas (width and height are the
// clipped rw and rh), or nothing when there is no face or the box is smaller than 16x16 pixels.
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

// Planar copy of the face rectangle for the fast kernel: one plane per channel (R, G, B), each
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

// ---- Vector instruction sets of the fast kernels ------------------------------------------

// Every fast kernel comes in two builds with the same bytes out: SSE2 (any x86-64; plain C++
// elsewhere) and AVX2 (with SSSE3 byte shuffles, no FMA). The entry points without an explicit
// set use skin_kernel_isa(), chosen once from what the CPU supports.
enum class SkinKernelIsa { Sse2, Avx2 };

bool skin_kernel_isa_supported(SkinKernelIsa isa);
SkinKernelIsa skin_kernel_isa();

// An unsupported `isa` runs the SSE2 build instead.
PlanarGuide copy_planar_guide(const Frame& canvas, const PixelRect& rect, SkinKernelIsa isa);
PlanarGuide copy_planar_guide(const Frame& canvas, const PixelRect& rect);

// Fast kernel, byte-identical to smooth_skin_rows_reference: running column sums slide down the
// rows, 5-wide sums of them give each neighbourhood. Used by SkinSmoother.
void smooth_skin_rows(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                      float max_blend, std::uint32_t row_begin, std::uint32_t row_end,
                      SkinKernelIsa isa);
void smooth_skin_rows(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                      float max_blend, std::uint32_t row_begin, std::uint32_t row_end);

// ---- Relighting ---------------------------------------------------------------------------

// The key light in canvas pixels: centre, radius, and gain amplitude k.
struct KeyLight {
    float cx = 0.0f;
    float cy = 0.0f;
    float radius = 0.0f;
    float amplitude = 0.0f;
};

// Light centred on the face box centre, or at (0.5, 0.45) of the canvas without a face; radius
// 0.55 * max(W, H); amplitude relight_strength * 0.18.
KeyLight key_light(std::uint32_t canvas_width, std::uint32_t canvas_height,
                   const std::optional<FaceDetection>& face, float relight_strength);

// Reference kernel: relights rows [y_begin, y_end) of the canvas.
void relight_rows_reference(Frame& canvas, const KeyLight& light, std::uint32_t y_begin,
                            std::uint32_t y_end);

// A light prepared for one canvas width: the horizontal term ((x - cx) / r)^2 of every column,
// computed once per frame instead of on every call of the row kernel.
struct RelightPlan {
    KeyLight light;
    std::uint32_t width = 0;  // canvas width the table was made for
    std::vector<float> dx2;   // width entries
};

RelightPlan plan_relight(const KeyLight& light, std::uint32_t canvas_width);
// The same, made in `plan` and reusing its table's memory (no allocation once it has held a
// plan of this width).
void plan_relight(RelightPlan& plan, const KeyLight& light, std::uint32_t canvas_width);

// Fast kernel, byte-identical to relight_rows_reference, for rows [y_begin, y_end). Cheap per
// call (no allocation), so it suits small bands of rows. A plan made for another width is
// rebuilt for this canvas.
void relight_rows(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                  std::uint32_t y_end, SkinKernelIsa isa);
void relight_rows(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                  std::uint32_t y_end);
// The same, preparing the light for this call only.
void relight_rows(Frame& canvas, const KeyLight& light, std::uint32_t y_begin, std::uint32_t y_end);

}  // namespace cinlume
