// The Media Foundation layer's media-type and sample handling, driven with synthetic media types
// and memory samples (no capture device is needed, and Wine lists none).
#include <gtest/gtest.h>

#include <mferror.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capture/media_foundation/mf_media.hpp"
#include "capture/media_foundation/mf_runtime.hpp"
#include "capture/rgb_decode.hpp"
#include "jpeg_test_frames.hpp"

namespace cinlume {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MfMedia : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET)));
    }
    static void TearDownTestSuite() {
        MFShutdown();
        CoUninitialize();
    }
};

struct TypeFields {
    TypeFields(const GUID* subtype_, std::uint32_t width_ = 0, std::uint32_t height_ = 0,
               std::uint32_t fps_num_ = 0, std::uint32_t fps_den_ = 1,
               std::optional<std::int32_t> default_stride_ = {})
        : subtype(subtype_),
          width(width_),
          height(height_),
          fps_num(fps_num_),
          fps_den(fps_den_),
          default_stride(default_stride_) {}

    const GUID* subtype;  // nullptr: no subtype attribute
    std::uint32_t width;  // 0: no frame size attribute
    std::uint32_t height;
    std::uint32_t fps_num;  // 0: no frame rate attribute
    std::uint32_t fps_den;
    std::optional<std::int32_t> default_stride;
};

ComPtr<IMFMediaType> media_type(const TypeFields& fields) {
    ComPtr<IMFMediaType> type;
    EXPECT_TRUE(SUCCEEDED(MFCreateMediaType(type.put())));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (fields.subtype != nullptr)
        type->SetGUID(MF_MT_SUBTYPE, *fields.subtype);
    if (fields.width != 0)
        MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, fields.width, fields.height);
    if (fields.fps_num != 0)
        MFSetAttributeRatio(type.get(), MF_MT_FRAME_RATE, fields.fps_num, fields.fps_den);
    if (fields.default_stride)
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(*fields.default_stride));
    return type;
}

// A sample whose bytes are split over memory buffers of the given lengths, as drivers may
// deliver them.
ComPtr<IMFSample> memory_sample(const Bytes& bytes, std::vector<std::size_t> pieces = {}) {
    if (pieces.empty())
        pieces.push_back(bytes.size());
    ComPtr<IMFSample> sample;
    EXPECT_TRUE(SUCCEEDED(MFCreateSample(sample.put())));
    std::size_t offset = 0;
    for (const std::size_t length : pieces) {
        ComPtr<IMFMediaBuffer> buffer;
        EXPECT_TRUE(SUCCEEDED(MFCreateMemoryBuffer(static_cast<DWORD>(length), buffer.put())));
        BYTE* data = nullptr;
        EXPECT_TRUE(SUCCEEDED(buffer->Lock(&data, nullptr, nullptr)));
        std::memcpy(data, bytes.data() + offset, length);
        buffer->Unlock();
        buffer->SetCurrentLength(static_cast<DWORD>(length));
        EXPECT_TRUE(SUCCEEDED(sample->AddBuffer(buffer.get())));
        offset += length;
    }
    return sample;
}

Bytes decoded_sample(IMFSample* sample, const MfStreamFormat& format) {
    auto locked = MfLockedSample::lock(sample, format);
    EXPECT_TRUE(locked) << (locked ? "" : locked.error().message());
    if (!locked)
        return {};
    auto rgb = decode_to_rgb(locked->frame());
    EXPECT_TRUE(rgb) << (rgb ? "" : rgb.error().message());
    return rgb ? Bytes(rgb->begin(), rgb->end()) : Bytes{};
}

