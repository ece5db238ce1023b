#include <benchmark/benchmark.h>

#include "main/writers.hpp"
#include "scenes.hpp"
#include "temp_dir.hpp"

namespace {

// One PPM file of a 1280x720 canvas (2,764,816 bytes) into a temporary directory, replaced on
// every iteration as a recording into a reused directory would.
void BM_PpmWrite1280x720(benchmark::State& state) {
    const cinlume::test::TempDir dir("cinlume_writers_bench");
    const cinlume::FrameRecorder recorder(dir.path());
    const cinlume::Frame frame = cinlume::test::presenter_frame();
    for (auto _ : state) {
        auto written = recorder.write_frame(frame, 1);
        if (!written) {
            state.SkipWithError(written.error().message().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2'764'816);
}
BENCHMARK(BM_PpmWrite1280x720)->Unit(benchmark::kMillisecond);

}  // namespace
