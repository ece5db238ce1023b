#pragma once

#include <cstddef>
#include <cstdint>

namespace cinlume {

// Frame-sized blocks straight from the system, on huge pages where it has them. A 1280x720 frame
// (2.7 MB) spans 675 pages of 4 KB but two of 2 MB: the chain walks its frames several times per
// frame, and after the session's pause between frames the host has usually evicted the
// translations, so every small page costs a page walk again.

// Blocks of at least this many bytes (one huge page) are large blocks.
inline constexpr std::size_t LARGE_BLOCK_MIN_BYTES = std::size_t{2} << 20;

// A zeroed block of `size` bytes, at least LARGE_BLOCK_MIN_BYTES, or nullptr when there is no
// memory. On Linux it starts on a huge-page boundary, spans whole huge pages and is advised to be
// backed by them (where transparent huge pages are off, the kernel keeps small pages); elsewhere
// it is an ordinary allocation.
std::uint8_t* allocate_large_block(std::size_t size);

// Gives back a block from allocate_large_block of the same `size` (nullptr: nothing to do).
void free_large_block(std::uint8_t* data, std::size_t size);

}  // namespace cinlume
