#include "tracking/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/pixel_math.hpp"
#include "image/simd.hpp"

namespace cinlume {

namespace {

// A sample position limited to 0..max_pos, split into its whole pixel and its fraction (0..1).
// NaN (only from a corrupt window) samples position 0, so every read stays in range and every
// weight stays in 0..1.
struct SamplePos {
    std::uint32_t whole;
    float frac;
};

SamplePos sample_pos(float pos, float max_pos) {
    const float s = pos > 0.0f ? std::min(pos, max_pos) : 0.0f;
    const std::uint32_t whole = sat32(s);
    return {whole, s - static_cast<float>(whole)};
}

SamplePos row_sample(const ResampleGeometry& g, std::uint32_t oy) {
    return sample_pos(static_cast<float>(oy) * g.step_y + g.y0, g.max_y);
}

SamplePos column_sample(const ResampleGeometry& g, std::uint32_t ox) {
    return sample_pos(static_cast<float>(ox) * g.step_x + g.x0, g.max_x);
}

Frame blank_canvas(const Frame& source, std::uint32_t canvas_width, std::uint32_t canvas_height) {
    Frame canvas = Frame::new_frame(canvas_width, canvas_height);
    canvas.timestamp_ms = source.timestamp_ms;
    return canvas;
}

}  // namespace

ResampleGeometry resample_geometry(const NormRect& window, std::uint32_t source_width,
                                   std::uint32_t source_height, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height) {
    const float w = static_cast<float>(source_width);
    const float h = static_cast<float>(source_height);
    ResampleGeometry g;
    g.x0 = window.x * w;
    g.y0 = window.y * h;
    g.step_x = std::max(window.width * w, 10.0f) / static_cast<float>(canvas_width);
    g.step_y = std::max(window.height * h, 10.0f) / static_cast<float>(canvas_height);
    g.max_x = static_cast<float>(source_width - 2);
    g.max_y = static_cast<float>(source_height - 2);
    return g;
}

void resample_rows_reference(const Frame& source, const ResampleGeometry& geometry, Frame& canvas,
                             std::uint32_t oy_begin, std::uint32_t oy_end) {
    for (std::uint32_t oy = oy_begin; oy < oy_end; ++oy) {
        const SamplePos sy = row_sample(geometry, oy);
        const std::uint32_t iy = sy.whole;
        const float fy = sy.frac;
        for (std::uint32_t ox = 0; ox < canvas.width; ++ox) {
            const SamplePos sx = column_sample(geometry, ox);
            const std::uint32_t ix = sx.whole;
            const float fx = sx.frac;
            const Rgb p00 = source.get_pixel(ix, iy);
            const Rgb p10 = source.get_pixel(ix + 1, iy);
            const Rgb p01 = source.get_pixel(ix, iy + 1);
            const Rgb p11 = source.get_pixel(ix + 1, iy + 1);
            Rgb out;
            for (int c = 0; c < 3; ++c) {
                const float top =
                    static_cast<float>(p00[c]) * (1.0f - fx) + static_cast<float>(p10[c]) * fx;
                const float bottom =
                    static_cast<float>(p01[c]) * (1.0f - fx) + static_cast<float>(p11[c]) * fx;
                const float v = top * (1.0f - fy) + bottom * fy;
                out[c] = round_sat8(v);
            }
            canvas.set_pixel(ox, oy, out);
        }
    }
}

void build_column_table(const ResampleGeometry& geometry, std::uint32_t canvas_width,
                        ColumnTable& table, bool float_groups) {
    table.offsets.resize(canvas_width);
    table.left_weights.resize(canvas_width);
    table.right_weights.resize(canvas_width);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    for (std::uint32_t ox = 0; ox < canvas_width; ++ox) {
        const SamplePos sx = column_sample(geometry, ox);
        first = ox == 0 ? sx.whole : std::min(first, sx.whole);
        last = std::max(last, sx.whole);
        table.offsets[ox] = sx.whole;
        table.left_weights[ox] = 1.0f - sx.frac;
        table.right_weights[ox] = sx.frac;
    }
    for (std::uint32_t& o : table.offsets)
        o = (o - first) * 3;
    // Pixels first .. last + 1 are read.
    table.first_byte = first * 3;
    table.span_bytes = canvas_width == 0 ? 0 : (last + 2 - first) * 3;

    table.group_starts.clear();
    table.group_lanes.clear();
    table.float_fractions.clear();
    if (!float_groups)
        return;
    constexpr std::uint32_t GROUP = ColumnTable::FLOAT_GROUP;
    const std::uint32_t floats = canvas_width * 3;
    const std::uint32_t groups = (floats + GROUP - 1) / GROUP;
    table.group_starts.resize(groups);
    table.group_lanes.resize(groups);
    table.float_fractions.assign(static_cast<std::size_t>(groups) * GROUP, 0.0f);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t start = table.offsets[g * GROUP / 3];
        table.group_starts[g] = start;
        for (std::uint32_t lane = 0; lane < GROUP; ++lane) {
            const std::uint32_t f = g * GROUP + lane;
            if (f >= floats) {
                table.group_lanes[g][lane] = 0;
                continue;
            }
            // Columns only move right as ox grows, so start is the group's leftmost sample.
            const std::uint32_t left = table.offsets[f / 3] + f % 3 - start;
            if (left + 3 >= 2 * GROUP) {
                table.group_starts.clear();
                table.group_lanes.clear();
                table.float_fractions.clear();
                return;
            }
            table.group_lanes[g][lane] = static_cast<std::uint8_t>(left);
            table.float_fractions[f] = table.right_weights[f / 3];
        }
    }
}

