#include "grading/lut3d.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/pixel_math.hpp"
#include "image/simd.hpp"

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

// With the domain [lo, hi] of the channel: for 0..1, (x - 0) / (1 - 0) is x itself, so the
// built-in looks place bytes exactly as a plain x * (n - 1) does.
GridStep grid_step(std::uint8_t c, std::uint32_t n, float lo, float hi) {
    const float last = static_cast<float>(n - 1);
    const float x = std::min(static_cast<float>(c) * INPUT_SCALE, 1.0f);
    const float t = limit01((x - lo) / (hi - lo));
    const float p = std::min(t * last, last - POSITION_MARGIN);
    const auto i0 = static_cast<std::uint32_t>(p);  // p >= 0: truncation is the floor
    return {i0, std::min(i0 + 1, n - 1), p - static_cast<float>(i0)};
}

}  // namespace

Lut3d Lut3d::build(LutPreset preset, KernelVariant variant) {
    Lut3d lut;
    lut.variant_ = variant;
    const std::uint32_t n = lut.size_;
    lut.table_.reserve(static_cast<std::size_t>(n) * n * n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t k = 0; k < n; ++k)
                lut.table_.push_back({static_cast<float>(i) * GRID_STEP,
                                      static_cast<float>(j) * GRID_STEP,
                                      static_cast<float>(k) * GRID_STEP});
    for (auto& entry : lut.table_)
        entry = grade_point(preset, entry);
    lut.kernel_ = lut_kernel_tables(lut);
    return lut;
}

Lut3d Lut3d::from_table(LutTable table, KernelVariant variant) {
    Lut3d lut;
    lut.variant_ = variant;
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

LutKernelTables lut_kernel_tables(const Lut3d& lut) {
    return lut_kernel_tables(lut, lut.size() <= Lut3d::MAX_RED_PLANES_SIZE
                                      ? LutKernelTables::Layout::RedPlanes
                                      : LutKernelTables::Layout::Cells);
}

LutKernelTables lut_kernel_tables(const Lut3d& lut, LutKernelTables::Layout layout) {
    using Layout = LutKernelTables::Layout;
    const std::uint32_t n = lut.size();
    const auto& table = lut.table();
    LutKernelTables t;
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
    const std::uint32_t stride = layout == Layout::Cells ? 4 : 3;  // floats per colour
    t.layout = layout;
    t.blue_step = stride;
    t.green_step = n * stride;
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
        t.values.assign(static_cast<std::size_t>(n) * n * n * 4, 0.0f);
        float* out = t.values.data();
        for (const auto& e : table) {
            std::copy(e.begin(), e.end(), out);
            out += 4;
        }
        return t;
    }
    const std::size_t plane = static_cast<std::size_t>(n) * n * 3;
    t.values.assign(256 * plane + 1, 0.0f);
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
    return t;
}

namespace {

// Four f32 lanes (R, G, B and an ignored fourth): every operation below is the reference's scalar
// operation done on each lane, so each lane gets the reference's exact value.
typedef float F32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));

CINLUME_INLINE F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rounds halves away from zero and limits to 0..255, lane c to byte c.
// Exact for every y in [-2, 300] (the kernel's y is v * 255 with v in 0..1): truncation plus a
// test of the remainder rounds, and the saturating packs limit.
CINLUME_INLINE std::array<std::uint8_t, 4> round_pack(F32x4 y) {
    const I32x4 t = __builtin_convertvector(y, I32x4);
    const F32x4 rest = y - __builtin_convertvector(t, F32x4);
    const I32x4 r = t - static_cast<I32x4>(rest >= 0.5f);  // true is -1
    std::array<std::uint8_t, 4> out;
#if defined(__SSE2__)
    const __m128i lanes = std::bit_cast<__m128i>(r);
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));  // x86: little-endian
    std::memcpy(out.data(), &packed, 4);
#else
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(r[c]), 0, 255));
#endif
    return out;
}

}  // namespace

