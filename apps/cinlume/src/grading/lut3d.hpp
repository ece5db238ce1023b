#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "grading/lut_preset.hpp"
#include "image/frame.hpp"
#include "image/kernel_variant.hpp"

namespace cinlume {

// Interpolation weights of one channel byte, each repeated in four lanes: 1 - f and f.
struct alignas(16) LutByteWeights {
    float one_minus_fraction[4];
    float fraction[4];
};

// Tables derived once from a 17^3 look table for the fast kernel. For every red byte, its
// red-axis interpolation q = E(i0r, j, k) * (1 - fr) + E(i1r, j, k) * fr is stored for every green
// index j and blue index k (the same float operations as the reference kernel's first step, so
// the same values); per channel byte, the lower grid index and the weights 1 - f and f.
// About 0.9 MB, so that it stays in a 1 MB L2 cache; built at start-up, read-only afterwards.
struct LutKernelTables {
    static constexpr std::size_t PLANE_FLOATS = 17 * 17 * 3;
    // 256 planes of 17 x 17 colours of 3 floats (R, G, B): plane r at r * PLANE_FLOATS, colour
    // (j, k) at (j * 17 + k) * 3. One trailing float lets the kernel load any colour as four
    // floats (the fourth lane is ignored).
    std::vector<float> red_planes;
    // Per byte, in floats within a plane: i0 * 17 * 3 for the green channel, i0 * 3 for blue.
    std::array<std::uint32_t, 256> green_offset{};
    std::array<std::uint32_t, 256> blue_offset{};
    std::array<LutByteWeights, 256> weights{};

    bool empty() const { return red_planes.empty(); }
};

// The grading kernels, slowest first.
inline constexpr std::array<KernelVariant, 3> LUT_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Sse2, KernelVariant::Avx2};

// 17x17x17 colour lookup table applied by trilinear interpolation.
class Lut3d {
  public:
    // Grid points per axis.
    static constexpr std::uint32_t GRID_SIZE = 17;

    // Builds the table of a look (the identity grid for None) and the fast kernels' tables,
    // grading with `variant`. Done once at start-up.
    static Lut3d build(LutPreset preset, KernelVariant variant = fastest_variant(LUT_VARIANTS));

    // Replaces every pixel of `frame` by its interpolated table colour.
    void apply(Frame& frame) const;

    // Grades the floor(size / 3) whole pixels at the start of `bytes` (packed R, G, B) in place;
    // a trailing partial pixel is left alone. A frame's rows [y0, y1) are the bytes
    // [y0 * width * 3, y1 * width * 3) of its data, so row bands can be graded independently
    // (another thread, or right after an earlier pass over the same rows). Same bytes out as
    // lut_apply_reference. No allocation.
    void apply_bytes(std::span<std::uint8_t> bytes) const;

    // Entry (i, j, k) (red, green, blue index) at (i * size + j) * size + k: blue fastest.
    // Each component is in 0..1. Never changed after build: the kernel tables derive from it.
    const std::vector<std::array<float, 3>>& table() const { return table_; }
    std::uint32_t size() const { return size_; }
    const LutKernelTables& kernel_tables() const { return kernel_; }
    KernelVariant variant() const { return variant_; }

  private:
    std::vector<std::array<float, 3>> table_;
    std::uint32_t size_ = GRID_SIZE;
    LutKernelTables kernel_;
    KernelVariant variant_ = KernelVariant::Reference;
};

// The readable reference kernel: the trilinear interpolation of every whole pixel of `bytes`,
// one channel and one axis at a time. Does nothing when the table does not hold size^3 entries.
void lut_apply_reference(const Lut3d& lut, std::span<std::uint8_t> bytes);

// Derives the fast kernels' tables from a GRID_SIZE^3 table (empty tables for any other size).
LutKernelTables lut_kernel_tables(const std::vector<std::array<float, 3>>& table,
                                  std::uint32_t size);

// The fast kernel in four-lane vectors (SSE2 on x86-64; GCC's generic vectors elsewhere): grades
// `pixel_count` packed RGB pixels at `bytes` in place, byte for byte as lut_apply_reference
// does. `tables` must not be empty.
void lut_apply_sse2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count);

// The same with 256-bit registers (two pixels per step). Only where the CPU runs AVX2; on
// non-x86 builds it is lut_apply_sse2.
void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count);

}  // namespace cinlume
