#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/kernel_variant.hpp"

// The framing render's kernels: a crop window of the source resampled bilinearly onto the canvas.
namespace cinlume {

// The resampling kernels, slowest first.
inline constexpr std::array<KernelVariant, 4> RESAMPLE_VARIANTS = {
    KernelVariant::Reference, KernelVariant::Sse2, KernelVariant::Avx2, KernelVariant::Avx512};

// Where the canvas samples the source: canvas pixel (ox, oy) reads the source at
// (x0 + ox * step_x, y0 + oy * step_y), limited to 0..max_x and 0..max_y (source pixels).
struct ResampleGeometry {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float step_x = 0.0f;
    float step_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

// The geometry of rendering `window` of a W x H source (at least 2x2) onto a CW x CH canvas.
// A window narrower or shorter than 10 source pixels is sampled as if it were 10 pixels.
ResampleGeometry resample_geometry(const NormRect& window, std::uint32_t source_width,
                                   std::uint32_t source_height, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height);

// Reference kernel: canvas rows [oy_begin, oy_end) sampled bilinearly, pixel by pixel, exactly
// as the formula reads. The source is at least 2x2.
void resample_rows_reference(const Frame& source, const ResampleGeometry& geometry, Frame& canvas,
                             std::uint32_t oy_begin, std::uint32_t oy_end);

// Per canvas column: where the horizontal interpolation reads and with which weights. Only
// the source columns the window reads are widened to floats: `first_byte` is the byte offset
// of the leftmost such pixel in a source row, `span_bytes` the bytes from there to the end of
// the rightmost one, and `offsets` index the widened row (3 floats per pixel).
struct ColumnTable {
    std::vector<std::uint32_t> offsets;
    std::vector<float> left_weights;   // 1 - fx
    std::vector<float> right_weights;  // fx
    std::uint32_t first_byte = 0;
    std::uint32_t span_bytes = 0;
    // The same per canvas float (3 per column), in groups of FLOAT_GROUP for the AVX-512
    // kernel: where the group's window of 2 * FLOAT_GROUP widened floats starts, and each
    // float's left sample within that window (its right sample is 3 floats on). Empty when not
    // asked for, or when some group's samples do not fit in its window: a window wider than
    // about 1.3 source pixels per canvas pixel.
    static constexpr std::uint32_t FLOAT_GROUP = 8;
    std::vector<std::uint32_t> group_starts;
    std::vector<std::array<std::uint8_t, FLOAT_GROUP>> group_lanes;
    // fx of each canvas float's column, the groups' unused tail 0.
    std::vector<float> float_fractions;
};

// Fills the column table for `canvas_width` columns (reusing its storage), with the groups of
// canvas floats when `float_groups` (only the AVX-512 kernel reads them), without them otherwise.
void build_column_table(const ResampleGeometry& geometry, std::uint32_t canvas_width,
                        ColumnTable& table, bool float_groups = false);

// Bytes to floats, `count` of them.
void widen_row(const std::uint8_t* __restrict in, std::uint32_t count, float* __restrict out);

// The horizontal interpolation of one widened source row at every canvas column: per channel
// p_left * (1 - fx) + p_right * fx, 3 floats per canvas column. Reads one float past the last
// pixel the table names and writes one float past 3 * canvas_width: both rows carry a pad.
void interpolate_row(const float* __restrict source_row, const std::uint32_t* __restrict offsets,
                     const float* __restrict left_weights, const float* __restrict right_weights,
                     std::uint32_t canvas_width, float* __restrict out);

// The vertical interpolation of two interpolated rows, top * top_weight + bottom *
// bottom_weight, rounded (halves away from zero) into `count` bytes. Each value must lie in
// 0..255.5 (255.5 excluded), as every bilinear mix of bytes with weights in 0..1 does.
void blend_rows_sse2(const float* __restrict top, const float* __restrict bottom, float top_weight,
                     float bottom_weight, std::uint32_t count, std::uint8_t* __restrict out);

// blend_rows_sse2 with 256-bit registers (32 values per step), the same bytes. Only where the
// CPU runs AVX2; on non-x86 builds it is blend_rows_sse2.
void blend_rows_avx2(const float* __restrict top, const float* __restrict bottom, float top_weight,
                     float bottom_weight, std::uint32_t count, std::uint8_t* __restrict out);

// The horizontal interpolation by groups of canvas floats (a column table with groups), the same
// floats as interpolate_row: each group's samples permuted out of a 16-float window of the
// widened row. Reads up to 16 floats from the last group's start and writes the row up to a
// whole group. Only where the CPU runs AVX-512; on non-x86 builds it is interpolate_row.
void interpolate_row_avx512(const float* __restrict source_row, const ColumnTable& columns,
                            std::uint32_t canvas_width, float* __restrict out);

// Buffers of the fast kernel: the widened source row and the horizontal interpolations of two
// source rows, kept between canvas rows so that every source row is interpolated once however
// many canvas rows read it.
struct RowCache {
    std::vector<float> widened;
    std::vector<float> top;
    std::vector<float> bottom;
    // Source rows held in top and bottom; -1 when none.
    std::int64_t top_row = -1;
    std::int64_t bottom_row = -1;
};

// Fast kernels, byte-identical to resample_rows_reference: canvas rows [oy_begin, oy_end) from
// the column table of the same geometry, each source row interpolated once; they differ in the
// vertical blend (blend_rows_sse2, or blend_rows_avx2 for the others) and, with AVX-512, the
// horizontal interpolation by groups where the table has them. The cache is only scratch (each
// concurrent row range needs its own).
void resample_rows_sse2(const Frame& source, const ResampleGeometry& geometry,
                        const ColumnTable& columns, RowCache& cache, Frame& canvas,
                        std::uint32_t oy_begin, std::uint32_t oy_end);
void resample_rows_avx2(const Frame& source, const ResampleGeometry& geometry,
                        const ColumnTable& columns, RowCache& cache, Frame& canvas,
                        std::uint32_t oy_begin, std::uint32_t oy_end);
void resample_rows_avx512(const Frame& source, const ResampleGeometry& geometry,
                          const ColumnTable& columns, RowCache& cache, Frame& canvas,
                          std::uint32_t oy_begin, std::uint32_t oy_end);

// Whether a source can be resampled at all: at least 2x2 pixels.
bool can_resample(const Frame& source);

// Reference render: a new canvas_width x canvas_height frame with `window` of `source`
// resampled by the reference kernel, carrying the source's timestamp. A source narrower or
// shorter than 2 pixels cannot be sampled and gives a black canvas.
Frame render_window_reference(const Frame& source, const NormRect& window,
                              std::uint32_t canvas_width, std::uint32_t canvas_height);

}  // namespace cinlume
