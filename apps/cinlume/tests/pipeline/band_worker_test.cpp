#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "image/processors.hpp"
#include "pipeline/band_worker.hpp"

namespace cinlume {
namespace {

using namespace std::chrono_literals;

// Every row of the range runs exactly once: the first half on the caller, the rest on the worker.
TEST(BandWorker, SplitsEachRangeBetweenCallerAndWorker) {
    BandWorker worker;
    const struct { std::uint32_t begin, end; } ranges[] = {{0, 720}, {5, 6}, {9, 9}, {3, 10}};
    for (const auto& r : ranges) {
        std::vector<int> runs(r.end, 0);
        std::thread::id band_thread[2];
        std::uint32_t band_begin[2] = {~0u, ~0u};
        const auto job = [&](std::uint32_t b, std::uint32_t e, unsigned band) {
            band_thread[band] = std::this_thread::get_id();
            band_begin[band] = b;
            for (std::uint32_t y = b; y < e; ++y)
                ++runs[y];
        };
        worker.split(r.begin, r.end, job);
        for (std::uint32_t y = r.begin; y < r.end; ++y)
            ASSERT_EQ(runs[y], 1) << "row " << y;
        EXPECT_EQ(band_thread[0], std::this_thread::get_id());
        EXPECT_NE(band_thread[1], std::this_thread::get_id());
        EXPECT_EQ(band_begin[0], r.begin);
        EXPECT_EQ(band_begin[1], r.begin + (r.end - r.begin) / 2);
    }
}

// Hand-offs while the other side is asleep: pauses between rounds put the worker to sleep, a slow
// worker band puts the caller to sleep. A lost wake-up would hang here.
TEST(BandWorker, WakesASleepingSideEveryRound) {
    BandWorker worker;
    std::uint64_t rows = 0;
    for (int round = 0; round < 120; ++round) {
        const bool slow_worker = round % 4 == 1;
        const auto job = [&](std::uint32_t b, std::uint32_t e, unsigned band) {
            if (band == 1 && slow_worker)
                std::this_thread::sleep_for(3ms);
            __atomic_fetch_add(&rows, e - b, __ATOMIC_RELAXED);
        };
        worker.split(0, 64, job);
        if (round % 4 == 3)
            std::this_thread::sleep_for(3ms);
    }
    EXPECT_EQ(rows, 120u * 64u);
}

// The worker's band runs on another processor than the caller's, also after pauses long enough
// for a virtual machine to park the worker's processor.
TEST(BandWorker, WorkerRunsOffTheCallersProcessor) {
    if (usable_processors() < 2)
        GTEST_SKIP() << "this process may use one processor only";
    BandWorker worker;
    for (int round = 0; round < 12; ++round) {
        int caller = -1;
        int caller_after = -2;
        int band = -1;
        const auto job = [&](std::uint32_t, std::uint32_t, unsigned b) {
            if (b == 1) {
                band = current_processor();
                return;
            }
            caller = current_processor();
            std::this_thread::sleep_for(1ms);  // the worker's band runs meanwhile
            caller_after = current_processor();
        };
        worker.split(0, 2, job);
        if (caller == caller_after) {  // the caller was not moved while it worked
            EXPECT_NE(band, caller) << "round " << round;
        }
        if (round % 3 == 2)
            std::this_thread::sleep_for(20ms);
    }
}

}  // namespace
}  // namespace cinlume
