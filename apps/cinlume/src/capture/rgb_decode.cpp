#include "capture/rgb_decode.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

namespace cinlume {

namespace {

std::string_view format_name(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuyv:
            return "YUYV";
        case PixelFormat::Nv12:
            return "NV12";
        case PixelFormat::Grey:
            return "grey";
        case PixelFormat::Rgb24:
            return "RGB24";
        case PixelFormat::Bgr24:
            return "BGR24";
        case PixelFormat::Mjpeg:
            return "MJPEG";
    }
    return "unknown";
}

// Bytes per pixel of the packed formats.
std::uint32_t packed_bytes(PixelFormat format) {
    switch (format) {
        case PixelFormat::Yuyv:
            return 2;
        case PixelFormat::Grey:
            return 1;
        default:
            return 3;
    }
}

// Source row shown as output row y.
inline std::uint32_t source_row(const RawFrame& raw, std::uint32_t y) {
    return raw.bottom_up ? raw.height - 1 - y : y;
}

inline const std::uint8_t* row_start(const RawFrame& raw, std::uint64_t row) {
    return raw.bytes.data() + row * raw.stride;
}

}  // namespace

void decode_yuyv_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                      std::uint32_t y_end) {
    const std::uint32_t w = raw.width;
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const std::uint8_t* src = row_start(raw, source_row(raw, y));
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * w * 3;
        // Each 4-byte group Y0 U Y1 V covers two pixels that share U and V.
        for (std::uint32_t x = 0; x < w; x += 2) {
            const std::uint8_t* g = src + static_cast<std::size_t>(x) * 2;
            const ChromaTerms t = chroma_terms(g[1], g[3]);
            yuv_pixel(g[0], t, out + static_cast<std::size_t>(x) * 3);
            yuv_pixel(g[2], t, out + static_cast<std::size_t>(x) * 3 + 3);
        }
    }
}

void decode_nv12_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                      std::uint32_t y_end) {
    const std::uint32_t w = raw.width;
    const std::uint64_t chroma_plane = static_cast<std::uint64_t>(raw.stride) * raw.height;
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const std::uint32_t sy = source_row(raw, y);
        const std::uint8_t* luma = row_start(raw, sy);
        // One U V pair serves a 2x2 block of pixels: two in this row, two in the next.
        const std::uint8_t* chroma =
            raw.bytes.data() + chroma_plane + static_cast<std::uint64_t>(sy / 2) * raw.stride;
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * w * 3;
        std::uint32_t x = 0;
        for (; x + 1 < w; x += 2) {
            const ChromaTerms t = chroma_terms(chroma[x], chroma[x + 1]);
            yuv_pixel(luma[x], t, out + static_cast<std::size_t>(x) * 3);
            yuv_pixel(luma[x + 1], t, out + static_cast<std::size_t>(x) * 3 + 3);
        }
        if (x < w) {  // odd width: the last pixel has a pair of its own
            yuv_pixel(luma[x], chroma_terms(chroma[x], chroma[x + 1]),
                      out + static_cast<std::size_t>(x) * 3);
        }
    }
}

void decode_packed_rows(const RawFrame& raw, std::uint8_t* rgb, std::uint32_t y_begin,
                        std::uint32_t y_end) {
    const std::uint32_t w = raw.width;
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const std::uint8_t* src = row_start(raw, source_row(raw, y));
        std::uint8_t* out = rgb + static_cast<std::size_t>(y) * w * 3;
        switch (raw.format) {
            case PixelFormat::Grey:
                for (std::uint32_t x = 0; x < w; ++x) {
                    out[x * 3 + 0] = src[x];
                    out[x * 3 + 1] = src[x];
                    out[x * 3 + 2] = src[x];
                }
                break;
            case PixelFormat::Rgb24:
                std::memcpy(out, src, static_cast<std::size_t>(w) * 3);
                break;
            case PixelFormat::Bgr24:
                for (std::uint32_t x = 0; x < w; ++x) {
                    out[x * 3 + 0] = src[x * 3 + 2];
                    out[x * 3 + 1] = src[x * 3 + 1];
                    out[x * 3 + 2] = src[x * 3 + 0];
                }
                break;
            default:
                break;
        }
    }
}

Result<ByteBuffer> decode_to_rgb(const RawFrame& raw) {
    const std::string_view name = format_name(raw.format);
    if (raw.format == PixelFormat::Mjpeg) {
        // Every byte is written by a successful decode; a failed one is thrown away.
        ByteBuffer rgb =
            ByteBuffer::for_overwrite(static_cast<std::size_t>(raw.width) * raw.height * 3);
        if (auto decoded = decode_mjpeg_into(raw, rgb); !decoded)
            return std::unexpected(std::move(decoded.error()));
        return rgb;
    }
    const std::uint32_t w = raw.width;
    const std::uint32_t h = raw.height;
    if (raw.format == PixelFormat::Yuyv && w % 2 != 0) {
        return fail(fmt::format("YUYV frame width must be even, got {}", w));
    }
    if (w == 0 || h == 0)
        return ByteBuffer(0);

    // Bytes of one row actually read, and the bytes the whole frame needs (the last row need not
    // carry its padding). The stride is the caller's size_t, so every product and sum is checked:
    // a size past 64 bits can never be held by the buffer.
    const std::uint64_t stride = raw.stride;
    std::uint64_t row_bytes = 0;
    std::uint64_t needed = 0;
    bool overflow = false;
    if (raw.format == PixelFormat::Nv12) {
        const std::uint64_t chroma_w = (static_cast<std::uint64_t>(w) + 1) / 2 * 2;
        const std::uint64_t chroma_h = (static_cast<std::uint64_t>(h) + 1) / 2;
        row_bytes = chroma_w;  // at least w; the chroma row is w rounded up to even
        // stride * (h + chroma_h - 1) + chroma_w
        overflow = __builtin_mul_overflow(stride, h + chroma_h - 1, &needed) ||
                   __builtin_add_overflow(needed, chroma_w, &needed);
    } else {
        row_bytes = static_cast<std::uint64_t>(w) * packed_bytes(raw.format);
        overflow = __builtin_mul_overflow(stride, h - 1, &needed) ||
                   __builtin_add_overflow(needed, row_bytes, &needed);
    }
    if (raw.stride < row_bytes) {
        return fail(fmt::format("{} row stride of {} bytes is shorter than a row of {} bytes", name,
                                raw.stride, row_bytes));
    }
    if (overflow) {
        return fail(
            fmt::format("{}x{} {} frame with a row stride of {} bytes needs more bytes than "
                        "memory can hold, the buffer holds {}",
                        w, h, name, raw.stride, raw.bytes.size()));
    }
    if (raw.bytes.size() < needed) {
        return fail(fmt::format("{}x{} {} frame needs {} bytes, the buffer holds {}", w, h, name,
                                needed, raw.bytes.size()));
    }

    // Fits: the source holds at least one byte per pixel, so three per pixel stay within 64 bits.
    ByteBuffer rgb(static_cast<std::size_t>(w) * h * 3);
    switch (raw.format) {
        case PixelFormat::Yuyv:
            decode_yuyv_rows(raw, rgb.data(), 0, h);
            break;
        case PixelFormat::Nv12:
            decode_nv12_rows(raw, rgb.data(), 0, h);
            break;
        default:
            decode_packed_rows(raw, rgb.data(), 0, h);
            break;
    }
    return rgb;
}

}  // namespace cinlume