// The camera's native types as capture modes, and the one opened for 1280x720: decodable
// formats first (MJPEG only when nothing else exists), then the highest frame rate.
TEST_F(MfMedia, NativeTypesBecomeModesAndTheBestOneIsChosen) {
    const GUID h264 = MFVideoFormat_H264;
    const TypeFields types[] = {
        {&MFVideoFormat_MJPG, 1280, 720, 60, 1},        // 0: compressed, fastest
        {&MFVideoFormat_YUY2, 640, 480, 30, 1},         // 1: wrong size
        {&MFVideoFormat_YUY2, 1280, 720, 10, 1},        // 2
        {&MFVideoFormat_NV12, 1280, 720, 30, 1},        // 3: the choice
        {&MFVideoFormat_RGB24, 1280, 720},              // 4: no frame rate: 0 / 1
        {&h264, 1280, 720, 60, 1},                      // 5: unknown subtype
        {&MFVideoFormat_YUY2},                          // 6: no frame size
        {nullptr, 1280, 720, 30, 1},                    // 7: no subtype
        {&MFVideoFormat_NV12, 1280, 720, 30000, 1001},  // 8: 29.97 fps loses to 30
    };
    std::vector<CaptureMode> modes;
    std::vector<std::uint32_t> listed;
    for (std::uint32_t i = 0; i < std::size(types); ++i) {
        ComPtr<IMFMediaType> type = media_type(types[i]);
        if (const std::optional<CaptureMode> mode = capture_mode_of(type.get(), i)) {
            modes.push_back(*mode);
            listed.push_back(i);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 8}));
    EXPECT_EQ(modes[0].format, PixelFormat::Mjpeg);
    EXPECT_EQ(modes[4].format, PixelFormat::Bgr24);
    EXPECT_EQ(modes[4].fps_num, 0u);
    EXPECT_EQ(modes[4].fps_den, 1u);
    EXPECT_EQ(modes[5].fps_num, 30000u);
    EXPECT_EQ(modes[5].fps_den, 1001u);

    const std::optional<CaptureMode> chosen = choose_capture_mode(modes, {1280, 720});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->native, 3u);
    EXPECT_EQ(chosen->format, PixelFormat::Nv12);

    const std::optional<CaptureMode> only_mjpeg =
        choose_capture_mode(std::vector<CaptureMode>{modes[0], modes[1]}, {1280, 720});
    ASSERT_TRUE(only_mjpeg);
    EXPECT_EQ(only_mjpeg->native, 0u);
    EXPECT_FALSE(choose_capture_mode(modes, {1920, 1080}));
}