void widen_row(const std::uint8_t* __restrict in, std::uint32_t count, float* __restrict out) {
    for (std::uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

#if defined(__GNUC__)
namespace {
// Four floats operated on lane by lane: one pixel's three channels plus one lane whose result
// the next pixel overwrites (or that lands in the row's pad).
using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Float4 v) {
    std::memcpy(p, &v, sizeof v);
}
}  // namespace

void interpolate_row(const float* __restrict source_row, const std::uint32_t* __restrict offsets,
                     const float* __restrict left_weights, const float* __restrict right_weights,
                     std::uint32_t canvas_width, float* __restrict out) {
    // Lane c computes p[c] * wl + p[c + 3] * wr: the same operations as the reference, in the
    // same order, for the three channels at once. Stores go left to right, so each pixel's
    // fourth lane is overwritten by the next pixel's red.
    for (std::uint32_t ox = 0; ox < canvas_width; ++ox) {
        const float* p = source_row + offsets[ox];
        const Float4 v = load4(p) * left_weights[ox] + load4(p + 3) * right_weights[ox];
        store4(out + static_cast<std::size_t>(ox) * 3, v);
    }
}
#else
void interpolate_row(const float* __restrict source_row, const std::uint32_t* __restrict offsets,
                     const float* __restrict left_weights, const float* __restrict right_weights,
                     std::uint32_t canvas_width, float* __restrict out) {
    for (std::uint32_t ox = 0; ox < canvas_width; ++ox) {
        const float* p = source_row + offsets[ox];
        const float wl = left_weights[ox];
        const float wr = right_weights[ox];
        float* o = out + static_cast<std::size_t>(ox) * 3;
        o[0] = p[0] * wl + p[3] * wr;
        o[1] = p[1] * wl + p[4] * wr;
        o[2] = p[2] * wl + p[5] * wr;
    }
}
#endif

// The largest float below one half. For every v in 0..256, truncating v + HALF_BELOW gives
// exactly round-half-away-from-zero of v (checked for every float of that range); adding 0.5f
// instead would round 0.49999997f up.
constexpr float HALF_BELOW = 0x1.fffffep-2f;

void blend_rows_sse2(const float* __restrict top, const float* __restrict bottom, float top_weight,
                     float bottom_weight, std::uint32_t count, std::uint8_t* __restrict out) {
    // Weights in 0..1 summing to 1 within an ulp keep every v in 0..255.0001, so the rounded
    // value is already a byte (the reference's limits never act).
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen values at a time with the same operations; only the narrowing to bytes differs
    // from the loop below (saturating packs, exact for 0..255), and it is the part GCC
    // vectorises poorly.
    const __m128 wt = _mm_set1_ps(top_weight);
    const __m128 wb = _mm_set1_ps(bottom_weight);
    const __m128 half = _mm_set1_ps(HALF_BELOW);
    for (; i + 16 <= count; i += 16) {
        __m128i r[4];
        for (std::uint32_t k = 0; k < 4; ++k) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top + i + 4 * k), wt),
                                        _mm_mul_ps(_mm_loadu_ps(bottom + i + 4 * k), wb));
            r[k] = _mm_cvttps_epi32(_mm_add_ps(v, half));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
