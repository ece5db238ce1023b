#pragma once

#include <cstdint>

namespace cinlume {

// The output canvas size, a constant of the program: both camera sources are built for it and
// the auto-framer renders onto it.
inline constexpr std::uint32_t CANVAS_WIDTH = 1280;
inline constexpr std::uint32_t CANVAS_HEIGHT = 720;

}  // namespace cinlume
