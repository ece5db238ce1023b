#include "gaze/warp_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gaze/warp_cosine.hpp"
#include "image/pixel_math.hpp"
#include "image/simd.hpp"

namespace cinlume {

namespace {

constexpr float PI = 3.1415927f;
// The cosine's domain ends at the largest argument sqrt(e) * PI can take (warp_cosine.hpp).
static_assert(PI == WARP_COS_MAX);

// v limited to lo..hi; NaN gives lo, so a sample position always lands in the patch.
float limit(float v, float lo, float hi) {
    return v > hi ? hi : (v >= lo ? v : lo);
}

}  // namespace

std::size_t eye_patch_bytes(const EyeWarp& warp) {
    return static_cast<std::size_t>(warp.patch_width()) * warp.patch_height() * 3u + 1u;
}

void copy_eye_patch(const Frame& canvas, const EyeWarp& warp, std::uint8_t* patch) {
    const std::uint32_t x0 = warp.rect.x;
    const std::uint32_t y0 = warp.rect.y;
    const std::uint32_t y1 = warp.rect.y + warp.rect.height - 1u;  // last row
    const std::size_t row_bytes = static_cast<std::size_t>(warp.patch_width()) * 3u;
    for (std::uint32_t y = y0; y <= y1; ++y) {
        std::memcpy(patch, canvas.data.data() + canvas.pixel_index(x0, y), row_bytes);
        patch += row_bytes;
    }
}

void warp_eye_rows_reference(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                             std::uint32_t y_begin, std::uint32_t y_end) {
    const std::uint32_t x0 = warp.rect.x;
    const std::uint32_t x1 = warp.rect.x + warp.rect.width - 1u;  // last column
    const std::uint32_t y0 = warp.rect.y;
    const std::uint32_t y1 = warp.rect.y + warp.rect.height - 1u;  // last row
    const std::uint32_t last_col = x1 - x0;
    const std::uint32_t last_row = y1 - y0;
    const float max_sx = static_cast<float>(last_col);
    const float max_sy = static_cast<float>(last_row);
    const float x0f = static_cast<float>(x0);
    const float y0f = static_cast<float>(y0);
    const std::size_t stride = static_cast<std::size_t>(warp.patch_width()) * 3u;

    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float yf = static_cast<float>(y);
        const float ny = (yf - warp.center_y) / warp.radius_y;
        for (std::uint32_t x = x0; x <= x1; ++x) {
            const float xf = static_cast<float>(x);
            const float nx = (xf - warp.center_x) / warp.radius_x;
            const float e = nx * nx + ny * ny;
            if (!(e < 1.0f))
                continue;  // the rim and beyond stay as they are

            // Raised cosine: 1 at the centre, 0 at the rim.
            const float w = (warp_cos(std::sqrt(e) * PI) + 1.0f) * 0.5f;

            // Sample position in the patch, limited to it.
            const float sx = limit((xf - w * warp.dx) - x0f, 0.0f, max_sx);
            const float sy = limit((yf - w * warp.dy) - y0f, 0.0f, max_sy);
            const float fl_x = std::floor(sx);
            const float fl_y = std::floor(sy);
            const std::uint32_t ix0 = sat32(fl_x);
            const std::uint32_t iy0 = sat32(fl_y);
            const std::uint32_t ix1 = std::min(ix0 + 1u, last_col);
            const std::uint32_t iy1 = std::min(iy0 + 1u, last_row);
            const float fx = sx - fl_x;
            const float fy = sy - fl_y;

            const std::uint8_t* p00 = patch + iy0 * stride + ix0 * 3u;
            const std::uint8_t* p10 = patch + iy0 * stride + ix1 * 3u;
            const std::uint8_t* p01 = patch + iy1 * stride + ix0 * 3u;
            const std::uint8_t* p11 = patch + iy1 * stride + ix1 * 3u;
            const Rgb old = canvas.get_pixel(x, y);
            Rgb out;
            for (int c = 0; c < 3; ++c) {
                const float v =
                    (static_cast<float>(p00[c]) * (1.0f - fx) + static_cast<float>(p10[c]) * fx) *
                        (1.0f - fy) +
                    (static_cast<float>(p01[c]) * (1.0f - fx) + static_cast<float>(p11[c]) * fx) *
                        fy;
                const float o = static_cast<float>(old[c]);
                out[c] = round_sat8(o * (1.0f - w) + v * w);
            }
            canvas.set_pixel(x, y, out);
        }
    }
}

