#include "grading/lut3d.hpp"

#include <algorithm>

#include "capture/pixel_math.hpp"

namespace cinlume {

namespace {

constexpr float GRID_STEP = 0.0625f;
// Luma weights of the looks.
constexpr float LUMA_R = 0.299f;
constexpr float LUMA_G = 0.587f;
constexpr float LUMA_B = 0.114f;
// The f32 nearest to 1/255 (a correctly rounded division).
constexpr float INPUT_SCALE = 1.0f / 255.0f;
// Keeps the grid position below the last grid point, so i0 + 1 is always a valid index.
constexpr float POSITION_MARGIN = 0.00001f;
constexpr float OUTPUT_SCALE = 255.0f;

float limit01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float luma(float r, float g, float b) {
    return (LUMA_R * r + LUMA_G * g) + LUMA_B * b;
}

// S-shaped contrast curve on 0..1.
float s_curve(float c) {
    return (c * c) * (3.0f - 2.0f * c);
}

std::array<float, 3> grade_point(LutPreset preset, std::array<float, 3> rgb) {
    const float r = rgb[0];
    const float g = rgb[1];
    const float b = rgb[2];
    switch (preset) {
        case LutPreset::TealAndOrange: {
            const float l = luma(r, g, b);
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
            auto contrast = [](float c) { return limit01((c - 0.5f) * 1.15f + 0.5f); };
            return {contrast(r), contrast(g), contrast(b)};
        }
        case LutPreset::FilmPunch: {
            const float l = luma(r, g, b);
            auto punch = [l](float c) { return limit01((c - l) * 1.25f + l); };
            return {punch(r), punch(g), punch(b)};
        }
        case LutPreset::None:
            break;
    }
    return rgb;
}

// Where one channel byte falls on the grid: lower index i0, upper index i1, fraction f.
struct GridStep {
    std::uint32_t i0;
    std::uint32_t i1;
    float f;
};

GridStep grid_step(std::uint8_t c, std::uint32_t n) {
    const float last = static_cast<float>(n - 1);
    const float x = std::min(static_cast<float>(c) * INPUT_SCALE, 1.0f);
    const float p = std::min(x * last, last - POSITION_MARGIN);
    const auto i0 = static_cast<std::uint32_t>(p);  // p >= 0: truncation is the floor
    return {i0, std::min(i0 + 1, n - 1), p - static_cast<float>(i0)};
}

}  // namespace

Lut3d Lut3d::build(LutPreset preset) {
    Lut3d lut;
    const std::uint32_t n = lut.size;
    lut.table.reserve(static_cast<std::size_t>(n) * n * n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t k = 0; k < n; ++k)
                lut.table.push_back({static_cast<float>(i) * GRID_STEP,
                                     static_cast<float>(j) * GRID_STEP,
                                     static_cast<float>(k) * GRID_STEP});
    for (auto& entry : lut.table)
        entry = grade_point(preset, entry);
    return lut;
}

void lut_apply_reference(const Lut3d& lut, std::span<std::uint8_t> bytes) {
    const std::uint32_t n = lut.size;
    if (n == 0 || lut.table.size() != static_cast<std::size_t>(n) * n * n)
        return;
    auto entry = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) -> const auto& {
        return lut.table[(static_cast<std::size_t>(a) * n + b) * n + c];
    };
    const std::size_t pixels = bytes.size() / 3;
    for (std::size_t px = 0; px < pixels; ++px) {
        std::uint8_t* pixel = bytes.data() + px * 3;
        const GridStep r = grid_step(pixel[0], n);
        const GridStep g = grid_step(pixel[1], n);
        const GridStep b = grid_step(pixel[2], n);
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
            pixel[c] = round_sat8(v * OUTPUT_SCALE);
        }
    }
}

void Lut3d::apply_bytes(std::span<std::uint8_t> bytes) const {
    lut_apply_reference(*this, bytes);
}

void Lut3d::apply(Frame& frame) const {
    apply_bytes(frame.data);
}

}  // namespace cinlume
