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

GridStep grid_step(std::uint8_t c, std::uint32_t n) {
    const float last = static_cast<float>(n - 1);
    const float x = std::min(static_cast<float>(c) * INPUT_SCALE, 1.0f);
    const float p = std::min(x * last, last - POSITION_MARGIN);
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
    lut.kernel_ = lut_kernel_tables(lut.table_, n);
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

LutKernelTables lut_kernel_tables(const std::vector<std::array<float, 3>>& table,
                                  std::uint32_t size) {
    constexpr std::uint32_t n = Lut3d::GRID_SIZE;
    LutKernelTables t;
    if (size != n || table.size() != static_cast<std::size_t>(n) * n * n)
        return t;
    for (std::uint32_t c = 0; c < 256; ++c) {
        const GridStep s = grid_step(static_cast<std::uint8_t>(c), n);
        t.green_offset[c] = s.i0 * n * 3;
        t.blue_offset[c] = s.i0 * 3;
        for (int lane = 0; lane < 4; ++lane) {
            t.weights[c].one_minus_fraction[lane] = 1.0f - s.f;
            t.weights[c].fraction[lane] = s.f;
        }
    }
    t.red_planes.assign(256 * LutKernelTables::PLANE_FLOATS + 1, 0.0f);
    float* out = t.red_planes.data();
    for (std::uint32_t red = 0; red < 256; ++red) {
        const GridStep r = grid_step(static_cast<std::uint8_t>(red), n);
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t k = 0; k < n; ++k, out += 3) {
                const auto& e0 = table[(static_cast<std::size_t>(r.i0) * n + j) * n + k];
                const auto& e1 = table[(static_cast<std::size_t>(r.i1) * n + j) * n + k];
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

F32x4 load4(const float* p) {
    F32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rounds halves away from zero and limits to 0..255, lane c to byte c.
// Exact for every y in [-2, 300] (the kernel's y is v * 255 with v in 0..1): truncation plus a
// test of the remainder rounds, and the saturating packs limit.
std::array<std::uint8_t, 4> round_pack(F32x4 y) {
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

void lut_apply_sse2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    if (pixel_count == 0)
        return;
    constexpr std::size_t row = Lut3d::GRID_SIZE * 3;  // floats per plane row
    const float* __restrict planes = tables.red_planes.data();
    const std::uint32_t* __restrict green_offset = tables.green_offset.data();
    const std::uint32_t* __restrict blue_offset = tables.blue_offset.data();
    const LutByteWeights* __restrict weights = tables.weights.data();
    const F32x4 scale = {OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE, OUTPUT_SCALE};
    std::uint8_t r = bytes[0];
    std::uint8_t g = bytes[1];
    std::uint8_t b = bytes[2];
    for (std::size_t px = 0; px < pixel_count; ++px) {
        std::uint8_t* pixel = bytes + px * 3;
        // q at (i0g, i0b); (i0g, i1b) is the next colour, (i1g, ·) one plane row further.
        const float* q =
            planes + r * LutKernelTables::PLANE_FLOATS + green_offset[g] + blue_offset[b];
        const LutByteWeights& wg = weights[g];
        const LutByteWeights& wb = weights[b];
        const F32x4 u0 =
            load4(q) * load4(wg.one_minus_fraction) + load4(q + row) * load4(wg.fraction);
        const F32x4 u1 =
            load4(q + 3) * load4(wg.one_minus_fraction) + load4(q + row + 3) * load4(wg.fraction);
        const F32x4 v = u0 * load4(wb.one_minus_fraction) + u1 * load4(wb.fraction);
        const std::array<std::uint8_t, 4> out = round_pack(v * scale);
        if (px + 1 < pixel_count) {
            // Read the next pixel first: the fourth byte written lands on its R byte, and is
            // rewritten with its graded value in the next round.
            r = pixel[3];
            g = pixel[4];
            b = pixel[5];
            std::memcpy(pixel, out.data(), 4);
        } else {
            std::memcpy(pixel, out.data(), 3);  // never past the range
        }
    }
}

#if CINLUME_X86

// Two pixels per round, pixel A in the low four f32 lanes and pixel B in the high four (R, G, B
// and an ignored lane each): every lane runs the SSE2 kernel's operations in the same order, so
// it gets the same float. Only AVX and AVX2 instructions are enabled here (no FMA: products and
// sums stay separately rounded). Callers check that the CPU runs AVX2 first.
CINLUME_AVX2 void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                                 std::size_t pixel_count) {
    if (pixel_count == 0)
        return;
    constexpr std::size_t row = Lut3d::GRID_SIZE * 3;  // floats per plane row
    const float* __restrict planes = tables.red_planes.data();
    const std::uint32_t* __restrict green_offset = tables.green_offset.data();
    const std::uint32_t* __restrict blue_offset = tables.blue_offset.data();
    const LutByteWeights* __restrict weights = tables.weights.data();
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
        const float* qa =
            planes + a[0] * LutKernelTables::PLANE_FLOATS + green_offset[a[1]] + blue_offset[a[2]];
        const float* qb =
            planes + b[0] * LutKernelTables::PLANE_FLOATS + green_offset[b[1]] + blue_offset[b[2]];
        const LutByteWeights& wga = weights[a[1]];
        const LutByteWeights& wgb = weights[b[1]];
        const LutByteWeights& wba = weights[a[2]];
        const LutByteWeights& wbb = weights[b[2]];
        const __m256 g0 = _mm256_loadu2_m128(wgb.one_minus_fraction, wga.one_minus_fraction);
        const __m256 g1 = _mm256_loadu2_m128(wgb.fraction, wga.fraction);
        const __m256 b0 = _mm256_loadu2_m128(wbb.one_minus_fraction, wba.one_minus_fraction);
        const __m256 b1 = _mm256_loadu2_m128(wbb.fraction, wba.fraction);
        const __m256 u0 = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu2_m128(qb, qa), g0),
                                        _mm256_mul_ps(_mm256_loadu2_m128(qb + row, qa + row), g1));
        const __m256 u1 =
            _mm256_add_ps(_mm256_mul_ps(_mm256_loadu2_m128(qb + 3, qa + 3), g0),
                          _mm256_mul_ps(_mm256_loadu2_m128(qb + row + 3, qa + row + 3), g1));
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
    lut_apply_sse2(tables, tail, pixel_count - px);
    std::memcpy(bytes + px * 3, tail, tail_bytes);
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
