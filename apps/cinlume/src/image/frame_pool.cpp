#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "image/frame.hpp"
#include "image/large_blocks.hpp"

// Under AddressSanitizer a pooled block stays poisoned until it is handed out again, so a
// frame used after its release is still reported.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CINLUME_POISON(data, size) ASAN_POISON_MEMORY_REGION(data, size)
#define CINLUME_UNPOISON(data, size) ASAN_UNPOISON_MEMORY_REGION(data, size)
#else
#define CINLUME_POISON(data, size) ((void)(data), (void)(size))
#define CINLUME_UNPOISON(data, size) ((void)(data), (void)(size))
#endif

namespace cinlume {

namespace {

// A block back to where it came from: large blocks to the system, others to the allocator.
void free_block(std::uint8_t* data, std::size_t size) {
    if (size >= LARGE_BLOCK_MIN_BYTES) {
        CINLUME_UNPOISON(data, size);  // the system does not know the sanitizer's marks
        free_large_block(data, size);
    } else {
        std::free(data);  // the allocator unpoisons what it frees
    }
}

// Frame buffers (2.7 MB at 1280x720) are made and dropped on every frame. Handed back to the
// system allocator, blocks this large are returned to the kernel (munmap, VirtualFree, a heap
// trim) and every page faults in again on the next frame: thousands of page faults per frame.
// Kept here instead, a dropped block is what the next frame of the same size gets, already
// mapped. New blocks of a huge page or more come from the system on huge pages
// (large_blocks.hpp); small blocks go straight to the allocator.
class BlockPool {
  public:
    std::uint8_t* take(std::size_t size) {
        if (size < POOLED_MIN_BYTES)
            return nullptr;
        const std::lock_guard<std::mutex> lock(mutex_);
        // The most recently dropped block of this size: the likeliest still in cache.
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            if (it->size == size) {
                std::uint8_t* data = it->data;
                pooled_bytes_ -= size;
                blocks_.erase(std::next(it).base());
                CINLUME_UNPOISON(data, size);
                return data;
            }
        }
        return nullptr;
    }

    void give(std::uint8_t* data, std::size_t size) {
        if (size < POOLED_MIN_BYTES || size > MAX_POOLED_BYTES) {
            free_block(data, size);
            return;
        }
        CINLUME_POISON(data, size);
        std::vector<Block> evicted;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The oldest blocks make room: a session's sizes are the recent ones.
            while (!blocks_.empty() &&
                   (blocks_.size() >= MAX_BLOCKS || pooled_bytes_ + size > MAX_POOLED_BYTES)) {
                evicted.push_back(blocks_.front());
                pooled_bytes_ -= blocks_.front().size;
                blocks_.erase(blocks_.begin());
            }
            blocks_.push_back({data, size});
            pooled_bytes_ += size;
        }
        for (const Block& block : evicted)
            free_block(block.data, block.size);
    }

  private:
    // Below this a block is not a frame and the allocator keeps it mapped anyway.
    static constexpr std::size_t POOLED_MIN_BYTES = 256 * 1024;
    // Enough for the frames one session has in flight (captured, canvas, stream planes,
    // scratch), and a bound on what is kept when the sizes change.
    static constexpr std::size_t MAX_BLOCKS = 8;
    static constexpr std::size_t MAX_POOLED_BYTES = 128 * 1024 * 1024;

    struct Block {
        std::uint8_t* data;
        std::size_t size;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;  // oldest first
    std::size_t pooled_bytes_ = 0;
};

// Never destroyed: buffers in static objects may be released after every destructor ran.
BlockPool& pool() {
    static BlockPool* const instance = new BlockPool;
    return *instance;
}

}  // namespace

std::uint8_t* allocate_zeroed(std::size_t size) {
    if (std::uint8_t* reused = pool().take(size)) {
        std::memset(reused, 0, size);
        return reused;
    }
    if (size >= LARGE_BLOCK_MIN_BYTES)
        return allocate_large_block(size);
    return static_cast<std::uint8_t*>(std::calloc(size, 1));
}

std::uint8_t* allocate_for_overwrite(std::size_t size) {
    if (std::uint8_t* reused = pool().take(size))
        return reused;
    if (size >= LARGE_BLOCK_MIN_BYTES)
        return allocate_large_block(size);
    return static_cast<std::uint8_t*>(std::malloc(size));
}

void release_block(std::uint8_t* data, std::size_t size) {
    if (data != nullptr)
        pool().give(data, size);
}

}  // namespace cinlume
