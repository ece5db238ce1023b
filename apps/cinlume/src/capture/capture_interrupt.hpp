#pragma once

#include <atomic>

// A process-wide request that every capture wait give up: the console's stop handler (a signal
// handler on POSIX, the console control thread on Windows) raises it, so Ctrl+C ends a session
// even while the camera is silent. Lock-free, so raising it is safe inside a signal handler.
namespace cinlume {

namespace capture_interrupt_detail {
inline std::atomic<bool> raised{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace capture_interrupt_detail

// Async-signal-safe.
inline void raise_capture_interrupt() noexcept {
    capture_interrupt_detail::raised.store(true, std::memory_order_relaxed);
}

inline bool capture_interrupted() noexcept {
    return capture_interrupt_detail::raised.load(std::memory_order_relaxed);
}

// For tests, which raise it on purpose.
inline void clear_capture_interrupt() noexcept {
    capture_interrupt_detail::raised.store(false, std::memory_order_relaxed);
}

}  // namespace cinlume
