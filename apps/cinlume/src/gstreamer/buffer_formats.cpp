/*
 * Converts between the raw layouts an element buffer may hold and the chain's packed RGB Frame.
 * RGB is copied row by row between strides. The planar YUV layouts go straight to yuv_to_rgb and
 * rgb_to_yuv. NV12 and YUY2 are first repacked through tightly packed planes that scratch_planes
 * carves from the caller's scratch buffer. scratch_planes replaces that buffer only when it is too
 * small, so its planes stay valid until a later call enlarges it.
 */
#include "gstreamer/buffer_formats.hpp"

#include <cstring>

#include <libyuv.h>

namespace cinlume {
namespace {

// Narrows a side or stride for libyuv's int parameters. The element's caps limit sides to 16384,
// so the values fit.
int as_int(std::uint32_t value) {
    return static_cast<int>(value);
}

// Tightly packed planes of a width x height picture in `layout`, in `scratch`.
struct ScratchPlanes {
    PlaneSizes sizes;
    std::uint8_t* y;
    std::uint8_t* cb;
    std::uint8_t* cr;
};
// Lays Y, then Cb, then Cr end to end from the start of scratch. Scratch is replaced by a fresh,
// unfilled buffer only when it is smaller than the total, so a run of same-size frames allocates
// once.
ScratchPlanes scratch_planes(std::uint32_t width, std::uint32_t height, ChromaLayout layout,
                             ByteBuffer& scratch) {
    const PlaneSizes sizes = plane_sizes(width, height, layout);
    if (scratch.size() < sizes.total_bytes())
        scratch = ByteBuffer::for_overwrite(sizes.total_bytes());
    std::uint8_t* y = scratch.data();
    return {sizes, y, y + sizes.luma_bytes(), y + sizes.luma_bytes() + sizes.chroma_bytes()};
}

// Describes the scratch planes as input whose strides equal their packed widths, matching how the
// libyuv repacks wrote them.
PlanesIn planes_in(const ScratchPlanes& p) {
    const int cw = as_int(p.sizes.chroma_width);
    return {{p.y, p.cb, p.cr}, {as_int(p.sizes.luma_width), cw, cw}};
}

}  // namespace

void frame_from_planes(BufferFormat format, const PlanesIn& planes, YuvRange range, Frame& frame,
                       ByteBuffer& scratch) {
    const int w = as_int(frame.width);
    const int h = as_int(frame.height);
    switch (format) {
        case BufferFormat::Rgb: {
            // Frame rows are packed at width x 3 bytes, but the buffer's rows may be padded to a
            // larger stride, so each row is copied on its own. For example, 1280 pixels wide gives
            // 3840-byte rows.
            const std::size_t row = std::size_t{frame.width} * 3;
            for (std::uint32_t y = 0; y < frame.height; ++y) {
                std::memcpy(frame.data.data() + y * row,
                            planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.stride[0],
                            row);
            }
            return;
        }
        case BufferFormat::I420:
            yuv_to_rgb(planes, ChromaLayout::C420, range, frame);
            return;
        case BufferFormat::Y42B:
            yuv_to_rgb(planes, ChromaLayout::C422, range, frame);
            return;
        case BufferFormat::Y444:
            yuv_to_rgb(planes, ChromaLayout::C444, range, frame);
            return;
        // NV12 is split into I420 planes in scratch, with its interleaved chroma separated into Cb
        // and Cr, and is then read exactly as I420.
        case BufferFormat::Nv12: {
            const ScratchPlanes p =
                scratch_planes(frame.width, frame.height, ChromaLayout::C420, scratch);
            const int cw = as_int(p.sizes.chroma_width);
            libyuv::NV12ToI420(planes.data[0], planes.stride[0], planes.data[1], planes.stride[1],
                               p.y, w, p.cb, cw, p.cr, cw, w, h);
            yuv_to_rgb(planes_in(p), ChromaLayout::C420, range, frame);
            return;
        }
        // YUY2 is unpacked into 4:2:2 planes in scratch, then read the same way as Y42B.
        case BufferFormat::Yuy2: {
            const ScratchPlanes p =
                scratch_planes(frame.width, frame.height, ChromaLayout::C422, scratch);
            const int cw = as_int(p.sizes.chroma_width);
            libyuv::YUY2ToI422(planes.data[0], planes.stride[0], p.y, w, p.cb, cw, p.cr, cw, w, h);
            yuv_to_rgb(planes_in(p), ChromaLayout::C422, range, frame);
            return;
        }
    }
}

void frame_to_planes(const Frame& frame, BufferFormat format, const PlanesOut& planes,
                     ByteBuffer& scratch) {
    switch (format) {
        case BufferFormat::Rgb: {
            // The reverse of the RGB read: packed frame rows go into the buffer's possibly padded
            // rows.
            const std::size_t row = std::size_t{frame.width} * 3;
            for (std::uint32_t y = 0; y < frame.height; ++y) {
                std::memcpy(planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.stride[0],
                            frame.data.data() + y * row, row);
            }
            return;
        }
        case BufferFormat::I420:
            rgb_to_yuv(frame, ChromaLayout::C420, planes, scratch);
            return;
        case BufferFormat::Y444:
            rgb_to_yuv(frame, ChromaLayout::C444, planes, scratch);
            return;
        case BufferFormat::Nv12: {
            // The chroma planes go to scratch; the conversion itself needs none for 4:2:0.
            const ScratchPlanes p =
                scratch_planes(frame.width, frame.height, ChromaLayout::C420, scratch);
            const int cw = as_int(p.sizes.chroma_width);
            ByteBuffer unused;
            // Luma goes straight into the output's plane 0 at that plane's stride. Only Cb and Cr
            // land in scratch, packed at the chroma width.
            rgb_to_yuv(frame, ChromaLayout::C420,
                       PlanesOut{{planes.data[0], p.cb, p.cr}, {planes.stride[0], cw, cw}}, unused);
            // Interleaves Cb and Cr into NV12's chroma plane, chroma_width pairs per row over
            // chroma_height rows.
            libyuv::MergeUVPlane(p.cb, cw, p.cr, cw, planes.data[1], planes.stride[1], cw,
                                 as_int(p.sizes.chroma_height));
            return;
        }
        case BufferFormat::Yuy2:
            rgb_to_yuyv(frame, planes.data[0], planes.stride[0], scratch);
            return;
        // set_info refuses Y42B as an output format, so this case writes nothing.
        case BufferFormat::Y42B:
            return;
    }
}

}  // namespace cinlume
