#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "capture/virtual_camera.hpp"
#include "main/writers.hpp"

namespace {

// One PPM file of a 1280x720 canvas (2,764,816 bytes) into a temporary directory, replaced on
// every iteration as a recording into a reused directory would.
void BM_PpmWrite1280x720(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("cinlume_writers_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const cinlume::FrameRecorder recorder(dir);
    const cinlume::Frame frame = cinlume::render_studio_subject(1280, 720, 0.0f);
    for (auto _ : state) {
        auto written = recorder.write_frame(frame, 1);
        if (!written) {
            state.SkipWithError(written.error().message().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2'764'816);
    fs::remove_all(dir);
}
BENCHMARK(BM_PpmWrite1280x720)->Unit(benchmark::kMillisecond);

}  // namespace
