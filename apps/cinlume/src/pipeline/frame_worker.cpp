/*
 * Runs one posted job at a time on a second thread, and lets a waiting caller take chunks of a row
 * range the job opens with share_rows. One mutex and condition variable guard the job, the quit
 * flag, the open range and the helper count. Every change is followed by notify_all, because both
 * threads wait on the one variable for different conditions.
 */
#include "pipeline/frame_worker.hpp"

#include <algorithm>
#include <utility>

namespace cinlume {

FrameWorker::FrameWorker() : thread_([this] { run(); }) {}

FrameWorker::~FrameWorker() {
    // Drains the job in flight first, so run() sees quit_ only with job_ empty and ends without
    // dropping work.
    wait();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameWorker::post(Job job) {
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    changed_.notify_all();
}

void FrameWorker::wait() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!job_)
            return;
        if (rows_job_ != nullptr && rows_next_.load(std::memory_order_relaxed) < rows_end_) {
            const RowJob* const rows = rows_job_;
            // While helpers_ is above zero, share_rows cannot close the range and return, which
            // would end the job's RowJob while this thread still runs a chunk.
            ++helpers_;
            lock.unlock();
            take_rows(*rows, 1);
            lock.lock();
            --helpers_;
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
}

void FrameWorker::share_rows(std::uint32_t begin, std::uint32_t end, std::uint32_t chunk,
                             const RowJob& job) {
    {
        const std::lock_guard lock(mutex_);
        rows_end_ = end;
        rows_chunk_ = std::max<std::uint32_t>(chunk, 1);
        rows_next_.store(begin, std::memory_order_relaxed);
        rows_job_ = &job;
    }
    changed_.notify_all();
    take_rows(job, 0);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return helpers_ == 0; });
    rows_job_ = nullptr;
}

void FrameWorker::take_rows(const RowJob& job, unsigned band) {
    // rows_end_ and rows_chunk_ stay put while the range is open.
    for (;;) {
        // The last claim overshoots: with rows 0 to 100 and chunks of 32, claims return 0, 32, 64
        // and 96 (rows 96 to 100), then 128 stops.
        const std::uint32_t first = rows_next_.fetch_add(rows_chunk_, std::memory_order_relaxed);
        if (first >= rows_end_)
            return;
        job(first, std::min(first + rows_chunk_, rows_end_), band);
    }
}

void FrameWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || quit_; });
        if (!job_)
            return;              // quit with nothing in flight
        const Job& job = *job_;  // stays put until this thread clears it
        lock.unlock();
        job();
        lock.lock();
        // Cleared only after the job has run, because wait() returns on an empty job_.
        job_.reset();
        changed_.notify_all();
    }
}

}  // namespace cinlume
