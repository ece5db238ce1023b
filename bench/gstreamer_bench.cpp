// The element's cost per buffer against the program's own chain on the same frames: 1280x720
// 4:2:0 in and out, the presenter, framing on. Chain: the frames' planes converted to RGB,
// process_frame (bands split on two threads, as the element runs it) and converted back, all in
// this program; Element: the same planes as buffers pushed through `cinlume` in a GstHarness and
// pulled out again. The difference is what GStreamer adds: buffers, mapping, negotiation.
#include <benchmark/benchmark.h>

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "gstreamer/handed_frames.hpp"
#include "pipeline/video_pipeline.hpp"
#include "yuv/yuv_picture.hpp"

namespace {

using namespace cinlume;

constexpr int FRAMES = 12;
constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 720;

// The presenter's first frames as 4:2:0 planes.
const std::vector<ByteBuffer>& clip_planes() {
    static const std::vector<ByteBuffer> planes = [] {
        std::vector<ByteBuffer> all;
        ByteBuffer scratch;
        for (int k = 0; k < FRAMES; ++k) {
            const Frame frame = render_studio_subject(W, H, static_cast<float>(k) / 30.0f);
            ByteBuffer p =
                ByteBuffer::for_overwrite(plane_sizes(W, H, ChromaLayout::C420).total_bytes());
            rgb_to_i420(frame, p, scratch);
            all.push_back(std::move(p));
        }
        return all;
    }();
    return planes;
}

void BM_ChainI420(benchmark::State& state) {
    const auto& planes = clip_planes();
    auto source = std::make_unique<HandedFrames>();
    HandedFrames* handed = source.get();
    VideoPipeline pipeline(PipelineSettings{}, std::move(source));
    (void)pipeline.start();
    ByteBuffer out = ByteBuffer::for_overwrite(planes[0].size());
    ByteBuffer scratch;
    std::uint64_t k = 0;
    for (auto _ : state) {
        Frame frame = Frame::new_frame_for_overwrite(W, H);
        yuv_to_rgb(planes[k % FRAMES], ChromaLayout::C420, YuvRange::Limited, frame);
        frame.timestamp_ms = k * 1000 / 30;
        pipeline.get_ready();
        handed->hand(std::move(frame));
        auto processed = pipeline.process_frame();
        rgb_to_i420(processed->canvas, out, scratch);
        benchmark::DoNotOptimize(out.data());
        ++k;
    }
}
BENCHMARK(BM_ChainI420)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ElementI420(benchmark::State& state) {
    ::setenv("GST_PLUGIN_PATH", CINLUME_GST_PLUGIN_DIR, 1);
    gst_init(nullptr, nullptr);
    const auto& planes = clip_planes();
    GstHarness* h = gst_harness_new("cinlume");
    if (h == nullptr) {
        state.SkipWithError("the cinlume element was not found");
        return;
    }
    gst_harness_set_src_caps_str(h, "video/x-raw,format=I420,width=1280,height=720,framerate=30/1");
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=I420,width=1280,height=720");
    std::uint64_t k = 0;
    for (auto _ : state) {
        const ByteBuffer& p = planes[k % FRAMES];
        GstBuffer* buffer = gst_harness_create_buffer(h, p.size());
        gst_buffer_fill(buffer, 0, p.data(), p.size());
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(k, GST_SECOND, 30);
        (void)gst_harness_push(h, buffer);
        GstBuffer* out = gst_harness_pull(h);
        benchmark::DoNotOptimize(out);
        gst_buffer_unref(out);
        ++k;
    }
    gst_harness_teardown(h);
}
BENCHMARK(BM_ElementI420)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
