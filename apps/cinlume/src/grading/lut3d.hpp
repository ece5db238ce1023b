#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "capture/frame.hpp"
#include "grading/lut_preset.hpp"

namespace cinlume {

// 17x17x17 colour lookup table applied by trilinear interpolation.
class Lut3d {
public:
    // Builds the table of a look (the identity grid for None). Done once at start-up.
    static Lut3d build(LutPreset preset);

    // Replaces every pixel of `frame` by its interpolated table colour.
    void apply(Frame& frame) const;

    // Entry (i, j, k) (red, green, blue index) at (i * size + j) * size + k: blue fastest.
    std::vector<std::array<float, 3>> table;
    std::uint32_t size = 17;
};

}  // namespace cinlume