#endif
    for (; i < count; ++i) {
        const float v = top[i] * top_weight + bottom[i] * bottom_weight;
        out[i] = static_cast<std::uint8_t>(static_cast<int>(v + HALF_BELOW));
    }
}

#if CINLUME_X86

// blend_rows_sse2 with eight lanes per register: the same multiplications and addition per value
// (no FMA is enabled, so they stay separately rounded), the same truncation of v + HALF_BELOW
// and the same saturating packs, four registers giving 32 bytes per step.
CINLUME_AVX2 void blend_rows_avx2(const float* __restrict top, const float* __restrict bottom,
                                  float top_weight, float bottom_weight, std::uint32_t count,
                                  std::uint8_t* __restrict out) {
    std::uint32_t i = 0;
    const __m256 wt = _mm256_set1_ps(top_weight);
    const __m256 wb = _mm256_set1_ps(bottom_weight);
    const __m256 half = _mm256_set1_ps(HALF_BELOW);
    for (; i + 32 <= count; i += 32) {
        __m256i r[4];
        for (std::uint32_t k = 0; k < 4; ++k) {
            const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + i + 8 * k), wt),
                                           _mm256_mul_ps(_mm256_loadu_ps(bottom + i + 8 * k), wb));
            r[k] = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
        }
        // The packs work within 128-bit halves: values 0-3, 8-11, 16-19, 24-27 land in the low
        // half and 4-7, 12-15, 20-23, 28-31 in the high one; the permute puts them in order.
        const __m256i words01 = _mm256_packs_epi32(r[0], r[1]);
        const __m256i words23 = _mm256_packs_epi32(r[2], r[3]);
        const __m256i bytes = _mm256_packus_epi16(words01, words23);
        const __m256i ordered =
            _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), ordered);
    }
    // The tail goes to the SSE2 kernel. GCC leaves out the vzeroupper before a tail call, and
    // SSE code after 256-bit code without one runs several times slower on some CPUs (the
    // caller's interpolation loop too), so it is explicit here.
    _mm256_zeroupper();
    blend_rows_sse2(top + i, bottom + i, top_weight, bottom_weight, count - i, out + i);
}

// The horizontal interpolation eight canvas floats at a time: the group's left and right samples
// are permuted out of the 16 widened floats from its start, and each lane computes
// p_left * (1 - fx) + p_right * fx as interpolate_row does (1 - fx is the same float the table's
// left weight holds). 256-bit registers only: in the whole chain, 512-bit ones cost the later
// stages about what they saved here.
CINLUME_AVX512 void interpolate_row_avx512(const float* __restrict source_row,
                                           const ColumnTable& columns, std::uint32_t canvas_width,
                                           float* __restrict out) {
    constexpr std::uint32_t GROUP = ColumnTable::FLOAT_GROUP;
    const std::uint32_t groups = (canvas_width * 3 + GROUP - 1) / GROUP;
    const std::uint32_t* __restrict starts = columns.group_starts.data();
    const auto* __restrict lanes = columns.group_lanes.data();
    const float* __restrict fractions = columns.float_fractions.data();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i three = _mm256_set1_epi32(3);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const float* window = source_row + starts[g];
        const __m256 low = _mm256_loadu_ps(window);
        const __m256 high = _mm256_loadu_ps(window + GROUP);
        const __m256i left = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes[g].data())));
        const __m256 p_left = _mm256_permutex2var_ps(low, left, high);
        const __m256 p_right = _mm256_permutex2var_ps(low, _mm256_add_epi32(left, three), high);
        const __m256 fx = _mm256_loadu_ps(fractions + static_cast<std::size_t>(g) * GROUP);
        _mm256_storeu_ps(out + static_cast<std::size_t>(g) * GROUP,
                         _mm256_add_ps(_mm256_mul_ps(p_left, _mm256_sub_ps(one, fx)),
                                       _mm256_mul_ps(p_right, fx)));
    }
}

#else

void blend_rows_avx2(const float* __restrict top, const float* __restrict bottom, float top_weight,
                     float bottom_weight, std::uint32_t count, std::uint8_t* __restrict out) {
    blend_rows_sse2(top, bottom, top_weight, bottom_weight, count, out);
}

void interpolate_row_avx512(const float* __restrict source_row, const ColumnTable& columns,
                            std::uint32_t canvas_width, float* __restrict out) {
    interpolate_row(source_row, columns.offsets.data(), columns.left_weights.data(),
                    columns.right_weights.data(), canvas_width, out);
}