namespace {

// Trilinear value of one pixel in the red-plane layout: the red step is in the table.
CINLUME_INLINE F32x4 planes_value(const LutKernelTables& t, const float* __restrict planes,
                                  std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t row = t.green_step;
    const std::uint32_t next = t.blue_step;
    // q at (i0g, i0b); (i0g, i1b) is the next colour, (i1g, .) one plane row further.
    const float* q = planes + t.red_offset[r] + t.green_offset[g] + t.blue_offset[b];
    const LutByteWeights& wg = t.green_weights[g];
    const LutByteWeights& wb = t.blue_weights[b];
    const F32x4 u0 = load4(q) * load4(wg.one_minus_fraction) + load4(q + row) * load4(wg.fraction);
    const F32x4 u1 =
        load4(q + next) * load4(wg.one_minus_fraction) + load4(q + row + next) * load4(wg.fraction);
    return u0 * load4(wb.one_minus_fraction) + u1 * load4(wb.fraction);
}

// Trilinear value of one pixel in the cell layout: the eight corners, red step first.
CINLUME_INLINE F32x4 cells_value(const LutKernelTables& t, const float* __restrict cells,
                                 std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t up_r = t.red_step;
    const std::uint32_t up_g = t.green_step;
    const float* e = cells + t.red_offset[r] + t.green_offset[g] + t.blue_offset[b];
    const F32x4 r0 = load4(t.red_weights[r].one_minus_fraction);
    const F32x4 r1 = load4(t.red_weights[r].fraction);
    // Along red, for green index i0g / i1g and blue index i0b / i1b (the next cell, 4 floats on).
    const F32x4 q00 = load4(e) * r0 + load4(e + up_r) * r1;
    const F32x4 q01 = load4(e + 4) * r0 + load4(e + up_r + 4) * r1;
    const F32x4 q10 = load4(e + up_g) * r0 + load4(e + up_r + up_g) * r1;
    const F32x4 q11 = load4(e + up_g + 4) * r0 + load4(e + up_r + up_g + 4) * r1;
    const LutByteWeights& wg = t.green_weights[g];
    const LutByteWeights& wb = t.blue_weights[b];
    const F32x4 u0 = q00 * load4(wg.one_minus_fraction) + q10 * load4(wg.fraction);
    const F32x4 u1 = q01 * load4(wg.one_minus_fraction) + q11 * load4(wg.fraction);
    return u0 * load4(wb.one_minus_fraction) + u1 * load4(wb.fraction);
}

// One pixel after another, each written as four bytes: the next pixel is read first, since the
// fourth byte lands on its R byte (rewritten with its graded value in the next round).
template <typename Value>
CINLUME_INLINE void grade_pixels(std::uint8_t* __restrict bytes, std::size_t pixel_count,
                                 Value value) {
    if (pixel_count == 0)
        return;
    const F32x4 scale = {OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE};
    std::uint8_t r = bytes[0];
    std::uint8_t g = bytes[1];
    std::uint8_t b = bytes[2];
    for (std::size_t px = 0; px < pixel_count; ++px) {
        std::uint8_t* pixel = bytes + px * 3;
        const std::array<std::uint8_t, 4> out = round_pack(value(r, g, b) * scale);
        if (px + 1 < pixel_count) {
            r = pixel[3];
            g = pixel[4];
            b = pixel[5];
            std::memcpy(pixel, out.data(), 4);
        } else {
            std::memcpy(pixel, out.data(), 3);  // never past the range
        }
    }
}

void planes_sse2(const LutKernelTables& t, std::uint8_t* __restrict bytes, std::size_t count) {
    const float* __restrict planes = t.values.data();
    grade_pixels(bytes, count, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return planes_value(t, planes, r, g, b);
    });
}

void cells_sse2(const LutKernelTables& t, std::uint8_t* __restrict bytes, std::size_t count) {
    const float* __restrict cells = t.values.data();
    grade_pixels(bytes, count, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return cells_value(t, cells, r, g, b);
    });
}

}  // namespace

void lut_apply_sse2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    if (tables.layout == LutKernelTables::Layout::Cells)
        cells_sse2(tables, bytes, pixel_count);
    else
        planes_sse2(tables, bytes, pixel_count);
}

#if CINLUME_X86

