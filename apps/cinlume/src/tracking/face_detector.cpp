/*
 * Finds a face by skin colour: every fourth pixel in each direction is tested with the skin rule,
 * and the 10th and 90th percentiles of the skin samples' x and y coordinates give a normalized
 * box. skin_stats_reference collects the coordinates and sorts them; skin_stats_scalar counts skin
 * samples per grid column and grid row and reads the same percentiles from running totals.
 * FaceDetector::detect skips frames under MIN_DETECT_SIZE, runs the kernel chosen by its variant,
 * and conclude either stores a fresh box in the detector's last_face_ or returns that box flagged
 * as held.
 */
#include "tracking/face_detector.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "image/pixel_math.hpp"

namespace cinlume {

namespace {

// Grid step of the skin sampling, in pixels, in both directions.
constexpr std::uint32_t GRID_STEP = 4;
// Room the coordinate lists start with.
constexpr std::size_t SAMPLE_RESERVE = 1024;

// Indices of the 10th and 90th percentile in n sorted values (9n is formed first).
std::size_t low_index(std::size_t n) {
    // For n = 100 this gives index 10 and high_index gives 90; for n = 5 both give 0 and 4, so the
    // high index stays below n for every n >= 1.
    return n / 10;
}
std::size_t high_index(std::size_t n) {
    return (9 * n) / 10;
}

// The value at sorted positions lo and hi of samples whose coordinate is GRID_STEP * i with
// multiplicity counts[i]: the first i whose running total exceeds the position.
void percentiles_from_counts(const std::vector<std::uint32_t>& counts, std::size_t lo,
                             std::size_t hi, std::uint32_t& at_lo, std::uint32_t& at_hi) {
    // The counts sum to n and hi < n, so the loop always reaches seen > hi and returns. Since lo
    // <= hi, at_lo is set no later than at_hi. For counts {2, 0, 3}, lo 0 and hi 4: i = 0 gives
    // at_lo 0, and i = 2 (seen 5) gives at_hi 8.
    std::size_t seen = 0;
    bool lo_found = false;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (!lo_found && seen > lo) {
            at_lo = static_cast<std::uint32_t>(i) * GRID_STEP;
            lo_found = true;
        }
        if (seen > hi) {
            at_hi = static_cast<std::uint32_t>(i) * GRID_STEP;
            return;
        }
    }
}

// A fresh detection from skin statistics, or the held box when there are too few samples.
std::optional<FaceDetection> conclude(std::optional<NormRect>& last_face, const SkinStats& stats,
                                      const Frame& frame) {
    // A frame with too few samples leaves last_face unchanged, so the same box is held again on
    // every following weak frame.
    if (stats.count < MIN_SKIN_SAMPLES) {
        if (last_face) {
            FaceDetection held = FaceDetection::from_box(*last_face);
            held.held = true;
            return held;
        }
        return std::nullopt;
    }
    // The box is stored only on a fresh detection, before it is returned.
    const NormRect box = face_box_from_stats(stats, frame.width, frame.height);
    last_face = box;
    return FaceDetection::from_box(box);
}

bool too_small(const Frame& frame) {
    return frame.width < MIN_DETECT_SIZE || frame.height < MIN_DETECT_SIZE;
}

}  // namespace

SkinStats skin_stats_reference(const Frame& frame) {
    std::vector<std::uint32_t> xs;
    std::vector<std::uint32_t> ys;
    xs.reserve(SAMPLE_RESERVE);
    ys.reserve(SAMPLE_RESERVE);
    // Integer division drops partial cells. A 66-pixel-wide frame gives 16 columns, sampling x =
    // 0..60.
    const std::uint32_t grid_w = frame.width / GRID_STEP;
    const std::uint32_t grid_h = frame.height / GRID_STEP;
    for (std::uint32_t gy = 0; gy < grid_h; ++gy) {
        for (std::uint32_t gx = 0; gx < grid_w; ++gx) {
            const std::uint32_t x = GRID_STEP * gx;
            const std::uint32_t y = GRID_STEP * gy;
            const Rgb p = frame.get_pixel(x, y);
            if (is_skin(p[0], p[1], p[2])) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
    }
    SkinStats stats;
    stats.count = static_cast<std::uint32_t>(xs.size());
    if (xs.empty())
        return stats;
    // Row-major collection leaves xs unordered, so it must be sorted before indexing. Each list is
    // sorted on its own, so x10 and y10 need not come from the same sample.
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // Both lists hold the same count, so one pair of indices serves x and y.
    const std::size_t lo = low_index(xs.size());
    const std::size_t hi = high_index(xs.size());
    stats.x10 = xs[lo];
    stats.x90 = xs[hi];
    stats.y10 = ys[lo];
    stats.y90 = ys[hi];
    return stats;
}

void classify_skin(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                   const std::uint8_t* __restrict b, std::uint32_t count,
                   std::uint8_t* __restrict mask) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t ri = r[i];
        const std::uint8_t gi = g[i];
        const std::uint8_t bi = b[i];
        const std::uint8_t min_gb = gi < bi ? gi : bi;
        // The rule in byte arithmetic, so that 16 samples go through at once: where R > G and
        // R > B hold, the byte differences R - G and R - min(G, B) equal the integer ones.
        mask[i] = static_cast<std::uint8_t>((ri > 95) & (gi > 40) & (bi > 20) & (ri > gi) &
                                            (ri > bi) & (static_cast<std::uint8_t>(ri - gi) > 12) &
                                            (static_cast<std::uint8_t>(ri - min_gb) > 15));
    }
}

