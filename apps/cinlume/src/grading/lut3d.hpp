#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/frame.hpp"
#include "grading/lut_preset.hpp"

namespace cinlume {

// 17x17x17 colour lookup table applied by trilinear interpolation.
class Lut3d {
  public:
    // Grid points per axis.
    static constexpr std::uint32_t GRID_SIZE = 17;

    // Builds the table of a look (the identity grid for None). Done once at start-up.
    static Lut3d build(LutPreset preset);

    // Replaces every pixel of `frame` by its interpolated table colour.
    void apply(Frame& frame) const;

    // Grades the floor(size / 3) whole pixels at the start of `bytes` (packed R, G, B) in place;
    // a trailing partial pixel is left alone. A frame's rows [y0, y1) are the bytes
    // [y0 * width * 3, y1 * width * 3) of its data, so row bands can be graded independently.
    void apply_bytes(std::span<std::uint8_t> bytes) const;

    // Entry (i, j, k) (red, green, blue index) at (i * size + j) * size + k: blue fastest.
    // Each component is in 0..1. Never changed after build.
    std::vector<std::array<float, 3>> table;
    std::uint32_t size = GRID_SIZE;
};

// The readable reference kernel: the trilinear interpolation of every whole pixel of `bytes`,
// one channel and one axis at a time. Does nothing when the table does not hold size^3 entries.
void lut_apply_reference(const Lut3d& lut, std::span<std::uint8_t> bytes);

}  // namespace cinlume
