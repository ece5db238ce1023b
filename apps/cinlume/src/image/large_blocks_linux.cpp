#include <sys/mman.h>

#include "image/large_blocks.hpp"

namespace cinlume {

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = LARGE_BLOCK_MIN_BYTES;

// What a block of `size` bytes maps: whole huge pages, so none is shared with another mapping.
std::size_t mapped_bytes(std::size_t size) {
    return (size + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

}  // namespace

std::uint8_t* allocate_large_block(std::size_t size) {
    const std::size_t span = mapped_bytes(size);
    // One huge page more than needed, then both ends cut off: the block starts on a boundary.
    // Fresh anonymous memory is zeroed by the kernel.
    void* mapped = mmap(nullptr, span + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t block = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (block > start)
        munmap(mapped, block - start);
    // Less than a huge page was cut from the front, so there is always a tail to cut.
    const std::uintptr_t end = start + span + HUGE_PAGE_BYTES;
    munmap(reinterpret_cast<void*>(block + span), end - (block + span));
    // Only advice: without transparent huge pages the block works the same on small pages.
    (void)madvise(reinterpret_cast<void*>(block), span, MADV_HUGEPAGE);
    return reinterpret_cast<std::uint8_t*>(block);
}

void free_large_block(std::uint8_t* data, std::size_t size) {
    if (data != nullptr)
        munmap(data, mapped_bytes(size));
}

}  // namespace cinlume
