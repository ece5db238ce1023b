#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/physical_camera.hpp"
#include "capture/rgb_decode.hpp"
#include "main/writers.hpp"
#include "scenes.hpp"

namespace {

using cinlume::PixelFormat;

// A 1280x720 raw frame of varied bytes, as a camera would hand it over.
std::vector<std::uint8_t> raw_bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

void decode(benchmark::State& state, PixelFormat format, std::size_t stride, std::size_t size) {
    const std::vector<std::uint8_t> bytes = raw_bytes(size);
    const cinlume::RawFrame raw{format, 1280, 720, stride, false, bytes};
    for (auto _ : state) {
        auto rgb = cinlume::decode_to_rgb(raw);
        benchmark::DoNotOptimize(rgb->data());
    }
}

void BM_DecodeYuyv720p(benchmark::State& state) {
    decode(state, PixelFormat::Yuyv, 2560, 2560 * 720);
}
BENCHMARK(BM_DecodeYuyv720p)->Unit(benchmark::kMillisecond);

void BM_DecodeNv12_720p(benchmark::State& state) {
    decode(state, PixelFormat::Nv12, 1280, 1280 * 720 * 3 / 2);
}
BENCHMARK(BM_DecodeNv12_720p)->Unit(benchmark::kMillisecond);

// The whole per-frame path of a physical camera after the device read: decode, then the copy
// into the Frame.
void BM_DecodeYuyvIntoFrame720p(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = raw_bytes(2560 * 720);
    const cinlume::RawFrame raw{PixelFormat::Yuyv, 1280, 720, 2560, false, bytes};
    for (auto _ : state) {
        auto rgb = cinlume::decode_to_rgb(raw);
        auto frame = cinlume::Frame::from_rgb(1280, 720, *rgb, 0);
        benchmark::DoNotOptimize(frame->data.data());
    }
}
BENCHMARK(BM_DecodeYuyvIntoFrame720p)->Unit(benchmark::kMillisecond);

// One MJPEG frame as a webcam sends it at 1280x720 (the presenter scene, libjpeg-turbo at
// quality 90, 4:2:0), decoded to RGB; and the whole per-frame path with the copy into the Frame.
// With argument 1 the scene carries sensor-like noise (+-4 per byte), which a real camera's
// frames have and which makes the entropy-coded data several times larger.
std::vector<std::uint8_t> presenter_jpeg(bool noisy = false) {
    cinlume::Frame frame = cinlume::test::presenter_frame(0.0f);
    if (noisy) {
        const std::vector<std::uint8_t> noise = raw_bytes(frame.data.size());
        for (std::size_t i = 0; i < frame.data.size(); ++i) {
            const int v = frame.data[i] + (noise[i] % 9) - 4;
            frame.data[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    return cinlume::encode_jpeg(frame.width, frame.height, frame.data).value();
}

void BM_DecodeMjpeg720p(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = presenter_jpeg(state.range(0) != 0);
    const cinlume::RawFrame raw{PixelFormat::Mjpeg, 1280, 720, 0, false, jpeg};
    for (auto _ : state) {
        auto rgb = cinlume::decode_to_rgb(raw);
        benchmark::DoNotOptimize(rgb->data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_DecodeMjpeg720p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DecodeMjpegIntoFrame720p(benchmark::State& state) {
    const std::vector<std::uint8_t> jpeg = presenter_jpeg();
    const cinlume::RawFrame raw{PixelFormat::Mjpeg, 1280, 720, 0, false, jpeg};
    for (auto _ : state) {
        auto rgb = cinlume::decode_to_rgb(raw);
        auto frame = cinlume::Frame::from_rgb(1280, 720, *rgb, 0);
        benchmark::DoNotOptimize(frame->data.data());
    }
}
BENCHMARK(BM_DecodeMjpegIntoFrame720p)->Unit(benchmark::kMillisecond);

}  // namespace