namespace {

// round_sat8 for a blend of two bytes by weights that sum to 1, so v lies in [0, 255 + tiny]:
// truncation plus a half test equals rounding halves away from zero for every float in
// [-2, 300], without the library call.
inline std::uint8_t round_blend(float v) {
    const int t = static_cast<int>(v);
    const int r = t + ((v - static_cast<float>(t)) >= 0.5f);
    return static_cast<std::uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

void warp_eye_rows_scalar(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                          std::uint32_t y_begin, std::uint32_t y_end) {
    const std::uint32_t x0 = warp.rect.x;
    const std::uint32_t x1 = warp.rect.x + warp.rect.width - 1u;  // last column
    const std::uint32_t y0 = warp.rect.y;
    const std::uint32_t y1 = warp.rect.y + warp.rect.height - 1u;  // last row
    const std::uint32_t last_col = x1 - x0;
    const std::uint32_t last_row = y1 - y0;
    const float max_sx = static_cast<float>(last_col);
    const float max_sy = static_cast<float>(last_row);
    const float x0f = static_cast<float>(x0);
    const float y0f = static_cast<float>(y0);
    const float cx = warp.center_x;
    const float rx = warp.radius_x;
    const float dx = warp.dx;
    const float dy = warp.dy;
    const std::size_t stride = static_cast<std::size_t>(warp.patch_width()) * 3u;
    const std::uint8_t* __restrict src = patch;

    // Each row is done in chunks of columns, in two passes: first the weights of the pixels
    // inside the ellipse (the cosine calls are independent of each other and overlap), then the
    // samples and blends. One pixel's chain of cosine, sample position, reads and rounding is
    // too long to overlap with the next one's when they are interleaved.
    constexpr std::uint32_t CHUNK = 64;
    float weights[CHUNK];
    std::uint32_t cols[CHUNK];

    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float yf = static_cast<float>(y);
        const float ny = (yf - warp.center_y) / warp.radius_y;
        const float ny2 = ny * ny;
        std::uint8_t* __restrict row = canvas.data.data() + canvas.pixel_index(x0, y);
        for (std::uint32_t c0 = 0; c0 <= last_col; c0 += CHUNK) {
            const std::uint32_t c1 = std::min(last_col - c0, CHUNK - 1u) + c0;  // inclusive
            std::uint32_t n = 0;
            for (std::uint32_t col = c0; col <= c1; ++col) {
                const float nx = (static_cast<float>(x0 + col) - cx) / rx;
                const float e = nx * nx + ny2;
                if (!(e < 1.0f))
                    continue;
                weights[n] = (warp_cos(std::sqrt(e) * PI) + 1.0f) * 0.5f;
                cols[n] = col;
                ++n;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t col = cols[i];
                const float w = weights[i];
                const float xf = static_cast<float>(x0 + col);
                const float sx = limit((xf - w * dx) - x0f, 0.0f, max_sx);
                const float sy = limit((yf - w * dy) - y0f, 0.0f, max_sy);
                // sx and sy are in [0, patch size), so truncation is the floor.
                const std::uint32_t ix0 = static_cast<std::uint32_t>(sx);
                const std::uint32_t iy0 = static_cast<std::uint32_t>(sy);
                const float fx = sx - static_cast<float>(ix0);
                const float fy = sy - static_cast<float>(iy0);
                const std::uint32_t ix1 = ix0 < last_col ? ix0 + 1u : last_col;
                const std::uint32_t iy1 = iy0 < last_row ? iy0 + 1u : last_row;

                const std::uint8_t* __restrict p00 = src + iy0 * stride + ix0 * 3u;
                const std::uint8_t* __restrict p10 = src + iy0 * stride + ix1 * 3u;
                const std::uint8_t* __restrict p01 = src + iy1 * stride + ix0 * 3u;
                const std::uint8_t* __restrict p11 = src + iy1 * stride + ix1 * 3u;
                std::uint8_t* __restrict out = row + col * 3u;
                const float gx = 1.0f - fx;
                const float gy = 1.0f - fy;
                const float keep = 1.0f - w;
                for (int c = 0; c < 3; ++c) {
                    const float v =
                        (static_cast<float>(p00[c]) * gx + static_cast<float>(p10[c]) * fx) * gy +
                        (static_cast<float>(p01[c]) * gx + static_cast<float>(p11[c]) * fx) * fy;
                    out[c] = round_blend(static_cast<float>(out[c]) * keep + v * w);
                }
            }
        }
    }
}

#if CINLUME_X86

namespace {

// limit(v, 0, hi) lane by lane: v > hi ? hi : (v >= 0 ? v : 0).
__attribute__((target("avx2"), always_inline)) inline __m256 limit_avx2(__m256 v, __m256 hi) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 low = _mm256_blendv_ps(zero, v, _mm256_cmp_ps(v, zero, _CMP_GE_OQ));
    return _mm256_blendv_ps(low, hi, _mm256_cmp_ps(v, hi, _CMP_GT_OQ));
}

// Byte `shift / 8` of each 32-bit lane, as a float.
__attribute__((target("avx2"), always_inline)) inline __m256 channel_avx2(__m256i words,
                                                                          int shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srl_epi32(words, _mm_cvtsi32_si128(shift)),
                                               _mm256_set1_epi32(0xFF)));
}

}  // namespace

