/*
 * Builds 3D colour lookup tables, derives the fast kernels' tables from them, and grades packed
 * RGB bytes by trilinear interpolation. build fills the 17-point identity grid and passes every
 * point through a look's formula, while from_table takes a parsed table and limits its components
 * to 0..1. Both derive the kernel tables only after the table is final, since those tables copy or
 * pre-interpolate its entries. grid_step is shared by the reference kernel and the derivation, so
 * every kernel places a byte on the same grid cell with the same fraction. apply_bytes dispatches
 * on the stored variant.
 */
#include "grading/lut3d.hpp"

#include <algorithm>

#include "image/pixel_math.hpp"

namespace cinlume {

namespace {

// One sixteenth, so the 17 grid points run exactly from 0 to 1: 16 * 0.0625 = 1.
constexpr float GRID_STEP = 0.0625f;
// Luma weights of the looks.
constexpr float LUMA_R = 0.299f;
constexpr float LUMA_G = 0.587f;
constexpr float LUMA_B = 0.114f;
// The f32 nearest to 1/255 (a correctly rounded division).
constexpr float INPUT_SCALE = 1.0f / 255.0f;
// Keeps the grid position below the last grid point, so i0 + 1 is always a valid index.
constexpr float POSITION_MARGIN = 0.00001f;

float limit01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float luma(float r, float g, float b) {
    // The parentheses fix the order of the float sums, so the result does not depend on how the
    // compiler regroups them.
    return (LUMA_R * r + LUMA_G * g) + LUMA_B * b;
}

// S-shaped contrast curve on 0..1.
float s_curve(float c) {
    // Maps 0 to 0, 0.5 to 0.5 and 1 to 1, darkening below the middle and brightening above: for
    // example 0.25 gives 0.0625 * 2.5 = 0.15625.
    return (c * c) * (3.0f - 2.0f * c);
}

std::array<float, 3> grade_point(LutPreset preset, std::array<float, 3> rgb) {
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    switch (preset) {
        case LutPreset::TealAndOrange: {
            const float l = luma(r, g, b);
            // The shadow weight is 1 at luma 0 and falls to 0 at luma 1, and highlight does the
            // opposite; at l = 0.5 both are 0.25, so red becomes r * 0.9375 + 0.03.
            const float shadow = (1.0f - l) * (1.0f - l);
            const float highlight = l * l;
            const float r1 = limit01(r * (1.0f + (-0.25f) * shadow) + 0.12f * highlight);
            const float g1 = limit01(g * (1.0f + 0.05f * shadow));
            const float b1 = limit01(b * (1.0f + 0.35f * shadow) + (-0.10f) * highlight);
            return {limit01(s_curve(r1)), limit01(s_curve(g1)), limit01(s_curve(b1))};
        }
        case LutPreset::WarmStudio:
            return {limit01(r * 1.08f + 0.02f), limit01(g * 1.03f + 0.01f), limit01(b * 0.94f)};
        case LutPreset::CleanMinimal: {
            // Stretches each channel away from 0.5: 0.2 becomes -0.3 * 1.15 + 0.5 = 0.155.
            auto contrast = [](float c) { return limit01((c - 0.5f) * 1.15f + 0.5f); };
            return {contrast(r), contrast(g), contrast(b)};
        }
        case LutPreset::FilmPunch: {
            const float l = luma(r, g, b);
            // Moves each channel 25% further from the pixel's luma, which raises saturation while
            // leaving a grey near grey.
            auto punch = [l](float c) { return limit01((c - l) * 1.25f + l); };
            return {punch(r), punch(g), punch(b)};
        }
        case LutPreset::None:
            break;
    }
    // None, and any value no case returns for, leaves the colour as it was, so build keeps the
    // identity grid.
    return rgb;
}

// Where one channel byte falls on the grid: lower index i0, upper index i1, fraction f.
struct GridStep {
    std::uint32_t i0;
    std::uint32_t i1;
    float f;
};

// With the domain [lo, hi] of the channel: for 0..1, (x - 0) / (1 - 0) is x itself, so the
// built-in looks place bytes exactly as a plain x * (n - 1) does.
GridStep grid_step(std::uint8_t c, std::uint32_t n, float lo, float hi) {
    const float last = static_cast<float>(n - 1);
    // The min keeps byte 255 from landing above 1 should 255 * INPUT_SCALE round past it.
    const float x = std::min(static_cast<float>(c) * INPUT_SCALE, 1.0f);
    const float t = limit01((x - lo) / (hi - lo));
    // For n = 17: byte 128 gives p ≈ 8.03 (i0 = 8, f ≈ 0.03); byte 255 gives t = 1 and p just
    // under 16, so i0 = 15 with f near 1 rather than i0 = 16.
    const float p = std::min(t * last, last - POSITION_MARGIN);
    const auto i0 = static_cast<std::uint32_t>(p);  // p >= 0: truncation is the floor
    // The min keeps i1 inside the grid even if i0 reached n - 1; lut_kernel_tables rejects any
    // byte where that happens.
    return {i0, std::min(i0 + 1, n - 1), p - static_cast<float>(i0)};
}

}  // namespace

Lut3d Lut3d::build(LutPreset preset, KernelVariant variant) {
    Lut3d lut;
    lut.variant_ = variant;
    const std::uint32_t n = lut.size_;
    lut.table_.reserve(static_cast<std::size_t>(n) * n * n);
    // Red outermost and blue innermost, so entries land at (i * n + j) * n + k with blue fastest,
    // as table() describes.
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t k = 0; k < n; ++k)
                lut.table_.push_back({static_cast<float>(i) * GRID_STEP,
                                      static_cast<float>(j) * GRID_STEP,
                                      static_cast<float>(k) * GRID_STEP});
    for (auto& entry : lut.table_)
        entry = grade_point(preset, entry);
    // Derived only after grading, because the kernel tables copy the graded entries.
    lut.kernel_ = lut_kernel_tables(lut);
    return lut;
}

