#include <malloc.h>

#include <cstdlib>

#include "image/frame.hpp"

namespace cinlume {

namespace {

// Frames (2.7 MB at 1280x720) are allocated and freed on every frame. By default glibc returns
// blocks this large to the kernel on free (munmap, or a heap trim) and faults the pages in again
// on the next allocation: thousands of page faults per frame. Keeping them on the heap makes the
// zeroing allocation a plain memset of memory that is already mapped, and the allocation for
// overwrite free of page faults.
bool tune_heap_for_frames() {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    return true;
}

void ensure_tuned() {
    static const bool tuned = tune_heap_for_frames();
    (void)tuned;
}

}  // namespace

std::uint8_t* allocate_zeroed(std::size_t size) {
    ensure_tuned();
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
}

std::uint8_t* allocate_for_overwrite(std::size_t size) {
    ensure_tuned();
    return static_cast<std::uint8_t*>(std::malloc(size));
}

}  // namespace cinlume