// Eight consecutive pixels of a row per step, one per 32-bit lane. Every float operation is the
// reference's, in its order, lane by lane (only AVX and AVX2 instructions are enabled here: no
// FMA, so products and sums stay separately rounded); limit, floor and rounding use exact
// integer and compare forms. The patch is read with gathers of four bytes per pixel (the pad
// byte keeps the last pixel's read inside the patch). Pixels outside the ellipse, or past the
// rectangle, get their old bytes back, and a partial step stores only its own pixels.
CINLUME_AVX2 void warp_eye_rows_avx2(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                                     std::uint32_t y_begin, std::uint32_t y_end) {
    const std::uint32_t x0 = warp.rect.x;
    const std::uint32_t x1 = warp.rect.x + warp.rect.width - 1u;  // last column
    const std::uint32_t y0 = warp.rect.y;
    const std::uint32_t y1 = warp.rect.y + warp.rect.height - 1u;  // last row
    // Patch offsets are 32-bit signed lanes; a patch too large for them (far beyond any camera
    // frame) takes the scalar kernel.
    if (eye_patch_bytes(warp) > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        warp_eye_rows_scalar(canvas, patch, warp, y_begin, y_end);
        return;
    }
    const std::uint32_t last_col = x1 - x0;
    const std::uint32_t last_row = y1 - y0;
    const std::uint32_t columns = last_col + 1u;
    const int stride = static_cast<int>(warp.patch_width() * 3u);

    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 pi = _mm256_set1_ps(PI);
    const __m256 cx = _mm256_set1_ps(warp.center_x);
    const __m256 rx = _mm256_set1_ps(warp.radius_x);
    const __m256 dx = _mm256_set1_ps(warp.dx);
    const __m256 dy = _mm256_set1_ps(warp.dy);
    const __m256 x0f = _mm256_set1_ps(static_cast<float>(x0));
    const __m256 y0f = _mm256_set1_ps(static_cast<float>(y0));
    const __m256 max_sx = _mm256_set1_ps(static_cast<float>(last_col));
    const __m256 max_sy = _mm256_set1_ps(static_cast<float>(last_row));
    const __m256i last_col_v = _mm256_set1_epi32(static_cast<int>(last_col));
    const __m256i last_row_v = _mm256_set1_epi32(static_cast<int>(last_row));
    const __m256i stride_v = _mm256_set1_epi32(stride);
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i one_i = _mm256_set1_epi32(1);
    const __m256i max_byte = _mm256_set1_epi32(255);
    const __m256i zero_i = _mm256_setzero_si256();
    const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Four pixels of 3 bytes (one 128-bit half) to four 32-bit lanes R | G << 8 | B << 16, and
    // back.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                            1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const int* patch_words = reinterpret_cast<const int*>(patch);

    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float yf_s = static_cast<float>(y);
        const float ny = (yf_s - warp.center_y) / warp.radius_y;
        const __m256 ny2 = _mm256_set1_ps(ny * ny);
        const __m256 yf = _mm256_set1_ps(yf_s);
        std::uint8_t* row = canvas.data.data() + canvas.pixel_index(x0, y);
        for (std::uint32_t g = 0; g < columns; g += 8) {
            const __m256i col =
                _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(g)), lane_index);
            const __m256 xf =
                _mm256_cvtepi32_ps(_mm256_add_epi32(col, _mm256_set1_epi32(static_cast<int>(x0))));
            const __m256 nx = _mm256_div_ps(_mm256_sub_ps(xf, cx), rx);
            const __m256 e = _mm256_add_ps(_mm256_mul_ps(nx, nx), ny2);
            const __m256 in_rect = _mm256_castsi256_ps(
                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(columns)), col));
            const __m256i inside =
                _mm256_castps_si256(_mm256_and_ps(_mm256_cmp_ps(e, one, _CMP_LT_OQ), in_rect));
            if (_mm256_testz_si256(inside, inside))
                continue;
            // Lanes outside the ellipse get some cosine of an argument beyond the domain: their
            // results are discarded, and every position below is limited to the patch whatever
            // the weight.
            const __m256 c =
                _mm256_blendv_ps(zero, warp_cos_avx2(_mm256_mul_ps(_mm256_sqrt_ps(e), pi)),
                                 _mm256_castsi256_ps(inside));
            const __m256 w = _mm256_mul_ps(_mm256_add_ps(c, one), half);
            const __m256 sx =
                limit_avx2(_mm256_sub_ps(_mm256_sub_ps(xf, _mm256_mul_ps(w, dx)), x0f), max_sx);
            const __m256 sy =
                limit_avx2(_mm256_sub_ps(_mm256_sub_ps(yf, _mm256_mul_ps(w, dy)), y0f), max_sy);
            // sx and sy are in 0..patch size - 1, so truncation is the floor.
            const __m256i ix0 = _mm256_cvttps_epi32(sx);
            const __m256i iy0 = _mm256_cvttps_epi32(sy);
            const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(ix0));
            const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy0));
            const __m256i ix1 = _mm256_min_epi32(_mm256_add_epi32(ix0, one_i), last_col_v);
            const __m256i iy1 = _mm256_min_epi32(_mm256_add_epi32(iy0, one_i), last_row_v);
            const __m256i row0 = _mm256_mullo_epi32(iy0, stride_v);
            const __m256i row1 = _mm256_mullo_epi32(iy1, stride_v);
            const __m256i col0 = _mm256_mullo_epi32(ix0, three);
            const __m256i col1 = _mm256_mullo_epi32(ix1, three);
            const __m256i p00 =
                _mm256_i32gather_epi32(patch_words, _mm256_add_epi32(row0, col0), 1);
            const __m256i p10 =
                _mm256_i32gather_epi32(patch_words, _mm256_add_epi32(row0, col1), 1);
            const __m256i p01 =
                _mm256_i32gather_epi32(patch_words, _mm256_add_epi32(row1, col0), 1);
            const __m256i p11 =
                _mm256_i32gather_epi32(patch_words, _mm256_add_epi32(row1, col1), 1);

            // The old colours of the (up to) eight pixels, one per lane.
            std::uint8_t* out = row + static_cast<std::size_t>(g) * 3u;
            const std::uint32_t count = std::min(columns - g, 8u);
            alignas(16) std::uint8_t staged[32];
            const std::uint8_t* in = out;
            if (count < 8) {
                std::memset(staged, 0, sizeof staged);
                std::memcpy(staged, out, count * 3u);
                in = staged;
            }
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i hi =
                _mm_alignr_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 16)), lo, 12);
            const __m256i old = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);

            const __m256 gx = _mm256_sub_ps(one, fx);
            const __m256 gy = _mm256_sub_ps(one, fy);
            const __m256 keep = _mm256_sub_ps(one, w);
            __m256i result = zero_i;
            for (int ch = 0; ch < 3; ++ch) {
                const int shift = 8 * ch;
                const __m256 top = _mm256_add_ps(_mm256_mul_ps(channel_avx2(p00, shift), gx),
                                                 _mm256_mul_ps(channel_avx2(p10, shift), fx));
                const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(channel_avx2(p01, shift), gx),
                                                    _mm256_mul_ps(channel_avx2(p11, shift), fx));
                const __m256 v = _mm256_add_ps(_mm256_mul_ps(top, gy), _mm256_mul_ps(bottom, fy));
                const __m256 blended = _mm256_add_ps(_mm256_mul_ps(channel_avx2(old, shift), keep),
                                                     _mm256_mul_ps(v, w));
                // round_blend: truncation plus a test of the remainder, limited to 0..255.
                const __m256i t = _mm256_cvttps_epi32(blended);
                const __m256 rest = _mm256_sub_ps(blended, _mm256_cvtepi32_ps(t));
                __m256i r =
                    _mm256_sub_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(rest, half, _CMP_GE_OQ)));
                r = _mm256_min_epi32(_mm256_max_epi32(r, zero_i), max_byte);
                result = _mm256_or_si256(result, _mm256_slli_epi32(r, 8 * ch));
            }
            result = _mm256_blendv_epi8(old, result, inside);

            const __m256i packed = _mm256_shuffle_epi8(result, gather);
            const __m128i out_lo = _mm256_castsi256_si128(packed);
            const __m128i out_hi = _mm256_extracti128_si256(packed, 1);
            std::uint8_t* dst = count < 8 ? staged : out;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_or_si128(out_lo, _mm_slli_si128(out_hi, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_srli_si128(out_hi, 4));
            if (count < 8)
                std::memcpy(out, staged, count * 3u);
        }
    }
}

#else

void warp_eye_rows_avx2(Frame& canvas, const std::uint8_t* patch, const EyeWarp& warp,
                        std::uint32_t y_begin, std::uint32_t y_end) {
    warp_eye_rows_scalar(canvas, patch, warp, y_begin, y_end);
}

#endif

WarpKernel warp_kernel(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference:
            return warp_eye_rows_reference;
        case KernelVariant::Avx2:
            return warp_eye_rows_avx2;
        default:
            return warp_eye_rows_scalar;
    }
}

}  // namespace cinlume