Lut3d Lut3d::from_table(LutTable table, KernelVariant variant) {
    Lut3d lut;
    lut.variant_ = variant;
    // Size and domain are taken unchecked: from_table relies on the caller's size and domain
    // preconditions.
    lut.size_ = table.size;
    lut.domain_min_ = table.domain_min;
    lut.domain_max_ = table.domain_max;
    lut.table_ = std::move(table.entries);
    for (auto& entry : lut.table_)
        for (float& c : entry)
            c = limit01(c);
    lut.kernel_ = lut_kernel_tables(lut);
    return lut;
}

void lut_apply_reference(const Lut3d& lut, std::span<std::uint8_t> bytes) {
    const std::uint32_t n = lut.size();
    // A zero size or a wrong entry count leaves the bytes unchanged rather than reading out of
    // range.
    if (n == 0 || lut.table().size() != static_cast<std::size_t>(n) * n * n)
        return;
    auto entry = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) -> const auto& {
        return lut.table()[(static_cast<std::size_t>(a) * n + b) * n + c];
    };
    const std::size_t pixels = bytes.size() / 3;
    for (std::size_t px = 0; px < pixels; ++px) {
        std::uint8_t* pixel = bytes.data() + px * 3;
        const auto& lo = lut.domain_min();
        const auto& hi = lut.domain_max();
        const GridStep r = grid_step(pixel[0], n, lo[0], hi[0]);
        const GridStep g = grid_step(pixel[1], n, lo[1], hi[1]);
        const GridStep b = grid_step(pixel[2], n, lo[2], hi[2]);
        // Red, then green, then blue per channel: the fast kernels repeat these float operations
        // in this order to produce identical bytes.
        for (int c = 0; c < 3; ++c) {
            // Along red, for each green index (0: i0g, 1: i1g) and blue index (0: i0b, 1: i1b).
            auto along_red = [&](std::uint32_t jg, std::uint32_t kb) {
                return entry(r.i0, jg, kb)[c] * (1.0f - r.f) + entry(r.i1, jg, kb)[c] * r.f;
            };
            const float q00 = along_red(g.i0, b.i0);
            const float q01 = along_red(g.i0, b.i1);
            const float q10 = along_red(g.i1, b.i0);
            const float q11 = along_red(g.i1, b.i1);
            // Along green, for each blue index.
            const float u0 = q00 * (1.0f - g.f) + q10 * g.f;
            const float u1 = q01 * (1.0f - g.f) + q11 * g.f;
            // Along blue.
            const float v = u0 * (1.0f - b.f) + u1 * b.f;
            pixel[c] = round_sat8(v * LUT_OUTPUT_SCALE);
        }
    }
}

LutKernelTables lut_kernel_tables(const Lut3d& lut) {
    // The built-in 17 and tables up to 33 take the red-plane layout; a 65-point table takes the
    // cell layout.
    return lut_kernel_tables(lut, lut.size() <= Lut3d::MAX_RED_PLANES_SIZE
                                      ? LutKernelTables::Layout::RedPlanes
                                      : LutKernelTables::Layout::Cells);
}

