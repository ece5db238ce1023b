// Fast skin-stage kernels, byte-identical to the reference kernels in skin_smooth.cpp.
//
// Why they give the same bytes:
// - Neighbourhood sums are sums of integer samples (at most 25 * 255) and of their squares (at
//   most 25 * 65025 < 2^24): every partial sum is an integer exactly representable in f32, so
//   sliding integer sums give the very floats the 25-sample f32 loop accumulates.
// - Means, variance, blend factor and blend use the same f32 operations in the same order.
// - round_half_up_sat8 equals round_sat8 for 0 and every value in [0.5, 300] (checked
//   exhaustively by the tests). Smoothed skin values are at least 0.58 * 21 (a <= 0.42, B > 20)
//   and relit values are 0 or at least 0.9505, so no input falls in between. Pixels that are
//   not smoothed keep their own bytes, whatever was computed for them.
// - The relight gain per pixel is computed from the same per-column (x - cx) / r squared and
//   per-row dy2 floats as the reference.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "grading/skin_smooth.hpp"

namespace cinlume {

namespace {

// Adds sign * (samples of guide row gy) to the running column sums (padded columns included).
void add_guide_row(const PlanarGuide& guide, std::uint32_t gy, std::int32_t* __restrict sum_r,
                   std::int32_t* __restrict sum_g, std::int32_t* __restrict sum_b,
                   std::int32_t* __restrict sum_r2) {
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

// Replaces guide row `out_row` by guide row `in_row` in the running column sums.
void slide_guide_rows(const PlanarGuide& guide, std::uint32_t in_row, std::uint32_t out_row,
                      std::int32_t* __restrict sum_r, std::int32_t* __restrict sum_g,
                      std::int32_t* __restrict sum_b, std::int32_t* __restrict sum_r2) {
    const std::uint8_t* __restrict ri = guide.row(0, in_row);
    const std::uint8_t* __restrict gi = guide.row(1, in_row);
    const std::uint8_t* __restrict bi = guide.row(2, in_row);
    const std::uint8_t* __restrict ro = guide.row(0, out_row);
    const std::uint8_t* __restrict go = guide.row(1, out_row);
    const std::uint8_t* __restrict bo = guide.row(2, out_row);
    for (std::size_t i = 0; i < guide.stride; ++i) {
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
void smooth_row(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                const std::uint8_t* __restrict b, const std::int32_t* __restrict sum_r,
                const std::int32_t* __restrict sum_g, const std::int32_t* __restrict sum_b,
                const std::int32_t* __restrict sum_r2, float max_blend, std::size_t width,
                std::uint8_t* __restrict out_r, std::uint8_t* __restrict out_g,
                std::uint8_t* __restrict out_b) {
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

// ((x - cx) / r)^2 for x = 0 .. width - 1. x < 2^31 (frame sizes fit u32 bytes), so the int
// conversion gives the same float as the reference's u32 one, and it vectorises.
void column_terms(float cx, float r, std::size_t width, float* __restrict dx2) {
    for (std::size_t x = 0; x < width; ++x) {
        const float nx = (static_cast<float>(static_cast<std::int32_t>(x)) - cx) / r;
        dx2[x] = nx * nx;
    }
}

// The light's gain for each pixel of a row.
void row_gains(const float* __restrict dx2, float dy2, float k, std::size_t width,
               float* __restrict gains) {
    for (std::size_t x = 0; x < width; ++x) {
        const float d2 = std::min(dx2[x] + dy2, 1.5f);
        gains[x] = (d2 * -1.4f + 1.0f) * k + 1.0f;
    }
}

// Each channel of a row's pixels times the pixel's gain, rounded and limited. GCC cannot
// vectorise the spread of one gain over three bytes, so with SSE2 (every x86-64) 16 pixels are
// done at a time by hand with the same float operations: c * g + 0.5f, min 255, truncate.
void apply_gains(std::uint8_t* __restrict rgb, const float* __restrict gains, std::size_t width) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 top = _mm_set1_ps(255.0f);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        // Gains of 16 pixels spread over their 48 bytes: [g0 g0 g0 g1] [g1 g1 g2 g2] [g2 g3 g3 g3].
        __m128 spread[12];
        for (int q = 0; q < 4; ++q) {
            const __m128 g = _mm_loadu_ps(gains + x + 4 * q);
            spread[3 * q] = _mm_shuffle_ps(g, g, _MM_SHUFFLE(1, 0, 0, 0));
            spread[3 * q + 1] = _mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 2, 1, 1));
            spread[3 * q + 2] = _mm_shuffle_ps(g, g, _MM_SHUFFLE(3, 3, 3, 2));
        }
        std::uint8_t* p = rgb + 3 * x;
        for (int j = 0; j < 3; ++j) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
            const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
            const __m128i words[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                      _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
            __m128i out[4];
            for (int i = 0; i < 4; ++i) {
                const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(words[i]), spread[4 * j + i]);
                out[i] = _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(v, half), top));
            }
            // Values are 0..255: the saturating packs narrow them unchanged.
            const __m128i packed =
                _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * j), packed);
        }
    }
