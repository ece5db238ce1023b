// MJPEG frames through libjpeg(-turbo)'s decompressor. libjpeg reports fatal errors through
// error_exit, which must not return: it jumps back here with longjmp, so the function that calls
// setjmp holds nothing with a destructor and touches no C++ object after the jump.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <fmt/format.h>

#include "capture/rgb_decode.hpp"

namespace cinlume {

namespace {

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void mjpeg_error_exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->base.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings that mean the entropy-coded data is damaged (a USB transfer that lost or garbled
// bytes, a frame cut short): the decompressor would go on and fill the rest with grey, but the
// picture is wrong, so the frame fails. Other warnings (an unknown JFIF revision, extra bytes
// between segments) leave the pixels intact.
bool damaged_data(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            return true;
        default:
            return false;
    }
}

extern "C" void mjpeg_emit_message(j_common_ptr cinfo, int level) {
    if (level < 0 && damaged_data(cinfo->err->msg_code))
        mjpeg_error_exit(cinfo);  // stop at the first damage: the rest is not worth decoding
}

enum class JpegOutcome { Decoded, Failed, WrongSize };

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    std::uint32_t image_width = 0;  // from the header, once read
    std::uint32_t image_height = 0;
};

// Decodes `jpeg` into `rgb` (width * height * 3 bytes) when its header gives exactly that size.
// Plain C state only: see the note at the top.
JpegOutcome run_decompress(JpegJob& job, const std::uint8_t* jpeg, std::size_t length,
                           std::uint32_t width, std::uint32_t height, std::uint8_t* rgb) {
    job.cinfo.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = mjpeg_error_exit;
    job.errors.base.emit_message = mjpeg_emit_message;
    job.errors.message[0] = '\0';
    if (setjmp(job.errors.jump) != 0) {
        jpeg_destroy_decompress(&job.cinfo);
        return JpegOutcome::Failed;
    }
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, jpeg, static_cast<unsigned long>(length));
    jpeg_read_header(&job.cinfo, TRUE);
    job.image_width = job.cinfo.image_width;
    job.image_height = job.cinfo.image_height;
    if (job.image_width != width || job.image_height != height) {
        jpeg_destroy_decompress(&job.cinfo);
        return JpegOutcome::WrongSize;
    }
    // Grey and YCbCr images both come out as R G B; the colour conversion and upsampling run in
    // libjpeg-turbo's SIMD paths. Frames without Huffman tables (usual for webcams) get the
    // standard tables from the library.
    job.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&job.cinfo);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        JSAMPROW row = rgb + job.cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job.cinfo);
    jpeg_destroy_decompress(&job.cinfo);
    return JpegOutcome::Decoded;
}

}  // namespace

Result<void> decode_mjpeg_into(const RawFrame& raw, std::span<std::uint8_t> rgb) {
    if (rgb.size() != static_cast<std::size_t>(raw.width) * raw.height * 3) {
        return fail(fmt::format("RGB buffer of {} bytes does not fit a {}x{} frame", rgb.size(),
                                raw.width, raw.height));
    }
    JpegJob job{};
    switch (run_decompress(job, raw.bytes.data(), raw.bytes.size(), raw.width, raw.height,
                           rgb.data())) {
        case JpegOutcome::Decoded:
            return {};
        case JpegOutcome::WrongSize:
            return fail(fmt::format("{}x{} MJPEG frame holds a {}x{} image", raw.width, raw.height,
                                    job.image_width, job.image_height));
        case JpegOutcome::Failed:
            break;
    }
    return fail(fmt::format("corrupt JPEG frame: {}", job.errors.message));
}

}  // namespace cinlume