LutKernelTables lut_kernel_tables(const Lut3d& lut, LutKernelTables::Layout layout) {
    using Layout = LutKernelTables::Layout;
    const std::uint32_t n = lut.size();
    const auto& table = lut.table();
    LutKernelTables t;
    // Empty tables make apply_bytes fall back to the reference kernel.
    if (layout == Layout::None || n < 2 || table.size() != static_cast<std::size_t>(n) * n * n)
        return t;
    std::array<std::array<GridStep, 256>, 3> steps;
    for (int ch = 0; ch < 3; ++ch)
        for (std::uint32_t c = 0; c < 256; ++c) {
            steps[ch][c] = grid_step(static_cast<std::uint8_t>(c), n, lut.domain_min()[ch],
                                     lut.domain_max()[ch]);
            // The kernels read index i0 + 1 unchecked; the position cap keeps i0 below n - 1.
            if (steps[ch][c].i1 != steps[ch][c].i0 + 1)
                return t;
        }
    auto weights_of = [](const GridStep& s) {
        LutByteWeights w;
        for (int lane = 0; lane < 4; ++lane) {
            w.one_minus_fraction[lane] = 1.0f - s.f;
            w.fraction[lane] = s.f;
        }
        return w;
    };
    // Cells pad each colour to four floats; red planes store three.
    const std::uint32_t stride = layout == Layout::Cells ? 4 : 3;  // floats per colour
    t.layout = layout;
    t.blue_step = stride;
    t.green_step = n * stride;
    // For n = 17 with red planes: blue 3, green 51, red 867 floats.
    t.red_step = n * n * stride;
    for (std::uint32_t c = 0; c < 256; ++c) {
        t.green_offset[c] = steps[1][c].i0 * t.green_step;
        t.blue_offset[c] = steps[2][c].i0 * t.blue_step;
        t.red_weights[c] = weights_of(steps[0][c]);
        t.green_weights[c] = weights_of(steps[1][c]);
        t.blue_weights[c] = weights_of(steps[2][c]);
    }
    auto entry = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) -> const auto& {
        return table[(static_cast<std::size_t>(i) * n + j) * n + k];
    };
    if (layout == Layout::Cells) {
        for (std::uint32_t c = 0; c < 256; ++c)
            t.red_offset[c] = steps[0][c].i0 * t.red_step;
        // Zero-filled first so each colour's fourth float is 0.
        t.values.assign(static_cast<std::size_t>(n) * n * n * 4, 0.0f);
        float* out = t.values.data();
        for (const auto& e : table) {
            std::copy(e.begin(), e.end(), out);
            out += 4;
        }
        return t;
    }
    const std::size_t plane = static_cast<std::size_t>(n) * n * 3;
    // One plane per red byte: for n = 17 that is 256 * 867 floats plus eight padding floats for
    // the kernels' wide loads past the last colour.
    t.values.assign(256 * plane + 8, 0.0f);
    float* out = t.values.data();
    for (std::uint32_t red = 0; red < 256; ++red) {
        const GridStep r = steps[0][red];
        t.red_offset[red] = static_cast<std::uint32_t>(red * plane);
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t k = 0; k < n; ++k, out += 3) {
                const auto& e0 = entry(r.i0, j, k);
                const auto& e1 = entry(r.i1, j, k);
                for (int c = 0; c < 3; ++c)
                    out[c] = e0[c] * (1.0f - r.f) + e1[c] * r.f;
            }
    }
    for (std::uint32_t c = 0; c < 256; ++c) {
        const float b = steps[2][c].f;
        // The trailing two zeros clear the unused lanes of the AVX-512 kernel's eight-float loads.
        t.blue_pair_weights[c] = {1.0f - b, 1.0f - b, 1.0f - b, b, b, b, 0.0f, 0.0f};
    }
    return t;
}

void Lut3d::apply_bytes(std::span<std::uint8_t> bytes) const {
    // Any variant other than Avx512 or Avx2 that is not Reference takes the SSE2 kernel.
    if (variant_ == KernelVariant::Reference || kernel_.empty()) {
        lut_apply_reference(*this, bytes);
    } else if (variant_ == KernelVariant::Avx512) {
        lut_apply_avx512(kernel_, bytes.data(), bytes.size() / 3);
    } else if (variant_ == KernelVariant::Avx2) {
        lut_apply_avx2(kernel_, bytes.data(), bytes.size() / 3);
    } else {
        lut_apply_sse2(kernel_, bytes.data(), bytes.size() / 3);
    }
}

void Lut3d::apply(Frame& frame) const {
    apply_bytes(frame.data);
}

}  // namespace cinlume
