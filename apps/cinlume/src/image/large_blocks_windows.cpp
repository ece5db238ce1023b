#include <cstdlib>

#include "image/large_blocks.hpp"

namespace cinlume {

// Large pages on Windows need the lock-pages privilege, which a user's account does not have:
// ordinary blocks.
std::uint8_t* allocate_large_block(std::size_t size) {
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
}

void free_large_block(std::uint8_t* data, std::size_t) {
    std::free(data);
}

}  // namespace cinlume
