/*
 * These tests check the conversion of raw capture frames (YUYV, NV12, grey, RGB24, BGR24 and
 * MJPEG) into packed three-byte RGB through decode_to_rgb. They also check the integer BT.601
 * helpers that the conversion kernels use, and how choose_capture_mode picks a camera mode. The
 * raw_frame and mjpeg_frame helpers assemble a RawFrame. The decoded helper unwraps the result, so
 * each test can compare plain byte vectors against expectations traced by hand. The rejection
 * cases pin down exact error messages, including the byte counts that are required for strided
 * rows and the cases where stride arithmetic would wrap around 64 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_layer.hpp"
#include "capture/rgb_decode.hpp"
#include "jpeg_test_frames.hpp"

namespace cinlume {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fields go into the aggregate in the order format, width, height, stride, bottom-up flag, bytes.
// The flag defaults to false, so only the bottom-up BGR24 case sets it.
RawFrame raw_frame(PixelFormat format, std::uint32_t w, std::uint32_t h, std::size_t stride,
                   const Bytes& bytes, bool bottom_up = false) {
    return RawFrame{format, w, h, stride, bottom_up, bytes};
}

// Joins the triples in order, so a list written row by row becomes the packed top-down output that
// decode_to_rgb returns.
Bytes flatten(const std::vector<Rgb>& pixels) {
    Bytes out;
    for (const Rgb& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes decoded(const RawFrame& raw) {
    auto rgb = decode_to_rgb(raw);
    // A non-fatal expectation carries the decoder's message. The empty return then makes the
    // caller's size or equality check fail, instead of dereferencing an error.
    EXPECT_TRUE(rgb) << rgb.error().message();
    if (!rgb)
        return {};
    return Bytes(rgb->begin(), rgb->end());
}

// Expected values worked out by hand from R = (298(Y-16) + 409(V-128) + 128) >> 8,
// G = (298(Y-16) - 100(U-128) - 208(V-128) + 128) >> 8, B = (298(Y-16) + 516(U-128) + 128) >> 8.
TEST(RgbDecode, Bt601IntegerFormulaWithClamping) {
    struct Case {
        int y, u, v;
        Rgb rgb;
    };
    // Worked row for {120, 100, 150}: Y-16 is 104 and 298*104 is 30992. For R, 30992 + 409*22 +
    // 128 = 40118, and 40118 >> 8 is 156. For G, 30992 + 2800 - 4576 + 128 = 29344, which gives
    // 114. For B, 30992 - 14448 + 128 = 16672, which gives 65.
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0}},         // video black
        {235, 128, 128, {255, 255, 255}},  // video white: 65390 >> 8 = 255
        {255, 128, 128, {255, 255, 255}},  // 278 clamps high
        {0, 128, 128, {0, 0, 0}},          // -4640 >> 8 = -19 clamps low
        {120, 100, 150, {156, 114, 65}},   // all in range
        {50, 200, 90, {0, 42, 185}},       // R: -5282 >> 8 = -21
        {50, 100, 150, {75, 33, 0}},       // B: -4188 >> 8 = -17
        {200, 30, 220, {255, 178, 17}},    // R: 361
        {180, 240, 20, {18, 235, 255}},    // B: 417
        {16, 16, 16, {0, 135, 0}},         // R and B negative, G in range
        {235, 240, 240, {255, 120, 255}},
    };
    // EXPECT rather than ASSERT, so every failing triple is reported in one run.
    for (const Case& c : cases) {
        EXPECT_EQ(yuv_to_rgb(c.y, c.u, c.v), c.rgb) << c.y << " " << c.u << " " << c.v;
    }
}

// The kernels share each sample's chroma sums between pixels; integer sums are exact, so every
// Y with U and V across their range (ends included) must give the formula's bytes.
TEST(RgbDecode, SharedChromaSumsMatchFormula) {
    // Steps of 5 from 0 land exactly on 255 (51 times 5), so both ends of the U and V range are
    // covered.
    for (int u = 0; u < 256; u += 5) {
        for (int v = 0; v < 256; v += 5) {
            // The terms are computed once per U, V pair and reused for all 256 lumas, as a kernel
            // does for the pixels that share one chroma sample.
            const ChromaTerms t = chroma_terms(u, v);
            for (int y = 0; y < 256; ++y) {
                Rgb split;
                yuv_pixel(y, t, split.data());
                if (split != yuv_to_rgb(y, u, v)) {
                    // FAIL() stops the test at the first mismatch, instead of reporting up to
                    // about 700,000 of them.
                    FAIL() << "differs at Y=" << y << " U=" << u << " V=" << v;
                }
            }
        }
    }
}

// Whole frames through the row kernels against the per-pixel reference: every U, V pair once,
// lumas varying across the frame.
TEST(RgbDecode, KernelsMatchPerPixelReference) {
    // 256 two-pixel groups per row and 256 rows. U follows the row and V follows the group, so
    // each of the 65536 U, V pairs occurs exactly once.
    const std::uint32_t w = 512;
    const std::uint32_t h = 256;
    Bytes yuyv(std::size_t{w} * 2 * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t g = 0; g < w / 2; ++g) {
            // Each group is four bytes, Y0 U Y1 V. The stride is exactly w*2, with no padding.
            std::uint8_t* p = &yuyv[(std::size_t{y} * (w / 2) + g) * 4];
            // The uint8 casts wrap, so the lumas sweep the whole byte range along rows and
            // columns.
            p[0] = static_cast<std::uint8_t>(g + y);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(g * 7 + y * 3);
            p[3] = static_cast<std::uint8_t>(g);
        }
    }
    const Bytes out = decoded(raw_frame(PixelFormat::Yuyv, w, h, std::size_t{w} * 2, yuyv));
    ASSERT_EQ(out.size(), std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The group for pixel x starts at pixel x/2*2, that is byte x/2*4 of the row. For x =
            // 5, the group starts at byte 8 and Y1 sits at offset 2.
            const std::uint8_t* g = &yuyv[(std::size_t{y} * w + x / 2 * 2) * 2];
            const Rgb want = yuv_to_rgb(g[x % 2 == 0 ? 0 : 2], g[1], g[3]);
            const std::size_t i = (std::size_t{y} * w + x) * 3;
            ASSERT_EQ((Rgb{out[i], out[i + 1], out[i + 2]}), want) << x << "," << y;
        }
    }

    // NV12 of odd width: 257 x 257, chroma 129 x 129 pairs.
    const std::uint32_t n = 257;
    // One padding byte per luma row. The 129 U, V pairs of a chroma row fill exactly 258 bytes.
    const std::size_t stride = 258;
    // 257 luma rows are followed by ceil(257/2) = 129 chroma rows, all at the same stride.
    Bytes nv12(stride * n + stride * 129);
    // Deterministic varied bytes. The padding bytes are filled too, so reading them would change
    // the output.
    for (std::size_t i = 0; i < nv12.size(); ++i)
        nv12[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    const Bytes out12 = decoded(raw_frame(PixelFormat::Nv12, n, n, stride, nv12));
    ASSERT_EQ(out12.size(), std::size_t{n} * n * 3);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            // The chroma plane starts after n luma rows. Row y/2 and pair x/2 serve each 2x2
            // block, so for x = 256 the last, unpaired column reads pair 128.
            const std::uint8_t* uv = &nv12[stride * n + y / 2 * stride + x / 2 * 2];
            const Rgb want = yuv_to_rgb(nv12[y * stride + x], uv[0], uv[1]);
            const std::size_t i = (std::size_t{y} * n + x) * 3;
            ASSERT_EQ((Rgb{out12[i], out12[i + 1], out12[i + 2]}), want) << x << "," << y;
        }
    }
}

TEST(RgbDecode, YuyvPairsShareChromaAndRowPaddingIsSkipped) {
    // 4x2, stride 10: two padding bytes after the first row; the last row carries none.
    const Bytes bytes = {120, 100, 50,  150, 200, 30,  180, 220, 0xEE, 0xEE,  //
                         16,  240, 235, 240, 0,   128, 255, 128};
    // The first two pixels share U 100 and V 150 with lumas 120 and 50. They match the formula
    // cases {156,114,65} and {75,33,0}, which shows that both halves of a pair use one chroma
    // sample.
    const Bytes expected = flatten({{156, 114, 65},
                                    {75, 33, 0},
                                    {255, 178, 17},
                                    {255, 154, 0},
                                    {179, 0, 226},
                                    {255, 120, 255},
                                    {0, 0, 0},
                                    {255, 255, 255}});
    // Stride 10 times one row, plus 8 bytes for the last row, is exactly the 18 bytes given.
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Yuyv, 4, 2, 10, bytes)), expected);
}

TEST(RgbDecode, Nv12ChromaSampleServesTwoByTwoBlock) {
    // 3x3 (odd both ways), stride 5: Y rows, then two chroma rows of U V pairs; the second pair of
    // each chroma row serves column 2, the second chroma row serves row 2.
    const Bytes bytes = {16,  235, 120, 0xEE, 0xEE,  //
                         50,  200, 180, 0xEE, 0xEE,  //
                         0,   255, 16,  0xEE, 0xEE,  //
                         100, 150, 200, 90,   0xEE,  //
                         30,  220, 240, 20};
    // Pixel (0,0) uses Y 16 with the first pair (U 100, V 150). R is (0 + 409*22 + 128) >> 8 = 35,
    // and G and B clamp to 0.
    const Bytes expected = flatten({{35, 0, 0},
                                    {255, 248, 198},
                                    {60, 124, 255},
                                    {75, 33, 0},
                                    {249, 207, 158},
                                    {130, 194, 255},
                                    {128, 0, 0},
                                    {255, 242, 81},
                                    {0, 44, 226}});
    // 15 luma bytes, plus one 5-byte chroma row, plus a final 4-byte row: 24 bytes, the exact
    // minimum.
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Nv12, 3, 3, 5, bytes)), expected);
}

TEST(RgbDecode, PackedFormatsReplicateCopyAndSwap) {
    // 2x2 frames with one padding byte per row but the last.
    const Bytes grey = {10, 20, 0xEE, 30, 40};
    // The stride of 3 skips the 0xEE after the first row, and each grey byte is repeated into R, G
    // and B.
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Grey, 2, 2, 3, grey)),
              (Bytes{10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40}));

    const Bytes rgb = {1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Rgb24, 2, 2, 7, rgb)),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The same bytes read as BGR24 swap the first and third byte of each pixel.
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Bgr24, 2, 2, 7, rgb)),
              (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    // A bottom-up bitmap stores the last row first.
    EXPECT_EQ(decoded(raw_frame(PixelFormat::Bgr24, 2, 2, 7, rgb, true)),
              (Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

TEST(RgbDecode, RejectsWhatCannotBeDecodedSafely) {
    struct Case {
        const char* what;
        PixelFormat format;
        std::uint32_t w, h;
        std::size_t stride;
        std::size_t length;  // exact-size heap buffer: a read past it trips the sanitizer
        const char* error;   // nullptr: decodes
    };
    // Required sizes are the stride times the rows before the last, plus one unpadded row. For
    // example, YUYV 4x2 at stride 10 needs 10 + 8 = 18, and grey 2x2 at stride 3 needs 3 + 2 = 5.
    // An NV12 width of 3 needs 2 pairs, 4 bytes per chroma row, so stride 3 is too short. In the
    // overflow cases, 2^63 times two rows already wraps to zero, so an unchecked sum would seem to
    // fit in 64 bytes.
    const Case cases[] = {
        {"mjpeg of other bytes", PixelFormat::Mjpeg, 2, 2, 0, 64,
         "corrupt JPEG frame: Not a JPEG file: starts with 0x80 0x80"},
        {"mjpeg empty", PixelFormat::Mjpeg, 2, 2, 0, 0, "corrupt JPEG frame: Empty input file"},
        {"odd yuyv", PixelFormat::Yuyv, 3, 2, 8, 16, "YUYV frame width must be even, got 3"},
        {"yuyv exact", PixelFormat::Yuyv, 4, 2, 10, 18, nullptr},
        {"yuyv short", PixelFormat::Yuyv, 4, 2, 10, 17,
         "4x2 YUYV frame needs 18 bytes, the buffer holds 17"},
        {"yuyv stride", PixelFormat::Yuyv, 4, 2, 7, 64,
         "YUYV row stride of 7 bytes is shorter than a row of 8 bytes"},
        {"nv12 exact", PixelFormat::Nv12, 3, 3, 5, 24, nullptr},
        {"nv12 short", PixelFormat::Nv12, 3, 3, 5, 23,
         "3x3 NV12 frame needs 24 bytes, the buffer holds 23"},
        {"nv12 odd stride", PixelFormat::Nv12, 3, 3, 3, 64,
         "NV12 row stride of 3 bytes is shorter than a row of 4 bytes"},
        {"grey short", PixelFormat::Grey, 2, 2, 3, 4,
         "2x2 grey frame needs 5 bytes, the buffer holds 4"},
        {"rgb short", PixelFormat::Rgb24, 2, 2, 6, 11,
         "2x2 RGB24 frame needs 12 bytes, the buffer holds 11"},
        {"bgr empty", PixelFormat::Bgr24, 1280, 720, 3840, 0,
         "1280x720 BGR24 frame needs 2764800 bytes, the buffer holds 0"},
        {"zero size", PixelFormat::Yuyv, 0, 720, 0, 0, nullptr},
        // Strides whose products wrap around 64 bits to a small number of bytes.
        {"rgb stride 2^63", PixelFormat::Rgb24, 2, 3, std::size_t{1} << 63, 64,
         "2x3 RGB24 frame with a row stride of 9223372036854775808 bytes needs more bytes than "
         "memory can hold, the buffer holds 64"},
        {"grey stride wraps the sum", PixelFormat::Grey, 16, 2, ~std::size_t{0} - 7, 64,
         "16x2 grey frame with a row stride of 18446744073709551608 bytes needs more bytes than "
         "memory can hold, the buffer holds 64"},
        {"nv12 stride 2^62", PixelFormat::Nv12, 2, 4, std::size_t{1} << 62, 64,
         "2x4 NV12 frame with a row stride of 4611686018427387904 bytes needs more bytes than "
         "memory can hold, the buffer holds 64"},
    };
    for (const Case& c : cases) {
        // All bytes are 0x80, which is why the MJPEG case reports a file that starts with 0x80
        // 0x80.
        const Bytes bytes(c.length, 0x80);
        auto rgb = decode_to_rgb(raw_frame(c.format, c.w, c.h, c.stride, bytes));
        if (c.error == nullptr) {
            ASSERT_TRUE(rgb) << c.what << ": " << rgb.error().message();
            // Successful cases must yield exactly w*h*3 bytes. For the zero-width frame, that is
            // an empty result.
            EXPECT_EQ(rgb->size(), std::size_t{c.w} * c.h * 3) << c.what;
        } else {
            ASSERT_FALSE(rgb) << c.what;
            EXPECT_EQ(rgb.error().message(), c.error) << c.what;
        }
    }
}

using test::encode_test_jpeg;
using test::JpegSampling;
using test::test_picture;

// Stride 0 and top-down. The width and height are what the capture mode declares, and the decoder
// compares them with the JPEG's own header.
RawFrame mjpeg_frame(std::uint32_t w, std::uint32_t h, const Bytes& jpeg) {
    return RawFrame{PixelFormat::Mjpeg, w, h, 0, false, jpeg};
}

// Frames as webcams encode them, at several qualities and subsamplings, and sizes that are not
// whole blocks: the picture comes back in its own size and channel order, close to the source.
TEST(MjpegDecode, FramesComeBackCloseToThePicture) {
    struct Case {
        const char* what;
        std::uint32_t w, h;
        int quality;
        JpegSampling sampling;
        double max_mean_error;  // mean absolute difference per byte
    };
    // The limits are mean absolute errors per output byte. They are looser at lower quality and
    // with heavier chroma subsampling.
    const Case cases[] = {
        {"4:2:0 q90", 100, 60, 90, JpegSampling::S420, 2.5},
        {"4:2:0 q50", 100, 60, 50, JpegSampling::S420, 4.0},
        {"4:2:2 q75", 64, 36, 75, JpegSampling::S422, 3.0},
        {"4:4:4 q95", 48, 32, 95, JpegSampling::S444, 1.5},
        {"grey q80", 100, 60, 80, JpegSampling::Grey, 2.0},
        {"720p 4:2:0 q80", 1280, 720, 80, JpegSampling::S420, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool grey = c.sampling == JpegSampling::Grey;
        const Bytes picture = test_picture(c.w, c.h, grey);
        const Bytes jpeg = encode_test_jpeg(c.w, c.h, picture, c.quality, c.sampling);
        const Bytes rgb = decoded(mjpeg_frame(c.w, c.h, jpeg));
        ASSERT_EQ(rgb.size(), std::size_t{c.w} * c.h * 3);
        double error = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            // Grey pictures come out with R = G = B.
            const int source = picture[grey ? i / 3 : i];
            error += std::abs(static_cast<int>(rgb[i]) - source);
        }
        EXPECT_LE(error / static_cast<double>(rgb.size()), c.max_mean_error);
        // The sample point is the pixel at 3/8 of the height and 3/8 of the width. For 100x60,
        // that is row 22, column 37, byte (22*100 + 37)*3 = 6711. The assertions below need it to
        // be strongly red in colour pictures.
        const std::size_t red = (std::size_t{c.h} * 3 / 8 * c.w + c.w * 3 / 8) * 3;
        if (grey) {
            EXPECT_EQ(rgb[red], rgb[red + 1]);
            EXPECT_EQ(rgb[red], rgb[red + 2]);
        } else {
            EXPECT_GT(rgb[red], 200);  // R
            EXPECT_LT(rgb[red + 1], 50);
            EXPECT_LT(rgb[red + 2], 60);
        }
    }
}

TEST(MjpegDecode, FramesWithoutHuffmanTablesUseTheStandardOnes) {
    const Bytes jpeg =
        encode_test_jpeg(64, 48, test_picture(64, 48, false), 85, JpegSampling::S422);
    // A stream with its Huffman table segments removed must decode byte for byte like the full
    // stream. That only holds if the standard tables are supplied in their place.
    const Bytes bare = test::without_huffman_tables(jpeg);
    ASSERT_LT(bare.size(), jpeg.size());
    EXPECT_EQ(decoded(mjpeg_frame(64, 48, bare)), decoded(mjpeg_frame(64, 48, jpeg)));
}

// What a USB glitch leaves of a frame fails to decode, never comes out as a half-grey picture.
TEST(MjpegDecode, DamagedFramesFail) {
    const Bytes jpeg =
        encode_test_jpeg(96, 64, test_picture(96, 64, false), 80, JpegSampling::S420);
    // Offset where the entropy-coded scan data begins. The damaged variants below are all built
    // relative to it.
    const std::size_t scan = test::scan_data_offset(jpeg);
    Bytes truncated(jpeg.begin(), jpeg.begin() + (scan + jpeg.size()) / 2);
    Bytes marker_in_scan = jpeg;  // a stray marker in the middle of the entropy-coded data
    // 0xFF 0xD3 is a JPEG restart marker, which is not expected at this point in the scan.
    marker_in_scan[(scan + jpeg.size()) / 2] = 0xFF;
    marker_in_scan[(scan + jpeg.size()) / 2 + 1] = 0xD3;
    Bytes headers_only(jpeg.begin(), jpeg.begin() + scan);
    const struct {
        const char* what;
        Bytes bytes;
        std::uint32_t w, h;
        const char* error;
    } cases[] = {
        {"truncated", truncated, 96, 64, "corrupt JPEG frame: Premature end of JPEG file"},
        {"headers only", headers_only, 96, 64, "corrupt JPEG frame: Premature end of JPEG file"},
        {"marker in scan", marker_in_scan, 96, 64,
         "corrupt JPEG frame: Corrupt JPEG data: premature end of data segment"},
        {"another size", jpeg, 1280, 720, "1280x720 MJPEG frame holds a 96x64 image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each damaged stream must fail with the decoder's message, rather than yield a partly
        // filled picture.
        auto rgb = decode_to_rgb(mjpeg_frame(c.w, c.h, c.bytes));
        ASSERT_FALSE(rgb);
        EXPECT_EQ(rgb.error().message(), c.error);
    }
}

TEST(CaptureModeChoice, ExactSizeDecodableFirstThenFastestThenFirstListed) {
    using F = PixelFormat;
    // The default order prefers modes that decode without JPEG. Among those it takes the highest
    // frame rate, and on a tie it keeps the earlier entry.
    const FormatRequest hd{1280, 720};
    struct Case {
        const char* what;
        std::vector<CaptureMode> modes;
        std::optional<std::uint32_t> chosen;  // `native` of the expected mode
    };
    const Case cases[] = {
        {"no mode at the size",
         {{F::Yuyv, 640, 480, 30, 1, 1}, {F::Yuyv, 1920, 1080, 30, 1, 2}},
         std::nullopt},
        {"size must match both ways", {{F::Yuyv, 1280, 960, 30, 1, 1}}, std::nullopt},
        {"highest rate", {{F::Yuyv, 1280, 720, 10, 1, 1}, {F::Nv12, 1280, 720, 30, 1, 2}}, 2},
        {"exact fractions: 60 beats 59.94",
         {{F::Nv12, 1280, 720, 60000, 1001, 1}, {F::Yuyv, 1280, 720, 60, 1, 2}},
         2},
        {"tie keeps the first listed",
         {{F::Nv12, 1280, 720, 30, 1, 1}, {F::Yuyv, 1280, 720, 60, 2, 2}},
         1},
        {"decodable beats faster mjpeg",
         {{F::Mjpeg, 1280, 720, 60, 1, 1}, {F::Yuyv, 1280, 720, 10, 1, 2}},
         2},
        {"mjpeg only when nothing decodable",
         {{F::Mjpeg, 1280, 720, 30, 1, 1},
          {F::Mjpeg, 1280, 720, 60, 1, 2},
          {F::Yuyv, 640, 480, 30, 1, 3}},
         2},
        {"unknown rate ranks last",
         {{F::Yuyv, 1280, 720, 0, 1, 1},
          {F::Yuyv, 1280, 720, 30, 0, 2},
          {F::Yuyv, 1280, 720, 5, 1, 3}},
         3},
    };
    for (const Case& c : cases) {
        const std::optional<CaptureMode> mode = choose_capture_mode(c.modes, hd);
        ASSERT_EQ(mode.has_value(), c.chosen.has_value()) << c.what;
        if (mode) {
            EXPECT_EQ(mode->native, *c.chosen) << c.what;
        }
    }
}

TEST(CaptureModeChoice, FastestFirstTakesMjpegWhenItIsFaster) {
    using F = PixelFormat;
    // FastestFirst ranks by rate regardless of format. On equal rates, an uncompressed mode still
    // wins over MJPEG, and an exact tie keeps the first listed mode.
    const FormatRequest fastest{1280, 720, ModeOrder::FastestFirst};
    struct Case {
        const char* what;
        std::vector<CaptureMode> modes;
        std::optional<std::uint32_t> chosen;
    };
    const Case cases[] = {
        {"typical webcam: yuyv 10 fps, mjpeg 30 fps",
         {{F::Yuyv, 1280, 720, 10, 1, 1}, {F::Mjpeg, 1280, 720, 30, 1, 2}},
         2},
        {"equal rates: uncompressed",
         {{F::Mjpeg, 1280, 720, 30, 1, 1}, {F::Nv12, 1280, 720, 30, 1, 2}},
         2},
        {"faster uncompressed",
         {{F::Mjpeg, 1280, 720, 30, 1, 1}, {F::Yuyv, 1280, 720, 60, 1, 2}},
         2},
        {"tie keeps the first listed",
         {{F::Mjpeg, 1280, 720, 30, 1, 1}, {F::Mjpeg, 1280, 720, 30, 1, 2}},
         1},
        {"size still exact", {{F::Mjpeg, 1920, 1080, 60, 1, 1}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CaptureMode> mode = choose_capture_mode(c.modes, fastest);
        ASSERT_EQ(mode.has_value(), c.chosen.has_value()) << c.what;
        if (mode) {
            EXPECT_EQ(mode->native, *c.chosen) << c.what;
        }
    }
}

}  // namespace
}  // namespace cinlume
