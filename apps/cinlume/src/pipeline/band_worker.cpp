#include "pipeline/band_worker.hpp"

namespace cinlume {

namespace {

// Polls of an atomic before blocking on it. The bands of one frame follow each other within
// microseconds, so a short spin keeps the worker awake between them; between frames it sleeps.
constexpr int SPIN_POLLS = 4000;

// Polls `ready` for a while, then sleeps on `changed` until it holds. Whoever makes `ready` true
// does so under `mutex` and then notifies `changed`.
template <typename Ready>
void spin_then_wait(std::mutex& mutex, std::condition_variable& changed, Ready ready) {
    for (int i = 0; i < SPIN_POLLS; ++i) {
        if (ready())
            return;
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, ready);
}

}  // namespace

BandWorker::BandWorker() : thread_([this] { run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [&] { return worker_processors_.has_value(); });
}

void BandWorker::steer() {
    const int processor = current_processor();
    if (processor == avoided_processor_)
        return;
    avoided_processor_ = processor;
    worker_processors_->avoid(processor);
}

BandWorker::~BandWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        posted_.fetch_add(1, std::memory_order_release);
    }
    posted_changed_.notify_one();
    thread_.join();
}

void BandWorker::split(std::uint32_t begin, std::uint32_t end, const Job& job) {
    steer();
    const std::uint32_t mid = begin + (end - begin) / 2;
    job_ = &job;
    begin_ = mid;
    end_ = end;
    std::uint32_t round = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        round = posted_.fetch_add(1, std::memory_order_release) + 1;
    }
    posted_changed_.notify_one();

    job(begin, mid, 0);

    spin_then_wait(mutex_, finished_changed_,
                   [&] { return finished_.load(std::memory_order_acquire) == round; });
}

void BandWorker::wake() {
    steer();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wakes_.fetch_add(1, std::memory_order_relaxed);
    }
    posted_changed_.notify_one();
}

void BandWorker::run() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        worker_processors_.emplace(ThreadProcessors::of_this_thread());
    }
    started_.notify_one();
    std::uint32_t seen = 0;
    std::uint32_t wakes_seen = 0;
    for (;;) {
        spin_then_wait(mutex_, posted_changed_, [&] {
            return posted_.load(std::memory_order_acquire) != seen ||
                   wakes_.load(std::memory_order_relaxed) != wakes_seen;
        });
        wakes_seen = wakes_.load(std::memory_order_relaxed);
        if (posted_.load(std::memory_order_acquire) == seen)
            continue;  // woken ahead of work: spin for it
        ++seen;
        if (quit_)
            return;
        (*job_)(begin_, end_, 1);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_.store(seen, std::memory_order_release);
        }
        finished_changed_.notify_one();
    }
}

}  // namespace cinlume
