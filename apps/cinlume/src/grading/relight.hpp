#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/kernel_variant.hpp"
#include "image/row_runner.hpp"

namespace cinlume {

// The relight kernels, slowest first.
inline constexpr std::array<KernelVariant, 3> RELIGHT_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Sse2, KernelVariant::Avx2};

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

// A light prepared for one canvas width: the horizontal term ((x - cx) / r)^2 of every column,
// computed once per frame instead of on every call of the row kernel.
struct RelightPlan {
    KeyLight light;
    std::uint32_t width = 0;  // canvas width the table was made for
    std::vector<float> dx2;   // width entries
};

// Makes the plan in `plan`, reusing its table's memory (no allocation once it has held a plan
// of this width).
void plan_relight(RelightPlan& plan, const KeyLight& light, std::uint32_t canvas_width);
RelightPlan plan_relight(const KeyLight& light, std::uint32_t canvas_width);

// Reference kernel: relights rows [y_begin, y_end) of the canvas, pixel by pixel.
void relight_rows_reference(Frame& canvas, const KeyLight& light, std::uint32_t y_begin,
                            std::uint32_t y_end);

// Fast kernels, byte-identical to relight_rows_reference, for rows [y_begin, y_end) with a plan
// made for this canvas's width. Cheap per call (no allocation), so they suit small bands of
// rows. The AVX2 one only where the CPU runs it.
void relight_rows_sse2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                       std::uint32_t y_end);
void relight_rows_avx2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                       std::uint32_t y_end);

// A radial key light over the canvas: every pixel times a gain that falls off with distance
// from the face centre.
class Relighter {
  public:
    explicit Relighter(KernelVariant variant = fastest_variant(RELIGHT_VARIANTS));

    // The light for this canvas and detection.
    KeyLight light_for(std::uint32_t canvas_width, std::uint32_t canvas_height,
                       const std::optional<FaceDetection>& face) const;
    // Relights rows [y_begin, y_end) with a plan (a plan made for another width is rebuilt for
    // this canvas).
    void relight_rows(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                      std::uint32_t y_end) const;
    // The whole canvas, its rows carried out by `rows`.
    void relight(Frame& canvas, const std::optional<FaceDetection>& face,
                 const RowRunner& rows = run_rows_here) const;

    float relight_strength() const { return relight_strength_; }
    KernelVariant variant() const { return variant_; }

  private:
    using Kernel = void (*)(Frame&, const RelightPlan&, std::uint32_t, std::uint32_t);
    float relight_strength_ = 0.25f;
    KernelVariant variant_;
    Kernel kernel_;
};

}  // namespace cinlume