namespace {

// Two pixels per round, pixel A in the low four f32 lanes and pixel B in the high four (R, G, B
// and an ignored lane each): every lane runs the SSE2 kernel's operations in the same order, so
// it gets the same float. Only AVX and AVX2 instructions are enabled here (no FMA: products and
// sums stay separately rounded). Callers check that the CPU runs AVX2 first.
CINLUME_AVX2 void planes_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                              std::size_t pixel_count) {
    if (pixel_count == 0)
        return;
    const std::uint32_t row = tables.green_step;
    const std::uint32_t next = tables.blue_step;
    const float* __restrict planes = tables.values.data();
    const std::uint32_t* __restrict red_offset = tables.red_offset.data();
    const std::uint32_t* __restrict green_offset = tables.green_offset.data();
    const std::uint32_t* __restrict blue_offset = tables.blue_offset.data();
    const LutByteWeights* __restrict green_weights = tables.green_weights.data();
    const LutByteWeights* __restrict blue_weights = tables.blue_weights.data();
    const __m256 scale = _mm256_set1_ps(OUTPUT_SCALE);
    const __m256 half = _mm256_set1_ps(0.5f);
    // The bytes of pixels A and B of the current pair, read before the previous pair's stores
    // spilled one byte onto A.
    std::uint8_t a[3] = {bytes[0], bytes[1], bytes[2]};
    std::uint8_t b[3] = {0, 0, 0};
    if (pixel_count > 1)
        std::memcpy(b, bytes + 3, 3);
    std::size_t px = 0;
    // A pair is done here only while two more pixels follow it: each pair's two 4-byte stores
    // write one byte past B, onto the next pixel's R, which has been read first.
    for (; px + 3 < pixel_count; px += 2) {
        std::uint8_t* pixel = bytes + px * 3;
        const float* qa = planes + red_offset[a[0]] + green_offset[a[1]] + blue_offset[a[2]];
        const float* qb = planes + red_offset[b[0]] + green_offset[b[1]] + blue_offset[b[2]];
        const LutByteWeights& wga = green_weights[a[1]];
        const LutByteWeights& wgb = green_weights[b[1]];
        const LutByteWeights& wba = blue_weights[a[2]];
        const LutByteWeights& wbb = blue_weights[b[2]];
        const __m256 g0 = _mm256_loadu2_m128(wgb.one_minus_fraction, wga.one_minus_fraction);
        const __m256 g1 = _mm256_loadu2_m128(wgb.fraction, wga.fraction);
        const __m256 b0 = _mm256_loadu2_m128(wbb.one_minus_fraction, wba.one_minus_fraction);
        const __m256 b1 = _mm256_loadu2_m128(wbb.fraction, wba.fraction);
        const __m256 u0 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu2_m128(qb, qa), g0),
                                        _mm256_mul_ps(_mm256_loadu2_m128(qb + row, qa + row), g1));
        const __m256 u1 =
            _mm256_add_ps(_mm256_mul_ps(_mm256_loadu2_m128(qb + next, qa + next), g0),
                          _mm256_mul_ps(_mm256_loadu2_m128(qb + row + next, qa + row + next), g1));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(u0, b0), _mm256_mul_ps(u1, b1));
        // Round halves away from zero and limit to 0..255, as the SSE2 kernel does.
        const __m256 y = _mm256_mul_ps(v, scale);
        const __m256i t = _mm256_cvttps_epi32(y);
        const __m256 rest = _mm256_sub_ps(y, _mm256_cvtepi32_ps(t));
        const __m256i r =
            _mm256_sub_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_GE_OQ)));
        const __m256i words = _mm256_packs_epi32(r, r);            // per 128-bit half
        const __m256i packed = _mm256_packus_epi16(words, words);  // A's bytes low, B's high
        const int out_a = _mm_cvtsi128_si32(_mm256_castsi256_si128(packed));
        const int out_b = _mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1));
        std::memcpy(a, pixel + 6, 3);
        std::memcpy(b, pixel + 9, 3);
        std::memcpy(pixel, &out_a, 4);      // x86: little-endian, the fourth byte on B's R
        std::memcpy(pixel + 3, &out_b, 4);  // the fourth byte on the next pair's R
    }
    // The last one to three pixels: pixel px's R byte may have been overwritten, its bytes are
    // in `a` (and the next pixel's in `b`, still intact in memory).
    std::uint8_t tail[9];
    const std::size_t tail_bytes = (pixel_count - px) * 3;
    std::memcpy(tail, bytes + px * 3, tail_bytes);
    std::memcpy(tail, a, 3);
    planes_sse2(tables, tail, pixel_count - px);
    std::memcpy(bytes + px * 3, tail, tail_bytes);
}

