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

// A look as a colour lookup table of any size, as a file gives it.
struct LutTable {
    // Grid points per axis, 2..MAX_SIZE.
    std::uint32_t size = 0;
    // size^3 output colours, entry (i, j, k) (red, green, blue index) at (i * size + j) * size + k:
    // blue fastest. Components outside 0..1 are limited when the grading stage is built.
    std::vector<std::array<float, 3>> entries{};
    // The input colour range the grid spans, per channel (R, G, B): min < max.
    std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};

    static constexpr std::uint32_t MIN_SIZE = 2;
    static constexpr std::uint32_t MAX_SIZE = 256;
};

// A graded value in 0..1 times this, rounded, is the output byte (every kernel).
inline constexpr float LUT_OUTPUT_SCALE = 255.0f;

// Tables derived once from a look table for the fast kernels, in one of two layouts:
// - RedPlanes (small tables): for every red byte, its red-axis interpolation
//   q = E(i0r, j, k) * (1 - fr) + E(i1r, j, k) * fr is stored for every green index j and blue
//   index k (the same float operations as the reference kernel's first step, so the same values):
//   256 planes of size x size colours of 3 floats, plane r at red_offset[r]. 256 * size^2 * 12
//   bytes: 0.9 MB for 17, 3.3 MB for 33, so only small tables stay in the caches this way.
// - Cells (larger tables): the table itself, each colour padded to four floats (R, G, B, 0), so
//   that the two blue neighbours of a cell are one 32-byte load; the red step is done per pixel.
//   size^3 * 16 bytes: 4.4 MB for 65.
// Per channel byte: the offset of the lower grid index in floats and the weights 1 - f and f.
// Built at start-up, read-only afterwards.
struct LutKernelTables {
    enum class Layout { None, RedPlanes, Cells };
    Layout layout = Layout::None;
    // RedPlanes: the planes, then eight floats so that any colour loads as four floats, or as
    // eight with its blue neighbour (the lanes past the colours are ignored). Cells: the padded
    // colours.
    std::vector<float> values;
    // Floats from a colour to its neighbour one green index up, and (Cells) one red index up.
    std::uint32_t green_step = 0;
    std::uint32_t red_step = 0;
    // Floats from a colour to its neighbour one blue index up: 3 (RedPlanes) or 4 (Cells).
    std::uint32_t blue_step = 0;
    std::array<std::uint32_t, 256> red_offset{};
    std::array<std::uint32_t, 256> green_offset{};
    std::array<std::uint32_t, 256> blue_offset{};
    std::array<LutByteWeights, 256> red_weights{};
    std::array<LutByteWeights, 256> green_weights{};
    std::array<LutByteWeights, 256> blue_weights{};
    // RedPlanes, for the AVX-512 kernel: a blue byte's weights for a pair of blue neighbours'
    // colours side by side, [1 - f x3 | f x3 | 0 0].
    alignas(32) std::array<std::array<float, 8>, 256> blue_pair_weights{};

    bool empty() const { return layout == Layout::None; }
};

// The grading kernels, slowest first.
inline constexpr std::array<KernelVariant, 4> LUT_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Sse2, KernelVariant::Avx2, KernelVariant::Avx512};

// Colour lookup table applied by trilinear interpolation: one of the built-in 17^3 looks, or a
// table of any size from a file.
class Lut3d {
  public:
    // Grid points per axis of the built-in looks.
    static constexpr std::uint32_t GRID_SIZE = 17;
    // Largest table graded through the red-plane layout (3.3 MB at 33), larger ones use the cell
    // layout: on camera pictures the red planes stay faster up to 33 points per axis.
    static constexpr std::uint32_t MAX_RED_PLANES_SIZE = 33;

    // Builds the table of a look (the identity grid for None) and the fast kernels' tables,
    // grading with `variant`. Done once at start-up.
    static Lut3d build(LutPreset preset, KernelVariant variant = fastest_variant(LUT_VARIANTS));

    // Grades with a given table instead: its entries are limited to 0..1 here, as a look's are.
    // The table must hold size^3 entries with size in LutTable's range, and a domain with
    // min < max on every channel (the file reader guarantees both).
    static Lut3d from_table(LutTable table, KernelVariant variant = fastest_variant(LUT_VARIANTS));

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
    // Input range per channel: a channel value x in 0..1 is placed on the grid at
    // (x - min) / (max - min), limited to 0..1. 0..1 for the built-in looks.
    const std::array<float, 3>& domain_min() const { return domain_min_; }
    const std::array<float, 3>& domain_max() const { return domain_max_; }
    const LutKernelTables& kernel_tables() const { return kernel_; }
    KernelVariant variant() const { return variant_; }

  private:
    std::vector<std::array<float, 3>> table_;
    std::uint32_t size_ = GRID_SIZE;
    std::array<float, 3> domain_min_{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domain_max_{1.0f, 1.0f, 1.0f};
    LutKernelTables kernel_;
    KernelVariant variant_ = KernelVariant::Reference;
};

// The readable reference kernel: the trilinear interpolation of every whole pixel of `bytes`,
// one channel and one axis at a time. Does nothing when the table does not hold size^3 entries.
void lut_apply_reference(const Lut3d& lut, std::span<std::uint8_t> bytes);

// Derives the fast kernels' tables from a lookup table: the red-plane layout up to
// Lut3d::MAX_RED_PLANES_SIZE, the cell layout above. Empty tables when the table does not hold
// size^3 entries.
LutKernelTables lut_kernel_tables(const Lut3d& lut);
// The same in a chosen layout (both give the same bytes; they differ in speed).
LutKernelTables lut_kernel_tables(const Lut3d& lut, LutKernelTables::Layout layout);

// The fast kernel in four-lane vectors (SSE2 on x86-64; GCC's generic vectors elsewhere): grades
// `pixel_count` packed RGB pixels at `bytes` in place, byte for byte as lut_apply_reference
// does, in either layout. `tables` must not be empty.
void lut_apply_sse2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count);

// The same with 256-bit registers (two pixels per step). Only where the CPU runs AVX2; on
// non-x86 builds it is lut_apply_sse2.
void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count);

// The same with AVX-512's permutes and masked stores on 256-bit registers (red planes; the cell
// layout takes the AVX2 kernel). Only where the CPU runs AVX-512; on non-x86 builds it is
// lut_apply_sse2.
void lut_apply_avx512(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                      std::size_t pixel_count);

}  // namespace cinlume
