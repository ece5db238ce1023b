// The grading kernels over the derived tables: four-lane vectors (SSE2) and two pixels per round
// (AVX2), each lane doing the reference's operations in the reference's order.
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grading/lut3d.hpp"
#include "image/simd.hpp"

namespace cinlume {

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
    const F32x4 scale = {LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE};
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

// y + (0.5 - 2^-25), truncated, is y rounded half up for every y in [0, 2^23): below a half the
// sum stays below the next integer (y = 0.5 - 2^-25, the largest float below a half, sums to
// exactly 1 - 2^-24), from a half on it reaches it. A graded y is in [0, 255.0001] (colours and
// weights are in 0..1) and the saturating packs or stores limit it to 255: the reference's
// rounding in two instructions.
constexpr float JUST_BELOW_HALF = 0.49999997f;
static_assert(JUST_BELOW_HALF == 0.5f - 0x1p-25f);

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
    // Every per-byte table through one base register.
    const LutKernelTables* __restrict t = &tables;
    const __m256 scale = _mm256_set1_ps(LUT_OUTPUT_SCALE);
    const __m256 just_below_half = _mm256_set1_ps(JUST_BELOW_HALF);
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
            planes + t->red_offset[a[0]] + t->green_offset[a[1]] + t->blue_offset[a[2]];
        const float* qb =
            planes + t->red_offset[b[0]] + t->green_offset[b[1]] + t->blue_offset[b[2]];
        const LutByteWeights& wga = t->green_weights[a[1]];
        const LutByteWeights& wgb = t->green_weights[b[1]];
        const LutByteWeights& wba = t->blue_weights[a[2]];
        const LutByteWeights& wbb = t->blue_weights[b[2]];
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
        // Round halves away from zero and limit to 0..255, as the SSE2 kernel does (y is in
        // [0, 255.0001]; see just_below_half).
        const __m256i r =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, scale), just_below_half));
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
    const F32x4 scale = {LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE, LUT_OUTPUT_SCALE};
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

// Two pixels per round in 256-bit registers with AVX-512's two-source permute and narrowing
// stores (no 512-bit registers). A red plane holds a colour's two blue neighbours side by side
// (3 floats each), so one 8-float load takes both: [q(i0g, i0b) | q(i0g, i1b) | 2 unused] and a
// second one a plane row on the same for i1g. One multiply-multiply-add gives [u0 | u1], a
// multiply by [1 - fb x3 | fb x3] the blue products, and the permutes line them up for the blue
// sum of both pixels at once, A's colour in lanes 0-2 and B's in 3-5: the reference's operations
// in the reference's order per lane. The bytes are stored through a mask, six per pair.
CINLUME_AVX512 void planes_avx512(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                                  std::size_t pixel_count) {
    const std::size_t row = tables.green_step;
    const float* __restrict planes = tables.values.data();
    // Every per-byte table through one base register.
    const LutKernelTables* __restrict t = &tables;
    const __m256 scale = _mm256_set1_ps(LUT_OUTPUT_SCALE);
    const __m256 just_below_half = _mm256_set1_ps(JUST_BELOW_HALF);
    // Lanes 0-2 of A, then 0-2 of B (index 8 on); the blue-up products are three lanes higher.
    const __m256i lower = _mm256_setr_epi32(0, 1, 2, 8, 9, 10, 0, 0);
    const __m256i upper = _mm256_setr_epi32(3, 4, 5, 11, 12, 13, 3, 3);
    // Blue-step products of one pixel: [u0 * (1 - fb) | u1 * fb | unused].
    auto blue_products = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) CINLUME_AVX512 {
        const float* q = planes + t->red_offset[r] + t->green_offset[g] + t->blue_offset[b];
        const __m256 u =
            _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(q),
                                        _mm256_set1_ps(t->green_weights[g].one_minus_fraction[0])),
                          _mm256_mul_ps(_mm256_loadu_ps(q + row),
                                        _mm256_set1_ps(t->green_weights[g].fraction[0])));
        return _mm256_mul_ps(u, _mm256_load_ps(t->blue_pair_weights[b].data()));
    };
    auto store_pair = [&](std::uint8_t* pixel, __m256 a, __m256 b, __mmask8 keep) CINLUME_AVX512 {
        const __m256 v =
            _mm256_add_ps(_mm256_permutex2var_ps(a, lower, b), _mm256_permutex2var_ps(a, upper, b));
        const __m256 y = _mm256_mul_ps(v, scale);
        const __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(y, just_below_half));
        _mm256_mask_cvtusepi32_storeu_epi8(pixel, keep, r);
    };
    if (pixel_count < 2) {
        if (pixel_count == 1) {
            const __m256 a = blue_products(bytes[0], bytes[1], bytes[2]);
            store_pair(bytes, a, a, 0x07);
        }
        return;
    }
    // The next pair's bytes are read before this pair is stored: a load from bytes that a
    // masked store spans waits for the store to finish.
    std::uint8_t in[6];
    std::memcpy(in, bytes, 6);
    std::size_t px = 0;
    for (; px + 3 < pixel_count; px += 2) {
        std::uint8_t* pixel = bytes + px * 3;
        const __m256 a = blue_products(in[0], in[1], in[2]);
        const __m256 b = blue_products(in[3], in[4], in[5]);
        std::memcpy(in, pixel + 6, 6);
        store_pair(pixel, a, b, 0x3F);
    }
    // The last two or three pixels.
    std::uint8_t* pixel = bytes + px * 3;
    const __m256 a = blue_products(in[0], in[1], in[2]);
    const __m256 b = blue_products(in[3], in[4], in[5]);
    if (px + 3 == pixel_count) {
        const __m256 c = blue_products(pixel[6], pixel[7], pixel[8]);
        store_pair(pixel + 6, c, c, 0x07);
    }
    store_pair(pixel, a, b, 0x3F);
}

}  // namespace

void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    if (tables.layout == LutKernelTables::Layout::Cells)
        cells_avx2(tables, bytes, pixel_count);
    else
        planes_avx2(tables, bytes, pixel_count);
}

void lut_apply_avx512(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                      std::size_t pixel_count) {
    if (tables.layout == LutKernelTables::Layout::Cells)
        cells_avx2(tables, bytes, pixel_count);
    else
        planes_avx512(tables, bytes, pixel_count);
}

#else

void lut_apply_avx2(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                    std::size_t pixel_count) {
    lut_apply_sse2(tables, bytes, pixel_count);
}

void lut_apply_avx512(const LutKernelTables& tables, std::uint8_t* __restrict bytes,
                      std::size_t pixel_count) {
    lut_apply_sse2(tables, bytes, pixel_count);
}

#endif

}  // namespace cinlume