#endif

namespace {

using BlendKernel = void (*)(const float* __restrict, const float* __restrict, float, float,
                             std::uint32_t, std::uint8_t* __restrict);

void resample_rows_with(BlendKernel blend, bool by_groups, const Frame& source,
                        const ResampleGeometry& geometry, const ColumnTable& columns,
                        RowCache& cache, Frame& canvas, std::uint32_t oy_begin,
                        std::uint32_t oy_end) {
    const std::uint32_t cw = canvas.width;
    const std::size_t count = static_cast<std::size_t>(cw) * 3;
    // Pad after each row: one float for the four-lane loads and stores, or a window and a group
    // for the interpolation by groups.
    constexpr std::size_t GROUP = ColumnTable::FLOAT_GROUP;
    by_groups = by_groups && !columns.group_starts.empty();
    cache.widened.resize(columns.span_bytes + (by_groups ? 2 * GROUP : 1));
    cache.top.resize(count + (by_groups ? GROUP : 1));
    cache.bottom.resize(count + (by_groups ? GROUP : 1));
    cache.top_row = -1;
    cache.bottom_row = -1;
    const std::size_t row_bytes = static_cast<std::size_t>(source.width) * 3;
    const std::uint8_t* src = source.data.data() + columns.first_byte;
    auto interpolate = [&](std::int64_t row, std::vector<float>& out) {
        widen_row(src + static_cast<std::size_t>(row) * row_bytes, columns.span_bytes,
                  cache.widened.data());
        if (by_groups) {
            interpolate_row_avx512(cache.widened.data(), columns, cw, out.data());
        } else {
            interpolate_row(cache.widened.data(), columns.offsets.data(),
                            columns.left_weights.data(), columns.right_weights.data(), cw,
                            out.data());
        }
    };
    for (std::uint32_t oy = oy_begin; oy < oy_end; ++oy) {
        const SamplePos sy = row_sample(geometry, oy);
        const std::int64_t iy = sy.whole;
        // Rows only move down as oy grows: the previous bottom row is usually this top row.
        if (cache.top_row != iy) {
            if (cache.bottom_row == iy) {
                std::swap(cache.top, cache.bottom);
                std::swap(cache.top_row, cache.bottom_row);
            } else {
                interpolate(iy, cache.top);
                cache.top_row = iy;
            }
        }
        if (cache.bottom_row != iy + 1) {
            interpolate(iy + 1, cache.bottom);
            cache.bottom_row = iy + 1;
        }
        blend(cache.top.data(), cache.bottom.data(), 1.0f - sy.frac, sy.frac,
              static_cast<std::uint32_t>(count), canvas.data.data() + oy * count);
    }
}

}  // namespace

void resample_rows_sse2(const Frame& source, const ResampleGeometry& geometry,
                        const ColumnTable& columns, RowCache& cache, Frame& canvas,
                        std::uint32_t oy_begin, std::uint32_t oy_end) {
    resample_rows_with(blend_rows_sse2, false, source, geometry, columns, cache, canvas, oy_begin,
                       oy_end);
}

void resample_rows_avx2(const Frame& source, const ResampleGeometry& geometry,
                        const ColumnTable& columns, RowCache& cache, Frame& canvas,
                        std::uint32_t oy_begin, std::uint32_t oy_end) {
    resample_rows_with(blend_rows_avx2, false, source, geometry, columns, cache, canvas, oy_begin,
                       oy_end);
}

void resample_rows_avx512(const Frame& source, const ResampleGeometry& geometry,
                          const ColumnTable& columns, RowCache& cache, Frame& canvas,
                          std::uint32_t oy_begin, std::uint32_t oy_end) {
    resample_rows_with(blend_rows_avx2, true, source, geometry, columns, cache, canvas, oy_begin,
                       oy_end);
}

bool can_resample(const Frame& source) {
    return source.width >= 2 && source.height >= 2;
}

Frame render_window_reference(const Frame& source, const NormRect& window,
                              std::uint32_t canvas_width, std::uint32_t canvas_height) {
    Frame canvas = blank_canvas(source, canvas_width, canvas_height);
    if (!can_resample(source))
        return canvas;
    const ResampleGeometry g =
        resample_geometry(window, source.width, source.height, canvas_width, canvas_height);
    resample_rows_reference(source, g, canvas, 0, canvas_height);
    return canvas;
}

}  // namespace cinlume