TEST_F(MfMedia, DeliveredTypeGivesTheLayoutOfItsBytes) {
    struct Case {
        const char* what;
        TypeFields type;
        PixelFormat format;
        std::size_t stride;
        bool bottom_up;
    };
    const Case cases[] = {
        {"yuy2", {&MFVideoFormat_YUY2, 1280, 720}, PixelFormat::Yuyv, 2560, false},
        {"nv12 odd width", {&MFVideoFormat_NV12, 5, 3}, PixelFormat::Nv12, 6, false},
        {"rgb24 padded bitmap", {&MFVideoFormat_RGB24, 5, 2}, PixelFormat::Bgr24, 16, true},
        {"rgb24 declared top-down",
         {&MFVideoFormat_RGB24, 5, 2, 0, 1, 15},
         PixelFormat::Bgr24,
         15,
         false},
        {"yuy2 declared bottom-up",
         {&MFVideoFormat_YUY2, 4, 2, 0, 1, -12},
         PixelFormat::Yuyv,
         12,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IMFMediaType> type = media_type(c.type);
        const Result<MfStreamFormat> format = stream_format_of(type.get());
        ASSERT_TRUE(format) << format.error().message();
        EXPECT_EQ(format->format, c.format);
        EXPECT_EQ(format->width, c.type.width);
        EXPECT_EQ(format->height, c.type.height);
        EXPECT_EQ(format->stride, c.stride);
        EXPECT_EQ(format->bottom_up, c.bottom_up);
    }

    const GUID h264 = MFVideoFormat_H264;
    const struct {
        TypeFields type;
        const char* error;
    } failures[] = {
        {{nullptr, 1280, 720}, "the current media type has no subtype"},
        {{&h264, 1280, 720}, "the device switched to a pixel format that cannot be decoded"},
        {{&MFVideoFormat_NV12}, "the current media type has no frame size"},
    };
    for (const auto& f : failures) {
        ComPtr<IMFMediaType> type = media_type(f.type);
        const Result<MfStreamFormat> format = stream_format_of(type.get());
        ASSERT_FALSE(format);
        EXPECT_EQ(format.error().message(), f.error);
    }
}

// Samples as a camera delivers them, locked and decoded to RGB: the bytes are the same as the
// shared decoder's own tests use, so the expected pixels are the ones worked out there.
TEST_F(MfMedia, SamplesDecodeToRgb) {
    // YUY2 4x2, stride 10 (two padding bytes after the first row), in two buffers.
    const Bytes yuy2 = {120, 100, 50,  150, 200, 30,  180, 220, 0xEE, 0xEE,  //
                        16,  240, 235, 240, 0,   128, 255, 128};
    ComPtr<IMFSample> sample = memory_sample(yuy2, {7, 11});
    EXPECT_EQ(decoded_sample(sample.get(), {PixelFormat::Yuyv, 4, 2, 10, false}),
              (Bytes{156, 114, 65,  75,  33,  0,   255, 178, 17, 255, 154, 0,  //
                     179, 0,   226, 255, 120, 255, 0,   0,   0,  255, 255, 255}));

    // NV12 3x3, stride 5: luma rows, then the interleaved chroma rows.
    const Bytes nv12 = {16,  235, 120, 0xEE, 0xEE,  //
                        50,  200, 180, 0xEE, 0xEE,  //
                        0,   255, 16,  0xEE, 0xEE,  //
                        100, 150, 200, 90,   0xEE,  //
                        30,  220, 240, 20};
    sample = memory_sample(nv12, {15, 9});
    EXPECT_EQ(decoded_sample(sample.get(), {PixelFormat::Nv12, 3, 3, 5, false}),
              (Bytes{35,  0,   0,   255, 248, 198, 60, 124, 255, 75, 33, 0,  249, 207,
                     158, 130, 194, 255, 128, 0,   0,  255, 242, 81, 0,  44, 226}));

    // RGB24 as a Windows bitmap: B G R bytes, rows bottom first, padded to 4 bytes.
    const Bytes bitmap = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
    sample = memory_sample(bitmap);
    ComPtr<IMFMediaType> type = media_type({&MFVideoFormat_RGB24, 2, 2});
    const Result<MfStreamFormat> format = stream_format_of(type.get());
    ASSERT_TRUE(format);
    EXPECT_EQ(decoded_sample(sample.get(), *format),
              (Bytes{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
}

// A sample shorter than its type promises is a decode error, never a read past the buffer.
TEST_F(MfMedia, ShortSampleFailsToDecode) {
    ComPtr<IMFSample> sample = memory_sample(Bytes(2559 * 720, 0x80));
    auto locked = MfLockedSample::lock(sample.get(), {PixelFormat::Yuyv, 1280, 720, 2560, false});
    ASSERT_TRUE(locked) << locked.error().message();
    EXPECT_EQ(locked->frame().bytes.size(), 2559u * 720u);
    const Result<ByteBuffer> rgb = decode_to_rgb(locked->frame());
    ASSERT_FALSE(rgb);
    EXPECT_EQ(rgb.error().message(),
              "1280x720 YUYV frame needs 1843200 bytes, the buffer holds 1842480");
}

// MJPEG samples as a webcam delivers them, encoded by libjpeg-turbo at several qualities and
// subsamplings: locked and decoded to the picture; damaged ones fail to decode.
TEST_F(MfMedia, MjpegSamplesDecode) {
    using test::JpegSampling;
    const struct {
        int quality;
        JpegSampling sampling;
    } cases[] = {{90, JpegSampling::S420}, {60, JpegSampling::S422}, {75, JpegSampling::Grey}};
    const MfStreamFormat format{PixelFormat::Mjpeg, 160, 96, 0, false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const bool grey = c.sampling == JpegSampling::Grey;
        const Bytes picture = test::test_picture(160, 96, grey);
        const Bytes jpeg = test::encode_test_jpeg(160, 96, picture, c.quality, c.sampling);
        ComPtr<IMFSample> sample =
            memory_sample(jpeg, {jpeg.size() / 3, jpeg.size() - jpeg.size() / 3});
        const Bytes rgb = decoded_sample(sample.get(), format);
        ASSERT_EQ(rgb.size(), 160u * 96u * 3u);
        const std::size_t red = (std::size_t{40} * 160 + 60) * 3;  // inside the red block
        if (grey) {
            EXPECT_EQ(rgb[red], rgb[red + 1]);
        } else {
            EXPECT_GT(rgb[red], 200);
            EXPECT_LT(rgb[red + 1], 50);
        }
    }
    const Bytes jpeg =
        test::encode_test_jpeg(160, 96, test::test_picture(160, 96, false), 80, JpegSampling::S420);
    ComPtr<IMFSample> truncated =
        memory_sample(Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    auto locked = MfLockedSample::lock(truncated.get(), format);
    ASSERT_TRUE(locked) << locked.error().message();
    const Result<ByteBuffer> rgb = decode_to_rgb(locked->frame());
    ASSERT_FALSE(rgb);
    EXPECT_EQ(rgb.error().message(), "corrupt JPEG frame: Premature end of JPEG file");
}

// A single 2D buffer is read in place: its pitch is the stride, a negative pitch means bottom-up
// rows, and the sample stays alive while locked although the caller let go of it.
TEST_F(MfMedia, TwoDimensionalBufferIsReadInPlace) {
    for (const BOOL bottom_up : {FALSE, TRUE}) {
        SCOPED_TRACE(bottom_up);
        ComPtr<IMFMediaBuffer> buffer;
        // Wine's Media Foundation makes no 2D buffer of this format; Windows does.
        if (FAILED(MFCreate2DMediaBuffer(4, 2, MFVideoFormat_YUY2.Data1, bottom_up, buffer.put())))
            GTEST_SKIP() << "this Media Foundation cannot create a YUY2 2D buffer";
        ComPtr<IMF2DBuffer> two_d;
        ASSERT_TRUE(SUCCEEDED(
            buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(two_d.put()))));
        BYTE* scanline0 = nullptr;
        LONG pitch = 0;
        ASSERT_TRUE(SUCCEEDED(two_d->Lock2D(&scanline0, &pitch)));
        const Bytes rows[2] = {{120, 100, 50, 150, 200, 30, 180, 220},
                               {16, 240, 235, 240, 0, 128, 255, 128}};
        for (int y = 0; y < 2; ++y)
            std::memcpy(scanline0 + y * pitch, rows[y].data(), rows[y].size());
        two_d->Unlock2D();
        ComPtr<IMFSample> sample;
        ASSERT_TRUE(SUCCEEDED(MFCreateSample(sample.put())));
        ASSERT_TRUE(SUCCEEDED(sample->AddBuffer(buffer.get())));
        buffer.reset();
        two_d.reset();

        auto locked = MfLockedSample::lock(sample.get(), {PixelFormat::Yuyv, 4, 2, 8, false});
        sample.reset();
        ASSERT_TRUE(locked) << locked.error().message();
        EXPECT_EQ(locked->frame().bottom_up, bottom_up == TRUE);
        EXPECT_GE(locked->frame().stride, 8u);
        auto rgb = decode_to_rgb(locked->frame());
        ASSERT_TRUE(rgb) << rgb.error().message();
        EXPECT_EQ(Bytes(rgb->begin(), rgb->end()),
                  (Bytes{156, 114, 65,  75,  33,  0,   255, 178, 17, 255, 154, 0,  //
                         179, 0,   226, 255, 120, 255, 0,   0,   0,  255, 255, 255}));
    }
}

// The codes a camera that cannot start gives read as words, with the code.
TEST_F(MfMedia, ErrorCodesReadAsWords) {
    for (const HRESULT hr : {MF_E_HW_MFT_FAILED_START_STREAMING, E_ACCESSDENIED,
                             MF_E_VIDEO_RECORDING_DEVICE_PREEMPTED}) {
        const std::string text = windows_error_text(hr);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("unknown error"), std::string::npos);
        EXPECT_NE(text.find(fmt::format("(0x{:08X})", static_cast<std::uint32_t>(hr))),
                  std::string::npos);
    }
    EXPECT_NE(windows_error_text(E_ACCESSDENIED).find("privacy settings"), std::string::npos);
}

TEST_F(MfMedia, RuntimeLoadsTheEntryPoints) {
    auto mf = media_foundation();
    ASSERT_TRUE(mf) << mf.error().message();
    EXPECT_NE((*mf)->create_source_reader, nullptr);
    EXPECT_EQ(media_foundation().value(), *mf);  // loaded once
}

}  // namespace
}  // namespace cinlume
