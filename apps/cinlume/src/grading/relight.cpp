/*
 * Builds a radial key light from an optional face box and brightens or darkens each canvas pixel
 * by a gain that falls off with squared distance from it. key_light places and sizes the light,
 * plan_relight tables its per-column term, and Relighter picks one row kernel when constructed.
 * relight makes a single plan per frame and hands bands of rows to the RowRunner, each going
 * through relight_rows.
 */
#include "grading/relight.hpp"

#include <algorithm>

#include "image/pixel_math.hpp"

namespace cinlume {

// The face box is read as fractions of the canvas. A 1000x500 canvas with no face and strength
// 0.25 gives cx 500, cy 225, radius 550 and amplitude 0.045.
KeyLight key_light(std::uint32_t canvas_width, std::uint32_t canvas_height,
                   const std::optional<FaceDetection>& face, float relight_strength) {
    float centre_x = 0.5f;
    float centre_y = 0.45f;
    if (face) {
        centre_x = face->bbox.x + 0.5f * face->bbox.width;
        centre_y = face->bbox.y + 0.5f * face->bbox.height;
    }
    const float w = static_cast<float>(canvas_width);
    const float h = static_cast<float>(canvas_height);
    KeyLight light;
    light.cx = centre_x * w;
    light.cy = centre_y * h;
    light.radius = std::max(0.55f * w, 0.55f * h);
    light.amplitude = relight_strength * 0.18f;
    return light;
}

void relight_rows_reference(Frame& canvas, const KeyLight& light, std::uint32_t y_begin,
                            std::uint32_t y_end) {
    const float r = light.radius;
    const float k = light.amplitude;
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float ny = (static_cast<float>(y) - light.cy) / r;
        const float dy2 = ny * ny;
        for (std::uint32_t x = 0; x < canvas.width; ++x) {
            const float nx = (static_cast<float>(x) - light.cx) / r;
            // The cap at 1.5 bounds the gain below at 1 - 1.1k. With k 0.045, gain runs from 1.045
            // at the centre down to 0.9505 far away.
            const float d2 = std::min(nx * nx + dy2, 1.5f);
            // The fast kernels reproduce this multiply-then-add order, so changing it breaks their
            // byte match.
            const float gain = (d2 * -1.4f + 1.0f) * k + 1.0f;
            const Rgb p = canvas.get_pixel(x, y);
            canvas.set_pixel(x, y,
                             {round_sat8(static_cast<float>(p[0]) * gain),
                              round_sat8(static_cast<float>(p[1]) * gain),
                              round_sat8(static_cast<float>(p[2]) * gain)});
        }
    }
}

RelightPlan plan_relight(const KeyLight& light, std::uint32_t canvas_width) {
    RelightPlan plan;
    plan_relight(plan, light, canvas_width);
    return plan;
}

namespace {

// The reference kernel behind the planned interface: it reads only the plan's light.
void relight_reference_planned(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                               std::uint32_t y_end) {
    relight_rows_reference(canvas, plan.light, y_begin, y_end);
}

}  // namespace

Relighter::Relighter(KernelVariant variant) : variant_(variant) {
    switch (variant) {
        case KernelVariant::Avx2:
            kernel_ = relight_rows_avx2;
            break;
        case KernelVariant::Reference:
            kernel_ = relight_reference_planned;
            break;
        // Sse2 and any other variant both land here.
        default:
            kernel_ = relight_rows_sse2;
            break;
    }
}

KeyLight Relighter::light_for(std::uint32_t canvas_width, std::uint32_t canvas_height,
                              const std::optional<FaceDetection>& face) const {
    return key_light(canvas_width, canvas_height, face, relight_strength_);
}

void Relighter::relight_rows(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                             std::uint32_t y_end) const {
    if (y_begin >= y_end)
        return;
    // A plan of the wrong width is rebuilt for this call only, which allocates on every band.
    if (plan.width != canvas.width || plan.dx2.size() != canvas.width) {
        kernel_(canvas, plan_relight(plan.light, canvas.width), y_begin, y_end);
        return;
    }
    kernel_(canvas, plan, y_begin, y_end);
}

void Relighter::relight(Frame& canvas, const std::optional<FaceDetection>& face,
                        const RowRunner& rows) const {
    const RelightPlan plan =
        plan_relight(light_for(canvas.width, canvas.height, face), canvas.width);
    // Each band reads the one plan by reference, so `rows` must finish every band before relight
    // returns.
    rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
        relight_rows(canvas, plan, begin, end);
    });
}

}  // namespace cinlume
