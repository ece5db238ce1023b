/*
 * Frame buffers straight from the C allocator, with no pooling: calloc when zeroed, malloc when
 * overwritten.
 */
#include <cstdlib>

#include "image/frame.hpp"

namespace cinlume {

std::uint8_t* allocate_zeroed(std::size_t size) {
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
}

std::uint8_t* allocate_for_overwrite(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size));
}

}  // namespace cinlume
