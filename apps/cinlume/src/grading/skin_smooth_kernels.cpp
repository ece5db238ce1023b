// Fast smoothing kernels, byte-identical to smooth_skin_rows_reference in skin_smooth.cpp.
//
// Why they give the same bytes:
// - Neighbourhood sums are sums of integer samples (at most 25 * 255) and of their squares (at
//   most 25 * 65025 < 2^24): every partial sum is an integer exactly representable in f32, so
//   sliding integer sums give the very floats the 25-sample f32 loop accumulates.
// - Means, variance, blend factor and blend use the same f32 operations in the same order.
// - round_half_up_sat8 equals round_sat8 for 0 and every value in [0.5, 300] (checked
//   exhaustively by the tests). Smoothed skin values are at least 0.58 * 21 (a <= 0.42, B > 20),
//   so no input falls in between. Pixels that are not smoothed keep their own bytes, whatever
//   was computed for them.
// - The AVX2 build runs the same C++ with target("avx2") on those functions only, with the row
//   blend written out in the same operations (smooth_row_avx2): no FMA, and -ffp-contract=off
//   keeps every multiply and add separately rounded. SSSE3 byte shuffles only move bytes.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "grading/skin_smooth.hpp"
#include "image/pixel_math.hpp"
#include "image/simd.hpp"

