#include "tracking/auto_framing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "capture/pixel_math.hpp"

namespace cinlume {

namespace {

// A sample position limited to 0..max_pos, split into its whole pixel and its fraction.
// NaN (only from a corrupt window) reads pixel 0 rather than anything out of range.
struct SamplePos {
    std::uint32_t whole;
    float frac;
};

SamplePos sample_pos(float pos, float max_pos) {
    const float s = std::clamp(pos, 0.0f, max_pos);
    const std::uint32_t whole = sat32(s);
    return {whole, s - static_cast<float>(whole)};
}

SamplePos row_sample(const ResampleGeometry& g, std::uint32_t oy) {
    return sample_pos(static_cast<float>(oy) * g.step_y + g.y0, g.max_y);
}

SamplePos column_sample(const ResampleGeometry& g, std::uint32_t ox) {
    return sample_pos(static_cast<float>(ox) * g.step_x + g.x0, g.max_x);
}

bool can_sample(const Frame& source) {
    return source.width >= 2 && source.height >= 2;
}

Frame blank_canvas(const Frame& source, std::uint32_t canvas_width, std::uint32_t canvas_height) {
    Frame canvas = Frame::new_frame(canvas_width, canvas_height);
    canvas.timestamp_ms = source.timestamp_ms;
    return canvas;
}

}  // namespace

ResampleGeometry resample_geometry(const NormRect& window, std::uint32_t source_width,
                                   std::uint32_t source_height, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height) {
    const float w = static_cast<float>(source_width);
    const float h = static_cast<float>(source_height);
    ResampleGeometry g;
    g.x0 = window.x * w;
    g.y0 = window.y * h;
    g.step_x = std::max(window.width * w, 10.0f) / static_cast<float>(canvas_width);
    g.step_y = std::max(window.height * h, 10.0f) / static_cast<float>(canvas_height);
    g.max_x = static_cast<float>(source_width - 2);
    g.max_y = static_cast<float>(source_height - 2);
    return g;
}

void resample_rows_reference(const Frame& source, const ResampleGeometry& geometry, Frame& canvas,
                             std::uint32_t oy_begin, std::uint32_t oy_end) {
    for (std::uint32_t oy = oy_begin; oy < oy_end; ++oy) {
        const SamplePos sy = row_sample(geometry, oy);
        const std::uint32_t iy = sy.whole;
        const float fy = sy.frac;
        for (std::uint32_t ox = 0; ox < canvas.width; ++ox) {
            const SamplePos sx = column_sample(geometry, ox);
            const std::uint32_t ix = sx.whole;
            const float fx = sx.frac;
            const Rgb p00 = source.get_pixel(ix, iy);
            const Rgb p10 = source.get_pixel(ix + 1, iy);
            const Rgb p01 = source.get_pixel(ix, iy + 1);
            const Rgb p11 = source.get_pixel(ix + 1, iy + 1);
            Rgb out;
            for (int c = 0; c < 3; ++c) {
                const float top =
                    static_cast<float>(p00[c]) * (1.0f - fx) + static_cast<float>(p10[c]) * fx;
                const float bottom =
                    static_cast<float>(p01[c]) * (1.0f - fx) + static_cast<float>(p11[c]) * fx;
                const float v = top * (1.0f - fy) + bottom * fy;
                out[c] = round_sat8(v);
            }
            canvas.set_pixel(ox, oy, out);
        }
    }
}

Frame render_window_reference(const Frame& source, const NormRect& window,
                              std::uint32_t canvas_width, std::uint32_t canvas_height) {
    Frame canvas = blank_canvas(source, canvas_width, canvas_height);
    if (!can_sample(source))
        return canvas;
    const ResampleGeometry g =
        resample_geometry(window, source.width, source.height, canvas_width, canvas_height);
    resample_rows_reference(source, g, canvas, 0, canvas_height);
    return canvas;
}

void AutoFramer::update(const std::optional<FaceDetection>& face) {
    if (face) {
        const NormRect& f = face->bbox;
        const NormPoint c{f.x + 0.5f * f.width, f.y + 0.5f * f.height};
        bool retarget = true;
        if (anchor) {
            const float dx = c.x - anchor->x;
            const float dy = c.y - anchor->y;
            retarget = std::sqrt(dx * dx + dy * dy) > dead_zone;
        }
        if (retarget) {
            anchor = c;
            const float h = std::clamp(f.height * 2.4f / zoom, 0.4f, 1.0f);
            const float w = std::clamp((1.0f / aspect) * h, 0.35f, 1.0f);
            const float x = std::clamp(c.x - 0.5f * w, 0.0f, 1.0f - w);
            // Before the limit the face centre sits 0.58 of the window height below its top.
            const float y = std::clamp((c.y - headroom * h) - 0.4f * h, 0.0f, 1.0f - h);
            target = {x, y, w, h};
        }
    }
    current.x = current.x + smoothing * (target.x - current.x);
    current.y = current.y + smoothing * (target.y - current.y);
    current.width = current.width + smoothing * (target.width - current.width);
    current.height = current.height + smoothing * (target.height - current.height);
}

Frame AutoFramer::render(const Frame& source, std::uint32_t canvas_width,
                         std::uint32_t canvas_height) const {
    return render_window_reference(source, current, canvas_width, canvas_height);
}

}  // namespace cinlume
