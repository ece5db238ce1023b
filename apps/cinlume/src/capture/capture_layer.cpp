/*
 * Picks the mode to open from a device's list. Only modes of exactly the requested size count, and
 * an unknown rate becomes 0/1 so it ranks below any known rate. A running best is replaced only by
 * a strictly better mode, so ties keep the one listed first. Frame rates are compared as exact
 * cross-multiplied fractions.
 */
#include "capture/capture_layer.hpp"

namespace cinlume {

namespace {

// a faster than b, comparing the fractions exactly (both denominators non-zero, u32 products fit
// in u64).
bool faster(const CaptureMode& a, const CaptureMode& b) {
    // For example 30000/1001 against 30/1 gives 30000 against 30030, so 29.97 fps is not faster
    // than 30.
    return static_cast<std::uint64_t>(a.fps_num) * b.fps_den >
           static_cast<std::uint64_t>(b.fps_num) * a.fps_den;
}

}  // namespace

std::optional<CaptureMode> choose_capture_mode(std::span<const CaptureMode> modes,
                                               FormatRequest request) {
    std::optional<CaptureMode> best;
    for (CaptureMode mode : modes) {
        if (mode.width != request.width || mode.height != request.height)
            continue;
        if (mode.fps_den == 0) {  // an unknown rate ranks below every known one
            mode.fps_num = 0;
            mode.fps_den = 1;
        }
        if (!best) {
            best = mode;
            continue;
        }
        const bool uncompressed = mode.format != PixelFormat::Mjpeg;
        const bool best_uncompressed = best->format != PixelFormat::Mjpeg;
        // FastestFirst replaces the best when strictly faster, or at an equal rate when an
        // uncompressed mode meets an MJPEG best.
        if (request.order == ModeOrder::FastestFirst) {
            if (faster(mode, *best) ||
                (!faster(*best, mode) && uncompressed && !best_uncompressed)) {
                best = mode;
            }
            continue;
        }
        // UncompressedFirst lets an uncompressed mode beat MJPEG whatever its rate; within the
        // same class the faster rate wins.
        if (uncompressed != best_uncompressed) {
            if (uncompressed)
                best = mode;
            continue;
        }
        if (faster(mode, *best))
            best = mode;
    }
    return best;
}

}  // namespace cinlume
