#pragma once

#include <filesystem>

namespace cinlume {

// The folder holding OpenCV's trained cascades in opencv-data's layout (lbpcascades/,
// haarcascades/): where the system's OpenCV data installs them, or on Windows, which has no such
// package, the cascades folder the build puts beside the program.
std::filesystem::path cascade_dir();

}  // namespace cinlume