// One pixel per round in 256-bit registers: the two blue neighbours of a cell (i0b in the low
// four lanes, i1b in the high four) are one load, so the red and green steps each take one
// multiply-multiply-add for both blue indices, and the blue step folds the halves. Same
// operations per lane as cells_value, so the same floats.
CINLUME_AVX2 CINLUME_INLINE F32x4 cells_value_avx2(const LutKernelTables& t,
                                                   const float* __restrict cells, std::uint8_t r,
                                                   std::uint8_t g, std::uint8_t b) {
    const float* e = cells + t.red_offset[r] + t.green_offset[g] + t.blue_offset[b];
    const LutByteWeights& wr = t.red_weights[r];
    const LutByteWeights& wg = t.green_weights[g];
    const LutByteWeights& wb = t.blue_weights[b];
    const __m256 r0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(wr.one_minus_fraction));
    const __m256 r1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(wr.fraction));
    const __m256 g0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(wg.one_minus_fraction));
    const __m256 g1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(wg.fraction));
    // [q00 | q01] and [q10 | q11]: along red at green index i0g and i1g.
    const __m256 q0 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(e), r0),
                                    _mm256_mul_ps(_mm256_loadu_ps(e + t.red_step), r1));
    const __m256 q1 =
        _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(e + t.green_step), r0),
                      _mm256_mul_ps(_mm256_loadu_ps(e + t.red_step + t.green_step), r1));
    // [u0 | u1]: along green.
    const __m256 u = _mm256_add_ps(_mm256_mul_ps(q0, g0), _mm256_mul_ps(q1, g1));
    // Along blue.
    const __m128 v =
        _mm_add_ps(_mm_mul_ps(_mm256_castps256_ps128(u), _mm_load_ps(wb.one_minus_fraction)),
                   _mm_mul_ps(_mm256_extractf128_ps(u, 1), _mm_load_ps(wb.fraction)));
    return std::bit_cast<F32x4>(v);
}

// One pixel per round in 256-bit registers: the two blue neighbours of a cell (i0b in the low
// four lanes, i1b in the high four) are one load, so the red and green steps each take one
// multiply-multiply-add for both blue indices, and the blue step folds the halves. Same
// operations per lane as cells_value, so the same floats. Stores as grade_pixels does.
CINLUME_AVX2 void cells_avx2(const LutKernelTables& t, std::uint8_t* __restrict bytes,
                             std::size_t pixel_count) {
    if (pixel_count == 0)
        return;
    const float* __restrict cells = t.values.data();
    const F32x4 scale = {OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE};
    std::uint8_t r = bytes[0];
    std::uint8_t g = bytes[1];
    std::uint8_t b = bytes[2];
    for (std::size_t px = 0; px < pixel_count; ++px) {
        std::uint8_t* pixel = bytes + px * 3;
        const std::array<std::uint8_t, 4> out =
            round_pack(cells_value_avx2(t, cells, r, g, b) * scale);
        if (px + 1 < pixel_count) {
            r = pixel[3];
            g = pixel[4];
            b = pixel[5];
            std::memcpy(pixel, out.data(), 4);
        } else {
            std::memcpy(pixel, out.data(), 3);
        }
    }
}

}  // namespace

void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    if (tables.layout == LutKernelTables::Layout::Cells)
        cells_avx2(tables, bytes, pixel_count);
    else
        planes_avx2(tables, bytes, pixel_count);
}

#else

void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    lut_apply_sse2(tables, bytes, pixel_count);
}

#endif

void Lut3d::apply_bytes(std::span<std::uint8_t> bytes) const {
    if (variant_ == KernelVariant::Reference || kernel_.empty()) {
        lut_apply_reference(*this, bytes);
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