#endif
    for (; x < width; ++x) {
        const float g = gains[x];
        rgb[3 * x] = round_half_up_sat8(static_cast<float>(rgb[3 * x]) * g);
        rgb[3 * x + 1] = round_half_up_sat8(static_cast<float>(rgb[3 * x + 1]) * g);
        rgb[3 * x + 2] = round_half_up_sat8(static_cast<float>(rgb[3 * x + 2]) * g);
    }
}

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

}  // namespace

PlanarGuide copy_planar_guide(const Frame& canvas, const PixelRect& rect) {
    PlanarGuide guide;
    guide.width = rect.width;
    guide.height = rect.height;
    guide.stride = rect.width + 4;
    guide.planes.resize(std::size_t{3} * guide.stride * guide.height);
    if (rect.width == 0)
        return guide;
    const std::size_t last = std::size_t{rect.width} + 1;  // padded index of the last column
    for (std::uint32_t gy = 0; gy < rect.height; ++gy) {
        std::uint8_t* r = guide.row(0, gy);
        std::uint8_t* g = guide.row(1, gy);
        std::uint8_t* b = guide.row(2, gy);
        split_row(canvas.data.data() + canvas.pixel_index(rect.x, rect.y + gy), rect.width, r + 2,
                  g + 2, b + 2);
        // Columns -2, -1 and width, width + 1 repeat the edge pixels.
        for (std::uint8_t* p : {r, g, b}) {
            p[0] = p[1] = p[2];
            p[last + 1] = p[last + 2] = p[last];
        }
    }
    return guide;
}

void smooth_skin_rows(Frame& canvas, const PlanarGuide& guide, const PixelRect& rect,
                      float max_blend, std::uint32_t row_begin, std::uint32_t row_end) {
    const std::size_t width = rect.width;
    if (row_begin >= row_end || width == 0)
        return;
    const std::size_t stride = guide.stride;
    std::vector<std::int32_t> sums(4 * stride, 0);
    std::int32_t* sum_r = sums.data();
    std::int32_t* sum_g = sum_r + stride;
    std::int32_t* sum_b = sum_g + stride;
    std::int32_t* sum_r2 = sum_b + stride;
    std::vector<std::uint8_t> out(3 * width);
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
            slide_guide_rows(guide, clamped(sy + 2), clamped(sy - 3), sum_r, sum_g, sum_b, sum_r2);
        }
        smooth_row(guide.row(0, gy), guide.row(1, gy), guide.row(2, gy), sum_r, sum_g, sum_b,
                   sum_r2, max_blend, width, out_r, out_g, out_b);
        merge_row(out_r, out_g, out_b, width,
                  canvas.data.data() + canvas.pixel_index(rect.x, rect.y + gy));
    }
}

void relight_rows(Frame& canvas, const KeyLight& light, std::uint32_t y_begin,
                  std::uint32_t y_end) {
    const std::size_t width = canvas.width;
    // ((x - cx) / r)^2 per column, exactly as the reference computes it per pixel.
    std::vector<float> dx2(width);
    column_terms(light.cx, light.radius, width, dx2.data());
    std::vector<float> gains(width);
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float ny = (static_cast<float>(y) - light.cy) / light.radius;
        row_gains(dx2.data(), ny * ny, light.amplitude, width, gains.data());
        apply_gains(canvas.data.data() + canvas.pixel_index(0, y), gains.data(), width);
    }
}

}  // namespace cinlume