namespace cinlume {

namespace {

// Adds the samples of guide row gy to the running column sums (padded columns included).
CINLUME_INLINE void add_guide_row(const PlanarGuide& guide, std::uint32_t gy,
                                  std::int32_t* __restrict sum_r, std::int32_t* __restrict sum_g,
                                  std::int32_t* __restrict sum_b, std::int32_t* __restrict sum_r2) {
    const std::uint8_t* __restrict r = guide.row(0, gy);
    const std::uint8_t* __restrict g = guide.row(1, gy);
    const std::uint8_t* __restrict b = guide.row(2, gy);
    for (std::size_t i = 0; i < guide.stride; ++i) {
        const std::int32_t rv = r[i];
        sum_r[i] += rv;
        sum_g[i] += g[i];
        sum_b[i] += b[i];
        sum_r2[i] += rv * rv;
    }
}

// Replaces guide row `out_row` by guide row `in_row` in the running column sums, from padded
// column `from` on.
CINLUME_INLINE void slide_guide_rows(const PlanarGuide& guide, std::uint32_t in_row,
                                     std::uint32_t out_row, std::int32_t* __restrict sum_r,
                                     std::int32_t* __restrict sum_g, std::int32_t* __restrict sum_b,
                                     std::int32_t* __restrict sum_r2, std::size_t from = 0) {
    const std::uint8_t* __restrict ri = guide.row(0, in_row);
    const std::uint8_t* __restrict gi = guide.row(1, in_row);
    const std::uint8_t* __restrict bi = guide.row(2, in_row);
    const std::uint8_t* __restrict ro = guide.row(0, out_row);
    const std::uint8_t* __restrict go = guide.row(1, out_row);
    const std::uint8_t* __restrict bo = guide.row(2, out_row);
    for (std::size_t i = from; i < guide.stride; ++i) {
        const std::int32_t rin = ri[i];
        const std::int32_t rout = ro[i];
        sum_r[i] += rin - rout;
        sum_g[i] += static_cast<std::int32_t>(gi[i]) - static_cast<std::int32_t>(go[i]);
        sum_b[i] += static_cast<std::int32_t>(bi[i]) - static_cast<std::int32_t>(bo[i]);
        sum_r2[i] += rin * rin - rout * rout;
    }
}

// One row of the face rectangle: 5-wide horizontal sums of the column sums, the blend, and the
// result per channel in out_r/g/b (the pixel itself where it is not smoothed).
CINLUME_INLINE void smooth_row(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                               const std::uint8_t* __restrict b,
                               const std::int32_t* __restrict sum_r,
                               const std::int32_t* __restrict sum_g,
                               const std::int32_t* __restrict sum_b,
                               const std::int32_t* __restrict sum_r2, float max_blend,
                               std::size_t width, std::uint8_t* __restrict out_r,
                               std::uint8_t* __restrict out_g, std::uint8_t* __restrict out_b) {
    // size_t indices: with u32 ones GCC cannot prove x + 2 does not wrap and gives up.
    for (std::size_t x = 0; x < width; ++x) {
        // Padded column x + 2 is the rectangle's column x.
        const std::int32_t sr =
            sum_r[x] + sum_r[x + 1] + sum_r[x + 2] + sum_r[x + 3] + sum_r[x + 4];
        const std::int32_t sg =
            sum_g[x] + sum_g[x + 1] + sum_g[x + 2] + sum_g[x + 3] + sum_g[x + 4];
        const std::int32_t sb =
            sum_b[x] + sum_b[x + 1] + sum_b[x + 2] + sum_b[x + 3] + sum_b[x + 4];
        const std::int32_t sq =
            sum_r2[x] + sum_r2[x + 1] + sum_r2[x + 2] + sum_r2[x + 3] + sum_r2[x + 4];
        const std::uint8_t pr = r[x + 2];
        const std::uint8_t pg = g[x + 2];
        const std::uint8_t pb = b[x + 2];

        const float mr = static_cast<float>(sr) / 25.0f;
        const float mg = static_cast<float>(sg) / 25.0f;
        const float mb = static_cast<float>(sb) / 25.0f;
        const float v = static_cast<float>(sq) / 25.0f - mr * mr;
        const float t = std::min(std::max(v / RED_VARIANCE_LIMIT, 0.0f), 1.0f);
        const float a = (1.0f - t) * max_blend;
        const float keep = 1.0f - a;
        const std::uint8_t nr = round_half_up_sat8(mr * a + static_cast<float>(pr) * keep);
        const std::uint8_t ng = round_half_up_sat8(mg * a + static_cast<float>(pg) * keep);
        const std::uint8_t nb = round_half_up_sat8(mb * a + static_cast<float>(pb) * keep);

        // The skin rule and the edge test without short-circuits, so the loop stays branch-free.
        const bool smooth =
            (pr > pb) & (pr > pg) & (pr > 80) & (pg > 40) & (pb > 20) & (v < RED_VARIANCE_LIMIT);
        out_r[x] = smooth ? nr : pr;
        out_g[x] = smooth ? ng : pg;
        out_b[x] = smooth ? nb : pb;
    }
}

#if CINLUME_X86
// pshufb masks for 16 packed RGB pixels (48 bytes, three 16-byte blocks) and their three planes.
// split[c][j]: the bytes of channel c found in block j, placed at their pixel index; merge[j][c]:
// the bytes of block j taken from plane c. -128 (top bit set) yields a zero byte.
struct ShuffleMasks {
    std::int8_t split[3][3][16];
    std::int8_t merge[3][3][16];
};

constexpr ShuffleMasks make_shuffle_masks() {
    ShuffleMasks m{};
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 16; ++i) {
                const int src = 3 * i + c;  // byte of pixel i, channel c
                m.split[c][j][i] = static_cast<std::int8_t>(src / 16 == j ? src % 16 : -128);
                const int byte = 16 * j + i;  // byte i of block j
                m.merge[j][c][i] = static_cast<std::int8_t>(byte % 3 == c ? byte / 3 : -128);
            }
        }
    }
    return m;
}

alignas(16) constexpr ShuffleMasks SHUFFLE_MASKS = make_shuffle_masks();