namespace {

// The samples of one grid row split into R, G and B.
void gather_samples(const std::uint8_t* __restrict row, std::uint32_t grid_w,
                    std::uint8_t* __restrict r, std::uint8_t* __restrict g,
                    std::uint8_t* __restrict b) {
    for (std::uint32_t gx = 0; gx < grid_w; ++gx) {
        // Packed RGB uses 3 bytes per pixel, so the grid sample gx sits GRID_STEP * 3 = 12 bytes
        // further on, at pixel x = 4 * gx.
        const std::uint8_t* p = row + static_cast<std::size_t>(gx) * (GRID_STEP * 3);
        r[gx] = p[0];
        g[gx] = p[1];
        b[gx] = p[2];
    }
}

// Adds the mask to the column counts; returns the row's total.
std::uint32_t add_counts(const std::uint8_t* __restrict mask, std::uint32_t grid_w,
                         std::uint32_t* __restrict column_counts) {
    std::uint32_t total = 0;
    for (std::uint32_t gx = 0; gx < grid_w; ++gx) {
        // column_counts is added to across calls and never reset here, so the caller must zero it
        // first. Row totals are assigned instead.
        column_counts[gx] += mask[gx];
        total += mask[gx];
    }
    return total;
}

}  // namespace

void count_skin_rows(const std::uint8_t* data, std::uint32_t width, std::uint32_t gy_begin,
                     std::uint32_t gy_end, std::uint32_t* column_counts, std::uint32_t* row_counts,
                     std::uint8_t* samples) {
    const std::uint32_t grid_w = width / GRID_STEP;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    // The scratch is split into four runs of grid_w bytes each, for R, G, B and the mask, hence
    // the 4 * (width / 4) size.
    std::uint8_t* r = samples;
    std::uint8_t* g = r + grid_w;
    std::uint8_t* b = g + grid_w;
    std::uint8_t* mask = b + grid_w;
    for (std::uint32_t gy = gy_begin; gy < gy_end; ++gy) {
        // Grid row gy is source row 4 * gy, which begins 4 * gy * width * 3 bytes into the image.
        gather_samples(data + static_cast<std::size_t>(GRID_STEP * gy) * row_bytes, grid_w, r, g,
                       b);
        classify_skin(r, g, b, grid_w, mask);
        row_counts[gy] = add_counts(mask, grid_w, column_counts);
    }
}

SkinStats skin_stats_scalar(const Frame& frame, SkinScratch& scratch) {
    const std::uint32_t grid_w = frame.width / GRID_STEP;
    const std::uint32_t grid_h = frame.height / GRID_STEP;
    // Zeroing here is needed because count_skin_rows only adds to column_counts.
    scratch.column_counts.assign(grid_w, 0);
    scratch.row_counts.assign(grid_h, 0);
    scratch.samples.resize(static_cast<std::size_t>(grid_w) * 4);
    count_skin_rows(frame.data.data(), frame.width, 0, grid_h, scratch.column_counts.data(),
                    scratch.row_counts.data(), scratch.samples.data());
    // The row totals sum to the same n as the column counts, so either could be used.
    std::size_t n = 0;
    for (const std::uint32_t c : scratch.row_counts)
        n += c;
    SkinStats stats;
    stats.count = static_cast<std::uint32_t>(n);
    if (n == 0)
        return stats;
    const std::size_t lo = low_index(n);
    const std::size_t hi = high_index(n);
    // The index gx in column_counts maps to x = 4 * gx and gy in row_counts to y = 4 * gy, so the
    // coordinates match the reference's values.
    percentiles_from_counts(scratch.column_counts, lo, hi, stats.x10, stats.x90);
    percentiles_from_counts(scratch.row_counts, lo, hi, stats.y10, stats.y90);
    return stats;
}

NormRect face_box_from_stats(const SkinStats& stats, std::uint32_t frame_width,
                             std::uint32_t frame_height) {
    const float fw = static_cast<float>(frame_width);
    const float fh = static_cast<float>(frame_height);
    const float x10 = static_cast<float>(stats.x10);
    const float x90 = static_cast<float>(stats.x90);
    const float y10 = static_cast<float>(stats.y10);
    const float y90 = static_cast<float>(stats.y90);
    NormRect box;
    // For a 640x480 frame with x10 = 200 and x90 = 240: x = 0.3125, and the width is max(40, 64) /
    // 640 = 0.10, its lower limit.
    box.x = std::min(x10 / fw, 0.85f);
    box.y = std::min(y10 / fh, 0.85f);
    box.width = std::clamp(std::max(x90 - x10, 0.10f * fw) / fw, 0.10f, 0.75f);
    box.height = std::clamp(std::max(y90 - y10, 0.12f * fh) / fh, 0.12f, 0.85f);
    return box;
}

std::optional<FaceDetection> FaceDetector::detect(const Frame& frame) {
    // The 64-pixel minimum also guarantees a grid of at least 16x16 samples.
    if (too_small(frame))
        return std::nullopt;
    const SkinStats stats = variant_ == KernelVariant::Reference
                                ? skin_stats_reference(frame)
                                : skin_stats_scalar(frame, scratch_);
    return conclude(last_face_, stats, frame);
}

}  // namespace cinlume
