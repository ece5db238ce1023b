/*
 * Smooths skin inside a detected face box: each skin-coloured pixel is blended toward the mean of
 * its 5x5 neighbourhood, less as the neighbourhood's red variance rises and not at all at edges.
 * smooth_skin first clips the face box with smoothing_rect. It then either copies a packed guide
 * and runs the reference kernel over row bands, or refills a per-thread planar guide and runs the
 * SSE2 or AVX2 kernel. The guide is copied before rows() starts, and every band reads its
 * neighbourhoods only from that copy. So a band never sees pixels another band has already
 * smoothed, and the band split does not change the result.
 */
#include "grading/skin_smooth.hpp"

#include <algorithm>
#include <cstring>

#include "image/pixel_math.hpp"

namespace cinlume {

std::optional<PixelRect> smoothing_rect(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                        const std::optional<FaceDetection>& face) {
    if (!face)
        return std::nullopt;
    const PixelRect box = face->bbox.to_pixel_rect(canvas_width, canvas_height);
    // Boxes under 16 pixels in either direction are not smoothed.
    if (box.width < MIN_SMOOTHED_FACE || box.height < MIN_SMOOTHED_FACE)
        return std::nullopt;
    // to_pixel_rect already keeps the box inside the canvas; the limits make that an invariant
    // here too. Widened to 64 bits so x + width cannot wrap.
    const std::uint64_t x1 =
        std::min<std::uint64_t>(std::uint64_t{box.x} + box.width, canvas_width);
    const std::uint64_t y1 =
        std::min<std::uint64_t>(std::uint64_t{box.y} + box.height, canvas_height);
    // A box starting at or past the canvas edge gives x1 <= box.x and is dropped. For example,
    // box.x = 100 and width 20 on a 110-wide canvas give x1 = 110, which trims the width to 10.
    if (box.x >= x1 || box.y >= y1)
        return std::nullopt;
    return PixelRect{box.x, box.y, static_cast<std::uint32_t>(x1 - box.x),
                     static_cast<std::uint32_t>(y1 - box.y)};
}

Frame copy_guide(const Frame& canvas, const PixelRect& rect) {
    Frame guide = Frame::new_frame(rect.width, rect.height);
    // Pixels are packed RGB, so each rectangle row is one contiguous run and takes one memcpy.
    const std::size_t row_bytes = std::size_t{rect.width} * 3;
    for (std::uint32_t gy = 0; gy < rect.height; ++gy) {
        std::memcpy(guide.data.data() + guide.pixel_index(0, gy),
                    canvas.data.data() + canvas.pixel_index(rect.x, rect.y + gy), row_bytes);
    }
    return guide;
}

NeighbourhoodStats gather_neighbourhood(const Frame& guide, std::int32_t gx, std::int32_t gy) {
    const std::int32_t last_x = static_cast<std::int32_t>(guide.width) - 1;
    const std::int32_t last_y = static_cast<std::int32_t>(guide.height) - 1;
    float sum_r = 0.0f;
    float sum_g = 0.0f;
    float sum_b = 0.0f;
    float sum_r2 = 0.0f;
    for (std::int32_t dy = -2; dy <= 2; ++dy) {
        // Clamping repeats edge rows: at gy = 0, the rows for dy = -2, -1 and 0 all read row 0.
        const std::int32_t sy = std::clamp(gy + dy, 0, last_y);
        for (std::int32_t dx = -2; dx <= 2; ++dx) {
            const std::int32_t sx = std::clamp(gx + dx, 0, last_x);
            const Rgb p =
                guide.get_pixel(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
            const float r = p[0];
            sum_r += r;
            sum_g += static_cast<float>(p[1]);
            sum_b += static_cast<float>(p[2]);
            sum_r2 += r * r;
        }
    }
    NeighbourhoodStats s;
    s.mean_r = sum_r / 25.0f;
    s.mean_g = sum_g / 25.0f;
    s.mean_b = sum_b / 25.0f;
    // Mean of squares minus square of mean. If all 25 samples are 100, this gives 10000 - 10000 =
    // 0, a flat patch that is blended fully.
    s.variance_r = sum_r2 / 25.0f - s.mean_r * s.mean_r;
    return s;
}

void smooth_skin_rows_reference(Frame& canvas, const Frame& guide, const PixelRect& rect,
                                float max_blend, std::uint32_t row_begin, std::uint32_t row_end) {
    for (std::uint32_t gy = row_begin; gy < row_end; ++gy) {
        const std::uint32_t y = rect.y + gy;
        for (std::uint32_t gx = 0; gx < rect.width; ++gx) {
            const std::uint32_t x = rect.x + gx;
            const Rgb p = canvas.get_pixel(x, y);
            // The skin test uses the pixel's own unsmoothed value, because this kernel reads each
            // canvas pixel before it writes it.
            if (!passes_smoothing_skin_rule(p[0], p[1], p[2]))
                continue;

            const NeighbourhoodStats s = gather_neighbourhood(guide, static_cast<std::int32_t>(gx),
                                                              static_cast<std::int32_t>(gy));
            if (s.variance_r >= RED_VARIANCE_LIMIT)
                continue;  // an edge: keep it sharp

            // With max_blend 0.42 and variance 225, t = 0.5 and a = 0.21. A mean of 150 and a
            // pixel of 160 then give 31.5 + 126.4 = 157.9, which rounds to 158.
            const float a = smoothing_blend(s.variance_r, max_blend);
            const float keep = 1.0f - a;
            canvas.set_pixel(x, y,
                             {round_sat8(s.mean_r * a + static_cast<float>(p[0]) * keep),
                              round_sat8(s.mean_g * a + static_cast<float>(p[1]) * keep),
                              round_sat8(s.mean_b * a + static_cast<float>(p[2]) * keep)});
        }
    }
}

void SkinSmoother::smooth_skin(Frame& canvas, const std::optional<FaceDetection>& face,
                               const RowRunner& rows) const {
    const std::optional<PixelRect> rect = smoothing_rect(canvas.width, canvas.height, face);
    if (!rect)
        return;
    // The default strength of 0.6 gives a max_blend of 0.42.
    const float max_blend = smoothing_strength_ * 0.7f;
    // Every band reads the same guide, so the bands' results do not depend on each other.
    if (variant_ == KernelVariant::Reference) {
        const Frame guide = copy_guide(canvas, *rect);
        rows(0, rect->height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
            smooth_skin_rows_reference(canvas, guide, *rect, max_blend, begin, end);
        });
        return;
    }
    // Kept by the thread from frame to frame (see copy_planar_guide); the bands only read it,
    // and rows() returns after every band is done. They read it through a reference: inside the
    // lambda, the thread_local's own name would be the band thread's (empty) guide.
    thread_local PlanarGuide kept_guide;
    // Refills kept_guide in place, reusing its storage from earlier frames.
    copy_planar_guide(canvas, *rect, variant_, kept_guide);
    const PlanarGuide& guide = kept_guide;
    // Any non-reference variant other than Avx2 runs the SSE2 kernel.
    const bool avx2 = variant_ == KernelVariant::Avx2;
    rows(0, rect->height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
        if (avx2) {
            smooth_skin_rows_avx2(canvas, guide, *rect, max_blend, begin, end);
        } else {
            smooth_skin_rows_sse2(canvas, guide, *rect, max_blend, begin, end);
        }
    });
}

}  // namespace cinlume