CINLUME_AVX2 inline __m128i load_mask(const std::int8_t (&mask)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// Packed RGB pixels to three planes, 16 pixels per three byte shuffles per plane.
CINLUME_AVX2 void split_row_ssse3(const std::uint8_t* __restrict rgb, std::size_t width,
                                  std::uint8_t* __restrict r, std::uint8_t* __restrict g,
                                  std::uint8_t* __restrict b) {
    std::size_t x = 0;
    std::uint8_t* planes[3] = {r, g, b};
    for (; x + 16 <= width; x += 16) {
        const __m128i block[3] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x + 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x + 32))};
        for (int c = 0; c < 3; ++c) {
            const __m128i plane = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(block[0], load_mask(SHUFFLE_MASKS.split[c][0])),
                             _mm_shuffle_epi8(block[1], load_mask(SHUFFLE_MASKS.split[c][1]))),
                _mm_shuffle_epi8(block[2], load_mask(SHUFFLE_MASKS.split[c][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[c] + x), plane);
        }
    }
    for (; x < width; ++x) {
        r[x] = rgb[3 * x];
        g[x] = rgb[3 * x + 1];
        b[x] = rgb[3 * x + 2];
    }
}

// Three planes to packed RGB pixels, 16 pixels at a time.
CINLUME_AVX2 void merge_row_ssse3(const std::uint8_t* __restrict r,
                                  const std::uint8_t* __restrict g,
                                  const std::uint8_t* __restrict b, std::size_t width,
                                  std::uint8_t* __restrict rgb) {
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i plane[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))};
        for (int j = 0; j < 3; ++j) {
            const __m128i block = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(plane[0], load_mask(SHUFFLE_MASKS.merge[j][0])),
                             _mm_shuffle_epi8(plane[1], load_mask(SHUFFLE_MASKS.merge[j][1]))),
                _mm_shuffle_epi8(plane[2], load_mask(SHUFFLE_MASKS.merge[j][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 3 * x + 16 * j), block);
        }
    }
    for (; x < width; ++x) {
        rgb[3 * x] = r[x];
        rgb[3 * x + 1] = g[x];
        rgb[3 * x + 2] = b[x];
    }
}
#endif

#if CINLUME_X86
// Eight column sums from s on.
CINLUME_AVX2 CINLUME_INLINE __m256i sums8_avx2(const std::int32_t* s) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(s));
}

// The 5-wide sums of column sums s[x .. x + 4] for eight columns x from s on.
CINLUME_AVX2 CINLUME_INLINE __m256i sum5_avx2(const std::int32_t* s) {
    const __m256i s01 = _mm256_add_epi32(sums8_avx2(s), sums8_avx2(s + 1));
    const __m256i s23 = _mm256_add_epi32(sums8_avx2(s + 2), sums8_avx2(s + 3));
    return _mm256_add_epi32(_mm256_add_epi32(s01, s23), sums8_avx2(s + 4));
}

// Eight bytes widened to 32-bit lanes.
CINLUME_AVX2 CINLUME_INLINE __m256i bytes8_avx2(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// slide_guide_rows by hand, eight columns per round: as with smooth_row, GCC vectorises the plain
// loop at the width of its byte inputs and spills. Integer sums: exact in any order.
CINLUME_AVX2 void slide_guide_rows_avx2(const PlanarGuide& guide, std::uint32_t in_row,
                                        std::uint32_t out_row, std::int32_t* __restrict sum_r,
                                        std::int32_t* __restrict sum_g,
                                        std::int32_t* __restrict sum_b,
                                        std::int32_t* __restrict sum_r2) {
    // Channel c's bytes of the row coming in and of the row going out.
    const std::uint8_t* in[3] = {guide.row(0, in_row), guide.row(1, in_row), guide.row(2, in_row)};
    const std::uint8_t* out[3] = {guide.row(0, out_row), guide.row(1, out_row),
                                  guide.row(2, out_row)};
    auto update = [](std::int32_t* sum, __m256i change) CINLUME_AVX2 {
        _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(sum),
                            _mm256_add_epi32(sums8_avx2(sum), change));
    };
    std::size_t i = 0;
    for (; i + 8 <= guide.stride; i += 8) {
        const __m256i r_in = bytes8_avx2(in[0] + i);
        const __m256i r_out = bytes8_avx2(out[0] + i);
        update(sum_r + i, _mm256_sub_epi32(r_in, r_out));
        update(sum_g + i, _mm256_sub_epi32(bytes8_avx2(in[1] + i), bytes8_avx2(out[1] + i)));
        update(sum_b + i, _mm256_sub_epi32(bytes8_avx2(in[2] + i), bytes8_avx2(out[2] + i)));
        update(sum_r2 + i,
               _mm256_sub_epi32(_mm256_mullo_epi32(r_in, r_in), _mm256_mullo_epi32(r_out, r_out)));
    }
    slide_guide_rows(guide, in_row, out_row, sum_r, sum_g, sum_b, sum_r2, i);
}

