#include "pipeline/band_worker.hpp"

namespace cinlume {

namespace {

// Polls of an atomic before blocking on it. The bands of one frame follow each other within
// microseconds, so a short spin keeps the worker awake between them; between frames it sleeps.
constexpr int SPIN_POLLS = 4000;

template <typename Ready>
void spin_then_wait(const std::atomic<std::uint32_t>& value, std::uint32_t old, Ready ready) {
    for (int i = 0; i < SPIN_POLLS; ++i) {
        if (ready())
            return;
        std::this_thread::yield();
    }
    while (!ready())
        value.wait(old, std::memory_order_acquire);
}

}  // namespace

BandWorker::BandWorker() : thread_([this] { run(); }) {}

BandWorker::~BandWorker() {
    quit_ = true;
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
    thread_.join();
}

void BandWorker::split(std::uint32_t begin, std::uint32_t end, const Job& job) {
    const std::uint32_t mid = begin + (end - begin) / 2;
    job_ = &job;
    begin_ = mid;
    end_ = end;
    const std::uint32_t round = posted_.fetch_add(1, std::memory_order_release) + 1;
    posted_.notify_one();

    job(begin, mid, 0);

    spin_then_wait(finished_, round - 1,
                   [&] { return finished_.load(std::memory_order_acquire) == round; });
}

void BandWorker::run() {
    std::uint32_t seen = 0;
    for (;;) {
        spin_then_wait(posted_, seen,
                       [&] { return posted_.load(std::memory_order_acquire) != seen; });
        ++seen;
        if (quit_)
            return;
        (*job_)(begin_, end_, 1);
        finished_.store(seen, std::memory_order_release);
        finished_.notify_one();
    }
}

}  // namespace cinlume
