/*
 * Converts between packed R G B frames and 8-bit YUV pictures by calling libyuv. Each span
 * overload derives the plane pointers and strides of back-to-back planes from plane_sizes and
 * forwards to its stride overload. Where the RGB side is read through ARGB, the caller's scratch
 * buffer holds that intermediate and is reused across calls. Mono input to RGB uses its own
 * temporary buffer instead.
 */
#include "yuv/yuv_picture.hpp"

#include <libyuv.h>

namespace cinlume {
namespace {

// Narrows without a range check to the int that libyuv takes for sizes and strides.
int as_int(std::uint32_t value) {
    return static_cast<int>(value);
}

// Grows `scratch` to at least `size` bytes; its contents are overwritten by every user.
std::uint8_t* scratch_of(ByteBuffer& scratch, std::size_t size) {
    // The buffer only grows, never shrinks. When it is replaced, the old contents are not kept.
    if (scratch.size() < size)
        scratch = ByteBuffer::for_overwrite(size);
    return scratch.data();
}

// Packed ARGB (libyuv's name: B G R A in memory) of `frame`, in `scratch`.
std::uint8_t* to_argb(const Frame& frame, ByteBuffer& scratch) {
    // The byte count is computed in size_t, so width * height * 4 is not limited to 32 bits.
    std::uint8_t* argb = scratch_of(scratch, std::size_t{frame.width} * frame.height * 4);
    // libyuv's "RAW" is R G B in memory, the byte order of Frame.
    libyuv::RAWToARGB(frame.data.data(), as_int(frame.width * 3), argb, as_int(frame.width * 4),
                      as_int(frame.width), as_int(frame.height));
    return argb;
}

}  // namespace

PlaneSizes plane_sizes(std::uint32_t width, std::uint32_t height, ChromaLayout layout) {
    PlaneSizes sizes{width, height, 0, 0};
    switch (layout) {
        case ChromaLayout::C420:
            // Rounds up so an odd last column or row still has chroma: width 5 gives 3, height 4
            // gives 2.
            sizes.chroma_width = (width + 1) / 2;
            sizes.chroma_height = (height + 1) / 2;
            break;
        case ChromaLayout::C422:
            sizes.chroma_width = (width + 1) / 2;
            // 4:2:2 halves only the width; every row keeps its chroma.
            sizes.chroma_height = height;
            break;
        case ChromaLayout::C444:
            sizes.chroma_width = width;
            sizes.chroma_height = height;
            break;
        case ChromaLayout::Mono:
            // Mono leaves chroma at 0, so chroma_bytes() is 0 and total_bytes() equals the luma
            // bytes.
            break;
    }
    return sizes;
}

void yuv_to_rgb(std::span<const std::uint8_t> planes, ChromaLayout layout, YuvRange range,
                Frame& frame) {
    const PlaneSizes sizes = plane_sizes(frame.width, frame.height, layout);
    const std::uint8_t* y = planes.data();
    // Cb starts right after the luma plane and Cr after Cb. For Mono both point at the end of the
    // luma and are never read.
    const std::uint8_t* cb = y + sizes.luma_bytes();
    const std::uint8_t* cr = cb + sizes.chroma_bytes();
    // With no padding, each plane's stride equals its width.
    const int cw = as_int(sizes.chroma_width);
    yuv_to_rgb(PlanesIn{{y, cb, cr}, {as_int(frame.width), cw, cw}}, layout, range, frame);
}

void yuv_to_rgb(const PlanesIn& planes, ChromaLayout layout, YuvRange range, Frame& frame) {
    const std::uint8_t* y = planes.data[0];
    const std::uint8_t* cb = planes.data[1];
    const std::uint8_t* cr = planes.data[2];
    const int ys = planes.stride[0];
    const int cbs = planes.stride[1];
    const int crs = planes.stride[2];
    std::uint8_t* rgb = frame.data.data();
    const int w = as_int(frame.width);
    const int h = as_int(frame.height);
    // libyuv's RGB24 is B G R in memory; handing it Cr for Cb with the swapped ("Yvu") constants
    // gives R G B, as its own I420ToRAW does.
    const libyuv::YuvConstants* swapped =
        range == YuvRange::Full ? &libyuv::kYvuJPEGConstants : &libyuv::kYvuI601Constants;
    switch (layout) {
        case ChromaLayout::C420:
            // Cr goes in the first chroma slot and Cb in the second, matching the swapped
            // constants.
            libyuv::I420ToRGB24Matrix(y, ys, cr, crs, cb, cbs, rgb, w * 3, swapped, w, h);
            break;
        case ChromaLayout::C422:
            libyuv::I422ToRGB24Matrix(y, ys, cr, crs, cb, cbs, rgb, w * 3, swapped, w, h);
            break;
        case ChromaLayout::C444:
            libyuv::I444ToRGB24Matrix(y, ys, cr, crs, cb, cbs, rgb, w * 3, swapped, w, h);
            break;
        case ChromaLayout::Mono: {
            // Gray goes through an ARGB buffer allocated on each call: J400 for full range, the
            // BT.601 matrix for limited.
            ByteBuffer argb =
                ByteBuffer::for_overwrite(std::size_t{frame.width} * frame.height * 4);
            if (range == YuvRange::Full) {
                libyuv::J400ToARGB(y, ys, argb.data(), w * 4, w, h);
            } else {
                libyuv::I400ToARGBMatrix(y, ys, argb.data(), w * 4, &libyuv::kYuvI601Constants, w,
                                         h);
            }
            // Packs the ARGB to three bytes per pixel in R G B order, dropping alpha.
            libyuv::ARGBToRAW(argb.data(), w * 4, rgb, w * 3, w, h);
            break;
        }
    }
}

void rgb_to_yuv(const Frame& frame, ChromaLayout layout, std::span<std::uint8_t> planes,
                ByteBuffer& scratch) {
    const PlaneSizes sizes = plane_sizes(frame.width, frame.height, layout);
    std::uint8_t* y = planes.data();
    std::uint8_t* cb = y + sizes.luma_bytes();
    std::uint8_t* cr = cb + sizes.chroma_bytes();
    const int cw = as_int(sizes.chroma_width);
    rgb_to_yuv(frame, layout, PlanesOut{{y, cb, cr}, {as_int(frame.width), cw, cw}}, scratch);
}

void rgb_to_yuv(const Frame& frame, ChromaLayout layout, const PlanesOut& planes,
                ByteBuffer& scratch) {
    std::uint8_t* y = planes.data[0];
    std::uint8_t* cb = planes.data[1];
    std::uint8_t* cr = planes.data[2];
    const int ys = planes.stride[0];
    const int cbs = planes.stride[1];
    const int crs = planes.stride[2];
    const int w = as_int(frame.width);
    const int h = as_int(frame.height);
    // 4:4:4 reads the frame through ARGB in the scratch buffer; every other layout takes the
    // direct 4:2:0 path below.
    if (layout == ChromaLayout::C444) {
        const std::uint8_t* argb = to_argb(frame, scratch);
        libyuv::ARGBToI444(argb, w * 4, y, ys, cb, cbs, cr, crs, w, h);
        return;
    }
    // RAW is already R G B, so 4:2:0 reads the frame directly and leaves scratch untouched.
    libyuv::RAWToI420(frame.data.data(), w * 3, y, ys, cb, cbs, cr, crs, w, h);
}

void rgb_to_yuyv(const Frame& frame, std::span<std::uint8_t> yuyv, ByteBuffer& scratch) {
    // A row holds ceil(w / 2) pairs of two luma samples.
    rgb_to_yuyv(frame, yuyv.data(), as_int((frame.width + 1) / 2 * 4), scratch);
}

void rgb_to_yuyv(const Frame& frame, std::uint8_t* yuyv, int stride, ByteBuffer& scratch) {
    // YUY2 is produced from ARGB, so the frame is first expanded into scratch.
    const std::uint8_t* argb = to_argb(frame, scratch);
    const int w = as_int(frame.width);
    libyuv::ARGBToYUY2(argb, w * 4, yuyv, stride, w, as_int(frame.height));
}

void use_plain_yuv_rows(bool plain) {
    // 1: "initialised, no processor features"; 0: detect again on the next call.
    libyuv::MaskCpuFlags(plain ? 1 : 0);
}

}  // namespace cinlume