// smooth_row by hand, eight pixels per round in 256-bit registers: GCC vectorises the plain loop
// 32 pixels at a time (its byte outputs set the width) and spills most of its registers. The
// same operations per lane: integer sums (exact in any order), the same divisions, products and
// sums in the same order, and the same limits. The tail goes to smooth_row.
CINLUME_AVX2 void smooth_row_avx2(const std::uint8_t* __restrict r,
                                  const std::uint8_t* __restrict g,
                                  const std::uint8_t* __restrict b,
                                  const std::int32_t* __restrict sum_r,
                                  const std::int32_t* __restrict sum_g,
                                  const std::int32_t* __restrict sum_b,
                                  const std::int32_t* __restrict sum_r2, float max_blend,
                                  std::size_t width, std::uint8_t* __restrict out_r,
                                  std::uint8_t* __restrict out_g, std::uint8_t* __restrict out_b) {
    const __m256 twenty_five = _mm256_set1_ps(25.0f);
    const __m256 limit = _mm256_set1_ps(RED_VARIANCE_LIMIT);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 blend_max = _mm256_set1_ps(max_blend);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 top = _mm256_set1_ps(255.0f);
    const __m256i r_min = _mm256_set1_epi32(80);
    const __m256i g_min = _mm256_set1_epi32(40);
    const __m256i b_min = _mm256_set1_epi32(20);
    // After the in-lane packs, the 4-byte groups are R0-3 G0-3 B0-3 B0-3 | R4-7 G4-7 B4-7 B4-7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 0, 0);
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 mr = _mm256_div_ps(_mm256_cvtepi32_ps(sum5_avx2(sum_r + x)), twenty_five);
        const __m256 mg = _mm256_div_ps(_mm256_cvtepi32_ps(sum5_avx2(sum_g + x)), twenty_five);
        const __m256 mb = _mm256_div_ps(_mm256_cvtepi32_ps(sum5_avx2(sum_b + x)), twenty_five);
        const __m256 v =
            _mm256_sub_ps(_mm256_div_ps(_mm256_cvtepi32_ps(sum5_avx2(sum_r2 + x)), twenty_five),
                          _mm256_mul_ps(mr, mr));
        // v is finite: the limits act as std::max and std::min do.
        const __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(v, limit), zero), one);
        const __m256 a = _mm256_mul_ps(_mm256_sub_ps(one, t), blend_max);
        const __m256 keep = _mm256_sub_ps(one, a);
        const __m256i pr = bytes8_avx2(r + x + 2);
        const __m256i pg = bytes8_avx2(g + x + 2);
        const __m256i pb = bytes8_avx2(b + x + 2);
        auto blended = [&](__m256 mean, __m256i own) CINLUME_AVX2 {
            const __m256 value =
                _mm256_add_ps(_mm256_mul_ps(mean, a), _mm256_mul_ps(_mm256_cvtepi32_ps(own), keep));
            return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(value, half), top));
        };
        const __m256i smooth = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(pr, pb), _mm256_cmpgt_epi32(pr, pg)),
                _mm256_and_si256(_mm256_cmpgt_epi32(pr, r_min), _mm256_cmpgt_epi32(pg, g_min))),
            _mm256_and_si256(_mm256_cmpgt_epi32(pb, b_min),
                             _mm256_castps_si256(_mm256_cmp_ps(v, limit, _CMP_LT_OQ))));
        const __m256i nr = _mm256_blendv_epi8(pr, blended(mr, pr), smooth);
        const __m256i ng = _mm256_blendv_epi8(pg, blended(mg, pg), smooth);
        const __m256i nb = _mm256_blendv_epi8(pb, blended(mb, pb), smooth);
        // Values are 0..255: the saturating packs narrow them unchanged.
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(nr, ng), _mm256_packs_epi32(nb, nb)), order);
        const __m128i rg = _mm256_castsi256_si128(packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out_r + x), rg);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out_g + x), _mm_unpackhi_epi64(rg, rg));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out_b + x),
                         _mm256_extracti128_si256(packed, 1));
    }
    smooth_row(r + x, g + x, b + x, sum_r + x, sum_g + x, sum_b + x, sum_r2 + x, max_blend,
               width - x, out_r + x, out_g + x, out_b + x);
}
#endif

