// Fast relight kernels, byte-identical to relight_rows_reference in relight.cpp.
//
// Why they give the same bytes:
// - The gain per pixel is computed from the same per-column (x - cx) / r squared and per-row dy2
//   floats as the reference, with the same operations in the same order.
// - round_half_up_sat8 equals round_sat8 for 0 and every value in [0.5, 300] (checked
//   exhaustively by the tests); relit values are 0 or at least 0.9505.
// - The AVX2 build does the same operations by hand, eight lanes wide, with target("avx2") on
//   those functions only: no FMA, and -ffp-contract=off keeps every multiply and add separately
//   rounded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "grading/relight.hpp"
#include "image/pixel_math.hpp"
#include "image/simd.hpp"

namespace cinlume {

namespace {

// ((x - cx) / r)^2 for x = 0 .. width - 1. x < 2^31 (frame sizes fit u32 bytes), so the int
// conversion gives the same float as the reference's u32 one, and it vectorises.
void column_terms(float cx, float r, std::size_t width, float* __restrict dx2) {
    for (std::size_t x = 0; x < width; ++x) {
        const float nx = (static_cast<float>(static_cast<std::int32_t>(x)) - cx) / r;
        dx2[x] = nx * nx;
    }
}

// The light's gain for each pixel of a run of columns.
CINLUME_INLINE void row_gains(const float* __restrict dx2, float dy2, float k, std::size_t width,
                              float* __restrict gains) {
    for (std::size_t x = 0; x < width; ++x) {
        const float d2 = std::min(dx2[x] + dy2, 1.5f);
        gains[x] = (d2 * -1.4f + 1.0f) * k + 1.0f;
    }
}

// The last pixels of a run, one at a time.
CINLUME_INLINE void apply_gains_scalar(std::uint8_t* __restrict rgb, const float* __restrict gains,
                                       std::size_t x, std::size_t width) {
    for (; x < width; ++x) {
        const float g = gains[x];
        rgb[3 * x] = round_half_up_sat8(static_cast<float>(rgb[3 * x]) * g);
        rgb[3 * x + 1] = round_half_up_sat8(static_cast<float>(rgb[3 * x + 1]) * g);
        rgb[3 * x + 2] = round_half_up_sat8(static_cast<float>(rgb[3 * x + 2]) * g);
    }
}

// Each channel of a run of pixels times the pixel's gain, rounded and limited, 16 pixels at a
// time from `x` on; returns where it stopped. GCC cannot vectorise the spread of one gain over
// three bytes, so it is done by hand with the same float operations: c * g + 0.5f, min 255,
// truncate.
CINLUME_INLINE std::size_t apply_gains_sse2(std::uint8_t* __restrict rgb,
                                            const float* __restrict gains, std::size_t x,
                                            std::size_t width) {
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
    return x;
}

#if CINLUME_X86
// The same 32 pixels (96 bytes) at a time with AVX2: the gain of 8 pixels is spread over their
// 24 bytes by lane permutes.
CINLUME_AVX2 std::size_t apply_gains_avx2(std::uint8_t* __restrict rgb,
                                          const float* __restrict gains, std::size_t width) {
    const __m256i spread_index[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2),
                                     _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                                     _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
    // After the in-lane packs, the 4-byte groups of the four sources are in this order.
    const __m256i pack_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 top = _mm256_set1_ps(255.0f);
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        std::uint8_t* p = rgb + 3 * x;
        __m256i out[12];  // out[i]: bytes 8i .. 8i + 7 of the 96, as int32
        for (int q = 0; q < 4; ++q) {
            const __m256 g = _mm256_loadu_ps(gains + x + 8 * q);
            for (int j = 0; j < 3; ++j) {
                const __m256 spread = _mm256_permutevar8x32_ps(g, spread_index[j]);
                const __m128i bytes =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 24 * q + 8 * j));
                const __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
                const __m256 v = _mm256_mul_ps(c, spread);
                out[3 * q + j] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(v, half), top));
            }
        }
        for (int j = 0; j < 3; ++j) {
            // Values are 0..255: the saturating packs narrow them unchanged.
            const __m256i w01 = _mm256_packs_epi32(out[4 * j], out[4 * j + 1]);
            const __m256i w23 = _mm256_packs_epi32(out[4 * j + 2], out[4 * j + 3]);
            const __m256i packed =
                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(w01, w23), pack_order);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * j), packed);
        }
    }
    return x;
}
#endif

// Gains of at most this many pixels live on the stack at a time.
constexpr std::size_t GAIN_RUN = 256;

// One relight pass over rows [y_begin, y_end). `apply_wide` relights the longest prefix of a run
// of gains it can with the widest vectors of its build and returns its length; SSE2 and then
// scalar code finish the run.
template <typename ApplyWide>
CINLUME_INLINE void relight_rows_body(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                                      std::uint32_t y_end, ApplyWide apply_wide) {
    const std::size_t width = canvas.width;
    alignas(32) float gains[GAIN_RUN];
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float ny = (static_cast<float>(y) - plan.light.cy) / plan.light.radius;
        std::uint8_t* row = canvas.data.data() + canvas.pixel_index(0, y);
        for (std::size_t x0 = 0; x0 < width; x0 += GAIN_RUN) {
            const std::size_t n = std::min(GAIN_RUN, width - x0);
            row_gains(plan.dx2.data() + x0, ny * ny, plan.light.amplitude, n, gains);
            std::uint8_t* rgb = row + 3 * x0;
            const std::size_t done = apply_gains_sse2(rgb, gains, apply_wide(rgb, gains, n), n);
            apply_gains_scalar(rgb, gains, done, n);
        }
    }
}

void relight_sse2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                  std::uint32_t y_end) {
    relight_rows_body(canvas, plan, y_begin, y_end,
                      [](std::uint8_t*, const float*, std::size_t) -> std::size_t { return 0; });
}

#if CINLUME_X86
CINLUME_AVX2 void relight_avx2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                               std::uint32_t y_end) {
    relight_rows_body(canvas, plan, y_begin, y_end,
                      [](std::uint8_t* rgb, const float* gains, std::size_t n) {
                          return apply_gains_avx2(rgb, gains, n);
                      });
}
#endif

}  // namespace

void relight_rows_sse2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                       std::uint32_t y_end) {
    relight_sse2(canvas, plan, y_begin, y_end);
}

void relight_rows_avx2(Frame& canvas, const RelightPlan& plan, std::uint32_t y_begin,
                       std::uint32_t y_end) {
#if CINLUME_X86
    relight_avx2(canvas, plan, y_begin, y_end);
#else
    relight_sse2(canvas, plan, y_begin, y_end);
#endif
}

void plan_relight(RelightPlan& plan, const KeyLight& light, std::uint32_t canvas_width) {
    plan.light = light;
    plan.width = canvas_width;
    // ((x - cx) / r)^2 per column, exactly as the reference computes it per pixel.
    plan.dx2.resize(canvas_width);
    column_terms(light.cx, light.radius, canvas_width, plan.dx2.data());
}

}  // namespace cinlume
