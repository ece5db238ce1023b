#pragma once

#include <cstdint>

#include "image/frame.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {

// The raw video layouts the element takes and gives. The stage chain works on packed RGB; each
// layout converts to and from it at the element's edges only, through the conversions the
// program's own footage reader and stream writers use, so the chain's arithmetic is the same
// whatever the layout:
// - Rgb: the chain's own layout, copied row by row.
// - I420, Y42B, Y444: the planar layouts of YUV4MPEG2 footage and streams (4:2:0, 4:2:2, 4:4:4),
//   converted exactly as --input reads them and --y4m writes them (Y42B: input only, as the
//   program writes no 4:2:2 stream).
// - Nv12: 4:2:0 with interleaved chroma (what hardware encoders and many cameras use), repacked
//   to and from I420, so it gives the same pixels as I420.
// - Yuy2: packed 4:2:2 (what most webcams and the loopback device use), read as 4:2:2 planes and
//   written as the loopback output writes it.
enum class BufferFormat { Rgb, I420, Y42B, Y444, Nv12, Yuy2 };

// Reads a width x height picture of `format` (planes as they lie in the buffer; packed layouts
// use plane 0) into `frame`, which has that size. `range` applies to the YUV layouts.
void frame_from_planes(BufferFormat format, const PlanesIn& planes, YuvRange range, Frame& frame,
                       ByteBuffer& scratch);

// Writes `frame` into planes of `format` (BT.601 limited range for the YUV layouts). Y42B is not
// written: the caller never negotiates it as an output.
void frame_to_planes(const Frame& frame, BufferFormat format, const PlanesOut& planes,
                     ByteBuffer& scratch);

}  // namespace cinlume