// Packed RGB pixels to three planes.
void split_row(const std::uint8_t* __restrict rgb, std::size_t width, std::uint8_t* __restrict r,
               std::uint8_t* __restrict g, std::uint8_t* __restrict b) {
    for (std::size_t x = 0; x < width; ++x) {
        r[x] = rgb[3 * x];
        g[x] = rgb[3 * x + 1];
        b[x] = rgb[3 * x + 2];
    }
}

// Three planes to packed RGB pixels.
void merge_row(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
               const std::uint8_t* __restrict b, std::size_t width, std::uint8_t* __restrict rgb) {
    for (std::size_t x = 0; x < width; ++x) {
        rgb[3 * x] = r[x];
        rgb[3 * x + 1] = g[x];
        rgb[3 * x + 2] = b[x];
    }
}

void copy_planar_guide_with(const Frame& canvas, const PixelRect& rect, bool avx2,
                            PlanarGuide& guide) {
    guide.width = rect.width;
    guide.height = rect.height;
    guide.stride = rect.width + 4;
    // Room for the largest rectangle the canvas holds, taken once: a growing face box then never
    // moves the planes to a fresh block (only pages first touched fault in, each once).
    const std::size_t most = std::size_t{3} * (std::size_t{canvas.width} + 4) * canvas.height;
    if (guide.planes.capacity() < most)
        guide.planes.reserve(most);
    guide.planes.resize(std::size_t{3} * guide.stride * guide.height);
    if (rect.width == 0)
        return;
    const std::size_t last = std::size_t{rect.width} + 1;  // padded index of the last column
    for (std::uint32_t gy = 0; gy < rect.height; ++gy) {
        std::uint8_t* r = guide.row(0, gy);
        std::uint8_t* g = guide.row(1, gy);
        std::uint8_t* b = guide.row(2, gy);
        const std::uint8_t* rgb = canvas.data.data() + canvas.pixel_index(rect.x, rect.y + gy);
#if CINLUME_X86
        if (avx2)
            split_row_ssse3(rgb, rect.width, r + 2, g + 2, b + 2);
        else
#endif
            split_row(rgb, rect.width, r + 2, g + 2, b + 2);
        // Columns -2, -1 and width, width + 1 repeat the edge pixels.
        for (std::uint8_t* p : {r, g, b}) {
            p[0] = p[1] = p[2];
            p[last + 1] = p[last + 2] = p[last];
        }
    }
    (void)avx2;
}

