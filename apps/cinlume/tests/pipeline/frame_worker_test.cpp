#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pipeline/frame_worker.hpp"

namespace cinlume {
namespace {

using namespace std::chrono_literals;

// A job's shared rows each run exactly once, band 0 on the worker and band 1 on the waiting
// caller; the caller's wait ends only after the job has run to its end.
TEST(FrameWorker, SharedRowsRunOnceEachOnEitherThread) {
    FrameWorker worker;
    const struct {
        std::uint32_t begin, end, chunk;
    } ranges[] = {{0, 720, 16}, {5, 6, 16}, {9, 9, 4}, {3, 100, 1}, {0, 64, 0}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.begin << ".." << r.end << " by " << r.chunk);
        std::vector<std::atomic<int>> runs(r.end);
        std::atomic<bool> wrong_thread{false};
        bool job_ended = false;
        const std::thread::id caller = std::this_thread::get_id();
        const auto rows = [&](std::uint32_t b, std::uint32_t e, unsigned band) {
            if ((band == 1) != (std::this_thread::get_id() == caller))
                wrong_thread = true;
            for (std::uint32_t y = b; y < e; ++y) {
                ++runs[y];
                std::this_thread::sleep_for(20us);  // room for the caller to join in
            }
        };
        const auto job = [&] {
            worker.share_rows(r.begin, r.end, r.chunk, rows);
            job_ended = true;
        };
        worker.post(job);
        worker.wait();
        EXPECT_TRUE(job_ended);
        EXPECT_FALSE(wrong_thread);
        for (std::uint32_t y = r.begin; y < r.end; ++y)
            ASSERT_EQ(runs[y], 1) << "row " << y;
    }
}

// Jobs posted while the worker sleeps, and a caller that comes to wait only after the job ended.
// A lost wake-up would hang here.
TEST(FrameWorker, HandsOverAcrossSleeps) {
    FrameWorker worker;
    int done = 0;
    const auto job = [&] { ++done; };
    for (int i = 0; i < 20; ++i) {
        worker.post(job);
        if (i % 2 == 0)
            std::this_thread::sleep_for(1ms);
        worker.wait();
        ASSERT_EQ(done, i + 1);
    }
    worker.wait();  // nothing in flight
}

}  // namespace
}  // namespace cinlume
