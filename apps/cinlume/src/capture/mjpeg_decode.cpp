// MJPEG frames through libjpeg(-turbo)'s decompressor. Fatal errors jump back to the setjmp in
// run_decompress (see image/jpeg_errors.hpp), so that function holds plain C state only.
#include <csetjmp>
#include <cstring>

#include "image/jpeg_errors.hpp"
// After jpeglib.h, which the header above brings in.
#include <jerror.h>

#include <fmt/format.h>

#include "capture/rgb_decode.hpp"

namespace cinlume {

namespace {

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
        jpeg_errors_exit(cinfo);  // stop at the first damage: the rest is not worth decoding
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
    job.cinfo.err = use_jpeg_errors(job.errors);
    job.errors.base.emit_message = mjpeg_emit_message;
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
