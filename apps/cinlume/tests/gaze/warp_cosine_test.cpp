// warp_cos against the proof of warp_cosine_check.hpp. Built twice: with CINLUME_COS_STRIDE 1
// (every float of the domain, label "exhaustive") and with a sampled stride (default run).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "gaze/warp_cosine.hpp"
#include "image/kernel_variant.hpp"
#include "warp_cosine_check.hpp"

#ifndef CINLUME_COS_STRIDE
#error "CINLUME_COS_STRIDE: 1 for the whole domain, more for a sample"
#endif

namespace {

using namespace cinlume;
using test::check_cos;
using test::CosVerdict;

constexpr std::uint32_t DOMAIN_END = std::bit_cast<std::uint32_t>(WARP_COS_MAX);  // inclusive

float float_of(std::uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// The warp's argument is sqrt(e) * PI with float e in [+0, 1): that is the domain's reason.
TEST(WarpCosineDomain, LargestArgumentIsThePiOfTheWarp) {
    const float below_one = std::nextafter(1.0f, 0.0f);
    EXPECT_LT(std::sqrt(below_one), 1.0f);
    EXPECT_LE(std::sqrt(below_one) * 3.1415927f, WARP_COS_MAX);
    EXPECT_EQ(DOMAIN_END, 0x40490FDBu);
}

struct SweepResult {
    std::uint64_t checked = 0;
    std::uint64_t hard = 0;
    std::vector<std::uint32_t> wrong;           // not the correctly rounded float
    std::vector<std::uint32_t> undecided;       // the binary128 evaluation is too close to call
    std::vector<std::uint32_t> vector_differs;  // the AVX2 lanes differ from the scalar result
    std::uint64_t libc_differs = 0;             // the C library's cosf differs (whole sweep only)
    std::vector<std::uint32_t> libc_listed;     // the first of those
};

// Arguments first, first + stride, ... up to the domain's end, and the ends themselves.
void sweep(std::uint32_t first, std::uint32_t stride, SweepResult& out) {
    const bool avx2 = runs_here(KernelVariant::Avx2);
    constexpr std::size_t KEEP = 64;  // arguments listed per kind of fault
    const auto note = [&](std::vector<std::uint32_t>& list, std::uint32_t bits) {
        if (list.size() < KEEP)
            list.push_back(bits);
    };
    std::uint32_t batch[8];
    int filled = 0;
    const auto flush = [&] {
        float xs[8];
        float scalar[8];
        for (int i = 0; i < filled; ++i) {
            xs[i] = float_of(batch[i]);
            scalar[i] = warp_cos(xs[i]);
            const test::CosCheck check = check_cos(xs[i], scalar[i]);
            ++out.checked;
            out.hard += check.hard ? 1u : 0u;
            if (check.verdict == CosVerdict::Wrong)
                note(out.wrong, batch[i]);
            else if (check.verdict == CosVerdict::Undecided)
                note(out.undecided, batch[i]);
            if (CINLUME_COS_STRIDE == 1 && std::bit_cast<std::uint32_t>(std::cos(xs[i])) !=
                                               std::bit_cast<std::uint32_t>(scalar[i])) {
                ++out.libc_differs;
                note(out.libc_listed, batch[i]);
            }
        }
#if CINLUME_X86
        if (avx2) {
            for (int i = filled; i < 8; ++i)
                xs[i] = 0.0f;
            float lanes[8];
            warp_cos_avx2_lanes(xs, lanes);
            for (int i = 0; i < filled; ++i) {
                if (std::bit_cast<std::uint32_t>(lanes[i]) !=
                    std::bit_cast<std::uint32_t>(scalar[i]))
                    note(out.vector_differs, batch[i]);
            }
        }
#endif
        filled = 0;
    };
    for (std::uint64_t bits = first; bits <= DOMAIN_END; bits += stride) {
        batch[filled++] = static_cast<std::uint32_t>(bits);
        if (filled == 8)
            flush();
    }
    if (first == 0 && DOMAIN_END % stride != 0) {
        batch[filled++] = DOMAIN_END;  // the far end, whatever the stride
        if (filled == 8)
            flush();
    }
    flush();
}

TEST(WarpCosine, CorrectlyRoundedOverTheDomain) {
    // Two threads over interleaved arguments for the whole sweep (about 1.08e9 arguments).
    const unsigned threads = CINLUME_COS_STRIDE == 1 ? 2u : 1u;
    std::vector<SweepResult> results(threads);
    std::vector<std::thread> workers;
    const std::uint32_t stride = CINLUME_COS_STRIDE * threads;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] { sweep(t * CINLUME_COS_STRIDE, stride, results[t]); });
    for (std::thread& w : workers)
        w.join();

    SweepResult all;
    for (const SweepResult& r : results) {
        all.checked += r.checked;
        all.hard += r.hard;
        all.libc_differs += r.libc_differs;
        for (auto [from, to] :
             {std::pair{&r.wrong, &all.wrong}, std::pair{&r.undecided, &all.undecided},
              std::pair{&r.vector_differs, &all.vector_differs},
              std::pair{&r.libc_listed, &all.libc_listed}})
            to->insert(to->end(), from->begin(), from->end());
    }
    const auto listed = [](std::vector<std::uint32_t> bits) {
        std::sort(bits.begin(), bits.end());
        std::string text;
        for (const std::uint32_t b : bits) {
            char line[96];
            std::snprintf(line, sizeof line, "\n  0x%08X %.9g", b,
                          static_cast<double>(float_of(b)));
            text += line;
        }
        return text;
    };
    std::printf("checked %llu arguments, %llu decided in binary128\n",
                static_cast<unsigned long long>(all.checked),
                static_cast<unsigned long long>(all.hard));
    if (CINLUME_COS_STRIDE == 1) {
        std::printf("the C library's cosf differs on %llu arguments, among them:%s\n",
                    static_cast<unsigned long long>(all.libc_differs),
                    listed(all.libc_listed).c_str());
    }
    EXPECT_TRUE(all.wrong.empty()) << "not correctly rounded:" << listed(all.wrong);
    EXPECT_TRUE(all.undecided.empty()) << "undecided:" << listed(all.undecided);
    EXPECT_TRUE(all.vector_differs.empty()) << "AVX2 differs:" << listed(all.vector_differs);
}

}  // namespace
