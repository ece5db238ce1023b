// The layouts at the element's edges: each one gives the chain the pixels the footage reader
// would, and takes the canvas as the stream writers do, whatever the buffer's row padding.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gstreamer/buffer_formats.hpp"
#include "scenes.hpp"
#include "yuv/yuv_picture.hpp"

namespace cinlume {
namespace {

// An odd size: the chroma planes round up, and a YUY2 row ends in a half-used pair.
constexpr std::uint32_t W = 37;
constexpr std::uint32_t H = 21;
// Rounding up keeps the last chroma sample: W = 37 gives CW = 19 and H = 21 gives CH = 11, so the
// last chroma column and row each cover a single luma column or row.
constexpr std::uint32_t CW = (W + 1) / 2;
constexpr std::uint32_t CH = (H + 1) / 2;
// Padding added to every row of a "buffer" plane, as GStreamer's allocators do.
constexpr int PAD = 11;

// Planes with padded rows, filled with a marker so that a write past a row's end shows.
struct PaddedPlanes {
    // Up to three planes. A plane that was not listed keeps no bytes and stride 0, and out() and
    // in() pass it as nullptr.
    std::vector<std::uint8_t> bytes[3];
    int stride[3] = {};

    // Each pair is (bytes per row, rows) for the next plane in order. The stride adds PAD, so a
    // 37-byte luma row gets a stride of 48 and bytes 37..47 of each row keep the 0xEE marker.
    PaddedPlanes(std::initializer_list<std::pair<int, int>> row_bytes_and_rows) {
        int i = 0;
        for (const auto& [row_bytes, rows] : row_bytes_and_rows) {
            stride[i] = row_bytes + PAD;
            bytes[i].assign(static_cast<std::size_t>(stride[i]) * rows, 0xEE);
            ++i;
        }
    }
    // Writable views for frame_to_planes; in() below gives the same pointers and strides read-only
    // for frame_from_planes.
    PlanesOut out() {
        PlanesOut p;
        for (int i = 0; i < 3; ++i) {
            p.data[i] = bytes[i].empty() ? nullptr : bytes[i].data();
            p.stride[i] = stride[i];
        }
        return p;
    }
    PlanesIn in() const {
        PlanesIn p;
        for (int i = 0; i < 3; ++i) {
            p.data[i] = bytes[i].empty() ? nullptr : bytes[i].data();
            p.stride[i] = stride[i];
        }
        return p;
    }
    // Row `y` of plane `i`, `row_bytes` long, and the padding after it.
    std::vector<std::uint8_t> row(int i, int y, int row_bytes) const {
        const auto* at = bytes[i].data() + static_cast<std::size_t>(stride[i]) * y;
        return {at, at + row_bytes};
    }
    // True when every byte from row_bytes up to the stride, in each of the first `rows` rows,
    // still holds 0xEE, so a writer that ignores the stride or spills past a row fails here.
    bool padding_untouched(int i, int rows, int row_bytes) const {
        for (int y = 0; y < rows; ++y) {
            for (int x = row_bytes; x < stride[i]; ++x) {
                if (bytes[i][static_cast<std::size_t>(stride[i]) * y + x] != 0xEE)
                    return false;
            }
        }
        return true;
    }
};

// Decodes planes into a fresh W x H frame in the given range, with a new scratch buffer each call
// so no state carries between conversions.
Frame read_back(BufferFormat format, const PlanesIn& planes, YuvRange range = YuvRange::Limited) {
    Frame frame = Frame::new_frame(W, H);
    ByteBuffer scratch;
    frame_from_planes(format, planes, range, frame, scratch);
    return frame;
}

TEST(BufferFormats, PlanarOutputIsTheStreamWritersPlanesRowByRow) {
    const Frame canvas = test::random_frame(W, H, 7);
    struct Case {
        BufferFormat format;
        ChromaLayout layout;
        std::uint32_t chroma_w;
        std::uint32_t chroma_h;
    };
    for (const Case& c : {Case{BufferFormat::I420, ChromaLayout::C420, CW, CH},
                          Case{BufferFormat::Y444, ChromaLayout::C444, W, H}}) {
        ByteBuffer scratch;
        // The unpadded reference: all planes back to back, sized by plane_sizes for the layout and
        // filled by the stream writers' converter.
        ByteBuffer tight = ByteBuffer::for_overwrite(plane_sizes(W, H, c.layout).total_bytes());
        rgb_to_yuv(canvas, c.layout, tight, scratch);

        PaddedPlanes padded{{int(W), int(H)},
                            {int(c.chroma_w), int(c.chroma_h)},
                            {int(c.chroma_w), int(c.chroma_h)}};
        frame_to_planes(canvas, c.format, padded.out(), scratch);
        // Walks the tight buffer plane by plane; it advances by row_bytes * rows after each plane,
        // since tight rows have no padding.
        const std::uint8_t* plane = tight.data();
        for (int i = 0; i < 3; ++i) {
            const int row_bytes = int(i == 0 ? W : c.chroma_w);
            const int rows = int(i == 0 ? H : c.chroma_h);
            for (int y = 0; y < rows; ++y) {
                const std::vector<std::uint8_t> want(plane + y * row_bytes,
                                                     plane + (y + 1) * row_bytes);
                ASSERT_EQ(padded.row(i, y, row_bytes), want) << "plane " << i << " row " << y;
            }
            EXPECT_TRUE(padded.padding_untouched(i, rows, row_bytes)) << "plane " << i;
            plane += static_cast<std::size_t>(row_bytes) * rows;
        }
        // Read back through the padded rows: what the footage reader makes of the tight planes.
        Frame from_tight = Frame::new_frame(W, H);
        // Decoding the tight planes directly must give the same frame as decoding the padded copy,
        // so the padding must not change what is read.
        yuv_to_rgb(tight, c.layout, YuvRange::Limited, from_tight);
        EXPECT_EQ(read_back(c.format, padded.in()).data, from_tight.data);
    }
}

TEST(BufferFormats, Nv12CarriesTheI420Pixels) {
    const Frame canvas = test::random_frame(W, H, 11);
    ByteBuffer scratch;
    PaddedPlanes i420{{int(W), int(H)}, {int(CW), int(CH)}, {int(CW), int(CH)}};
    frame_to_planes(canvas, BufferFormat::I420, i420.out(), scratch);
    // NV12 has two planes: luma, and one chroma plane holding Cb and Cr interleaved, 2 * CW = 38
    // bytes per row.
    PaddedPlanes nv12{{int(W), int(H)}, {int(2 * CW), int(CH)}};
    frame_to_planes(canvas, BufferFormat::Nv12, nv12.out(), scratch);

    for (int y = 0; y < int(H); ++y)
        ASSERT_EQ(nv12.row(0, y, W), i420.row(0, y, W)) << "luma row " << y;
    // The expected NV12 chroma row is built from the I420 Cb and Cr rows, taking Cb then Cr for
    // each chroma column.
    for (int y = 0; y < int(CH); ++y) {
        const std::vector<std::uint8_t> cb = i420.row(1, y, CW);
        const std::vector<std::uint8_t> cr = i420.row(2, y, CW);
        std::vector<std::uint8_t> interleaved;
        for (std::uint32_t x = 0; x < CW; ++x) {
            interleaved.push_back(cb[x]);
            interleaved.push_back(cr[x]);
        }
        ASSERT_EQ(nv12.row(1, y, 2 * CW), interleaved) << "chroma row " << y;
    }
    EXPECT_TRUE(nv12.padding_untouched(1, CH, 2 * CW));
    // Checked in both ranges, so the NV12 reader must apply the range exactly as the I420 reader
    // does.
    for (const YuvRange range : {YuvRange::Limited, YuvRange::Full}) {
        EXPECT_EQ(read_back(BufferFormat::Nv12, nv12.in(), range).data,
                  read_back(BufferFormat::I420, i420.in(), range).data);
    }
}

TEST(BufferFormats, Yuy2IsTheLoopbackWritersBytesAndReadsAs422) {
    const Frame canvas = test::random_frame(W, H, 13);
    ByteBuffer scratch;
    // YUY2 packs each pixel pair into 4 bytes (Y0 Cb Y1 Cr): 19 pairs give 76 bytes per row, the
    // last pair covering only pixel 36.
    const int row_bytes = int(CW * 4);
    ByteBuffer tight = ByteBuffer::for_overwrite(std::size_t{CW} * 4 * H);
    rgb_to_yuyv(canvas, tight, scratch);
    PaddedPlanes yuy2{{row_bytes, int(H)}};
    frame_to_planes(canvas, BufferFormat::Yuy2, yuy2.out(), scratch);
    for (int y = 0; y < int(H); ++y) {
        const std::vector<std::uint8_t> want(tight.data() + y * row_bytes,
                                             tight.data() + (y + 1) * row_bytes);
        ASSERT_EQ(yuy2.row(0, y, row_bytes), want) << "row " << y;
    }
    EXPECT_TRUE(yuy2.padding_untouched(0, H, row_bytes));

    // Read as the 4:2:2 planes it holds.
    PaddedPlanes i422{{int(W), int(H)}, {int(CW), int(H)}, {int(CW), int(H)}};
    // Unpacks each YUY2 row into 4:2:2 planes whose chroma keeps every row, so the packed reader
    // can be compared with the planar Y42B reader.
    for (std::uint32_t y = 0; y < H; ++y) {
        const std::vector<std::uint8_t> packed = yuy2.row(0, int(y), row_bytes);
        for (std::uint32_t pair = 0; pair < CW; ++pair) {
            auto at = [&](int i, std::uint32_t x) -> std::uint8_t& {
                return i422.bytes[i][std::size_t{y} * i422.stride[i] + x];
            };
            at(0, 2 * pair) = packed[4 * pair];
            // For W = 37 the last pair has no second pixel; its second Y byte is skipped so that
            // nothing is written into luma column 37, which is padding.
            if (2 * pair + 1 < W)
                at(0, 2 * pair + 1) = packed[4 * pair + 2];
            at(1, pair) = packed[4 * pair + 1];
            at(2, pair) = packed[4 * pair + 3];
        }
    }
    EXPECT_EQ(read_back(BufferFormat::Yuy2, yuy2.in()).data,
              read_back(BufferFormat::Y42B, i422.in()).data);
}

TEST(BufferFormats, RgbRowsAreCopiedAcrossPadding) {
    const Frame canvas = test::random_frame(W, H, 17);
    ByteBuffer scratch;
    // Packed RGB is 3 bytes per pixel: 111 bytes per row plus 11 of padding.
    PaddedPlanes rgb{{int(W * 3), int(H)}};
    frame_to_planes(canvas, BufferFormat::Rgb, rgb.out(), scratch);
    EXPECT_TRUE(rgb.padding_untouched(0, H, W * 3));
    // RGB needs no colour conversion, so reading back must return the canvas byte for byte.
    EXPECT_EQ(read_back(BufferFormat::Rgb, rgb.in()).data, canvas.data);
}

}  // namespace
}  // namespace cinlume
