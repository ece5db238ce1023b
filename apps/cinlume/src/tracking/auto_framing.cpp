#include "tracking/auto_framing.hpp"

namespace cinlume {

// Placeholder until the framer lands.
void AutoFramer::update(const std::optional<FaceDetection>&) {}

Frame AutoFramer::render(const Frame& source, std::uint32_t, std::uint32_t) const {
    return source;
}

}  // namespace cinlume
