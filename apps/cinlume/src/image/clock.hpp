#pragma once

#include <chrono>
#include <cstdint>

namespace cinlume {

using MonotonicClock = std::chrono::steady_clock;
using Instant = MonotonicClock::time_point;

// Elapsed time from `from` to `to` as f32 seconds, formed as whole seconds converted to f32 plus
// nanoseconds converted to f32 divided by 1e9; 0 when `to` is earlier than `from`.
inline float seconds_f32(Instant from, Instant to) {
    if (to < from)
        return 0.0f;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    const auto whole = ns / 1'000'000'000;
    const auto frac = ns % 1'000'000'000;
    return static_cast<float>(whole) + static_cast<float>(frac) / 1e9f;
}

// Whole milliseconds from `from` to `to` (seconds * 1000 + nanoseconds / 1e6, truncated);
// 0 when `to` is earlier than `from`.
inline std::uint64_t whole_millis(Instant from, Instant to) {
    if (to < from)
        return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<std::uint64_t>(ns / 1'000'000'000) * 1000u +
           static_cast<std::uint64_t>(ns % 1'000'000'000) / 1'000'000u;
}

}  // namespace cinlume
