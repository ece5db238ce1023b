#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "cinlume/error.hpp"

namespace cinlume {

// Zeroed block of `size` bytes for frame buffers, released with release_block; nullptr on
// failure. Frame-sized blocks come from a small pool of recently released ones of the same size,
// so a session reuses its buffers instead of faulting fresh pages in on every frame.
std::uint8_t* allocate_zeroed(std::size_t size);

// Block of `size` bytes with unspecified contents, for a producer that writes every byte before
// anything reads one (no zeroing pass over memory that is about to be overwritten anyway).
// Released with release_block; nullptr on failure. Pooled as allocate_zeroed's blocks are.
std::uint8_t* allocate_for_overwrite(std::size_t size);

// Gives back a block of `size` bytes from either allocation (nullptr: nothing to do).
void release_block(std::uint8_t* data, std::size_t size);

// Owned byte buffer from allocate_zeroed, so a fresh buffer is zeroed by the allocator
// (calloc skips the memset where memory is known to be fresh) instead of by a fill loop; or,
// through for_overwrite, from allocate_for_overwrite for a producer that writes every byte.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size) : size_(size) {
        if (size_ != 0) {
            data_ = allocate_zeroed(size_);
            if (data_ == nullptr)
                throw std::bad_alloc();
        }
    }
    // A buffer whose bytes are unspecified: the caller writes every one of them before any is
    // read (see allocate_for_overwrite).
    static ByteBuffer for_overwrite(std::size_t size) {
        ByteBuffer b;
        if (size != 0) {
            b.data_ = allocate_for_overwrite(size);
            if (b.data_ == nullptr)
                throw std::bad_alloc();
            b.size_ = size;
        }
        return b;
    }
    // Copying megabytes of pixels is never implicit: call copy().
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        ByteBuffer taken(std::move(other));
        std::swap(data_, taken.data_);
        std::swap(size_, taken.size_);
        return *this;
    }
    ~ByteBuffer() { release_block(data_, size_); }

    // A new buffer with the same bytes. It overwrites every byte, so it needs no zeroing first.
    ByteBuffer copy() const {
        ByteBuffer b = for_overwrite(size_);
        if (size_ != 0)
            std::memcpy(b.data_, data_, size_);
        return b;
    }

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    std::uint8_t* begin() { return data_; }
    std::uint8_t* end() { return data_ + size_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    operator std::span<std::uint8_t>() { return {data_, size_}; }
    operator std::span<const std::uint8_t>() const { return {data_, size_}; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

using Rgb = std::array<std::uint8_t, 3>;

// Packed 8-bit RGB image: rows top first, pixels left to right, R G B per pixel, no padding.
// Size and index arithmetic is unsigned 32-bit: width * height * 3 must fit in u32.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ByteBuffer data;
    // Whole milliseconds since the producing camera source was last started.
    std::uint64_t timestamp_ms = 0;

    // A black frame (zeroing allocation), timestamp 0.
    static Frame new_frame(std::uint32_t width, std::uint32_t height) {
        Frame f;
        f.width = width;
        f.height = height;
        f.data = ByteBuffer(static_cast<std::size_t>(width * height * 3u));
        return f;
    }

    // What new_frame_for_overwrite fills a frame with in builds with assertions.
    static constexpr std::uint8_t FOR_OVERWRITE_FILL = 0xA5;

    // A frame of the given size whose bytes are unspecified, timestamp 0: only for a producer
    // that writes every byte of it before the frame is used (the virtual camera's render and
    // the framing render do). Builds with assertions fill it with FOR_OVERWRITE_FILL instead,
    // so a byte a producer forgets shows up in the tests rather than as stale memory.
    static Frame new_frame_for_overwrite(std::uint32_t width, std::uint32_t height) {
        Frame f;
        f.width = width;
        f.height = height;
        f.data = ByteBuffer::for_overwrite(static_cast<std::size_t>(width * height * 3u));
#if !defined(NDEBUG)
        if (!f.data.empty())
            std::memset(f.data.data(), FOR_OVERWRITE_FILL, f.data.size());
#endif
        return f;
    }

    // A new frame with the same size, pixels and timestamp (frames are move-only otherwise).
    Frame copy() const {
        return Frame{width, height, data.copy(), timestamp_ms};
    }

    // Copies rgb into a new frame; fails when its length is not width * height * 3.
    static Result<Frame> from_rgb(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgb, std::uint64_t timestamp_ms);

    // Byte offset of the R byte of pixel (x, y). The caller keeps x < width and y < height.
    std::uint32_t pixel_index(std::uint32_t x, std::uint32_t y) const {
        return (y * width + x) * 3u;
    }

    Rgb get_pixel(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = data.data() + pixel_index(x, y);
        return {p[0], p[1], p[2]};
    }

    void set_pixel(std::uint32_t x, std::uint32_t y, Rgb rgb) {
        std::uint8_t* p = data.data() + pixel_index(x, y);
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
    }
};

}  // namespace cinlume