// The smoothing rows; inlined into each build.
template <bool Avx2>
CINLUME_INLINE void smooth_rows_body(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                                     float max_blend, std::uint32_t row_begin,
                                     std::uint32_t row_end) {
    const std::size_t width = rect.width;
    const std::size_t stride = guide.stride;
    // Scratch of this thread, kept from frame to frame so that no frame allocates it again
    // (each band runs on its own thread). The sums start at zero; `out` is written before read.
    thread_local std::vector<std::int32_t> sums;
    thread_local std::vector<std::uint8_t> out;
    // Grown by doubling, so a face box that widens frame by frame reallocates only a few times.
    if (sums.capacity() < 4 * stride)
        sums.reserve(std::max(4 * stride, 2 * sums.capacity()));
    sums.assign(4 * stride, 0);
    if (out.size() < 3 * width)
        out.resize(std::max(3 * width, 2 * out.size()));
    std::int32_t* sum_r = sums.data();
    std::int32_t* sum_g = sum_r + stride;
    std::int32_t* sum_b = sum_g + stride;
    std::int32_t* sum_r2 = sum_b + stride;
    std::uint8_t* out_r = out.data();
    std::uint8_t* out_g = out_r + width;
    std::uint8_t* out_b = out_g + width;

    const std::int32_t last = static_cast<std::int32_t>(rect.height) - 1;
    auto clamped = [last](std::int32_t gy) {
        return static_cast<std::uint32_t>(std::clamp(gy, 0, last));
    };
    for (std::uint32_t gy = row_begin; gy < row_end; ++gy) {
        const std::int32_t sy = static_cast<std::int32_t>(gy);
        if (gy == row_begin) {
            for (std::int32_t dy = -2; dy <= 2; ++dy)
                add_guide_row(guide, clamped(sy + dy), sum_r, sum_g, sum_b, sum_r2);
        } else {
            // The window of rows clamp(gy - 2 .. gy + 2) loses clamp(gy - 3), gains clamp(gy + 2).
#if CINLUME_X86
            if constexpr (Avx2)
                slide_guide_rows_avx2(guide, clamped(sy + 2), clamped(sy - 3), sum_r, sum_g, sum_b,
                                      sum_r2);
            else
#endif
                slide_guide_rows(guide, clamped(sy + 2), clamped(sy - 3), sum_r, sum_g, sum_b,
                                 sum_r2);
        }
#if CINLUME_X86
        if constexpr (Avx2)
            smooth_row_avx2(guide.row(0, gy), guide.row(1, gy), guide.row(2, gy), sum_r, sum_g,
                            sum_b, sum_r2, max_blend, width, out_r, out_g, out_b);
        else
#endif
            smooth_row(guide.row(0, gy), guide.row(1, gy), guide.row(2, gy), sum_r, sum_g, sum_b,
                       sum_r2, max_blend, width, out_r, out_g, out_b);
        std::uint8_t* rgb = canvas.data.data() + canvas.pixel_index(rect.x, rect.y + gy);
#if CINLUME_X86
        if constexpr (Avx2)
            merge_row_ssse3(out_r, out_g, out_b, width, rgb);
        else
#endif
            merge_row(out_r, out_g, out_b, width, rgb);
    }
}

void smooth_rows_sse2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                      float max_blend, std::uint32_t row_begin, std::uint32_t row_end) {
    smooth_rows_body<false>(canvas, guide, rect, max_blend, row_begin, row_end);
}

#if CINLUME_X86
CINLUME_AVX2 void smooth_rows_avx2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                                   float max_blend, std::uint32_t row_begin,
                                   std::uint32_t row_end) {
    smooth_rows_body<true>(canvas, guide, rect, max_blend, row_begin, row_end);
}
#endif

}  // namespace

void copy_planar_guide(const Frame& canvas, const PixelRect& rect, KernelVariant variant,
                       PlanarGuide& guide) {
    copy_planar_guide_with(canvas, rect,
                           variant == KernelVariant::Avx2 && runs_here(KernelVariant::Avx2), guide);
}

PlanarGuide copy_planar_guide(const Frame& canvas, const PixelRect& rect, KernelVariant variant) {
    PlanarGuide guide;
    copy_planar_guide(canvas, rect, variant, guide);
    return guide;
}

void smooth_skin_rows_sse2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                           float max_blend, std::uint32_t row_begin, std::uint32_t row_end) {
    if (row_begin >= row_end || rect.width == 0)
        return;
    smooth_rows_sse2(canvas, guide, rect, max_blend, row_begin, row_end);
}

void smooth_skin_rows_avx2(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                           float max_blend, std::uint32_t row_begin, std::uint32_t row_end) {
    if (row_begin >= row_end || rect.width == 0)
        return;
#if CINLUME_X86
    smooth_rows_avx2(canvas, guide, rect, max_blend, row_begin, row_end);
#else
    smooth_rows_sse2(canvas, guide, rect, max_blend, row_begin, row_end);
#endif
}

}  // namespace cinlume
