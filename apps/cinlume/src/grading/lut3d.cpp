#include "grading/lut3d.hpp"

namespace cinlume {

// Placeholder until grading lands.
Lut3d Lut3d::build(LutPreset) { return {}; }
void Lut3d::apply(Frame&) const {}

}  // namespace cinlume
