// The values come from the build (CMake cache variables CINLUME_VERSION and
// CINLUME_UPDATE_PUBLIC_KEY), so that changing them rebuilds this file alone.

#include "main/build_identity.hpp"

#if !defined(CINLUME_BUILD_VERSION) || !defined(CINLUME_BUILD_RELEASE_KEY)
#error "CINLUME_BUILD_VERSION and CINLUME_BUILD_RELEASE_KEY must be defined by the build"
#endif

namespace cinlume {

const std::string_view BUILD_VERSION = CINLUME_BUILD_VERSION;
const std::string_view BUILD_RELEASE_KEY_HEX = CINLUME_BUILD_RELEASE_KEY;

}  // namespace cinlume
