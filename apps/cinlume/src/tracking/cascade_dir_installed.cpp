// The cascades of the system's OpenCV data package (the folder is set by the build).
#include "tracking/cascade_dir.hpp"

namespace cinlume {

std::filesystem::path cascade_dir() {
    return CINLUME_CASCADE_DIR;
}

}  // namespace cinlume
