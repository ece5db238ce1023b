/*
 * Passes frames from the producing thread to a writer thread started by the constructor, through
 * one waiting slot under a mutex and condition variable. hand_over blocks while the slot is full;
 * run empties it and writes with the lock released; finish sets finishing_ and joins once the slot
 * is drained. The first write error is kept and reported once.
 */
#include "main/frame_hand_off.hpp"

#include <utility>

namespace cinlume {

FrameHandOff::FrameHandOff(Write write) : write_(std::move(write)) {
    thread_ = std::thread([this] { run(); });
}

FrameHandOff::~FrameHandOff() {
    (void)finish();
}

Result<void> FrameHandOff::take_failure() {
    if (!failure_ || failure_reported_)
        return {};
    failure_reported_ = true;
    return std::unexpected(*failure_);
}

Result<void> FrameHandOff::hand_over(Frame&& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || failure_; });
    if (failure_)
        return take_failure();
    waiting_.emplace(std::move(frame));
    changed_.notify_all();
    return {};
}

Result<void> FrameHandOff::finish() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finishing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    return take_failure();
}

void FrameHandOff::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return waiting_ || finishing_; });
        if (!waiting_)
            return;  // finishing, and every frame is written
        Frame frame = std::move(*waiting_);
        waiting_.reset();
        changed_.notify_all();  // a hand-over may wait for the free place
        if (failure_)
            continue;  // the writing has ended: the frame is dropped
        // Released during the write so hand_over can fill the slot with the next frame meanwhile.
        lock.unlock();
        Result<void> written = write_(frame);
        lock.lock();
        if (!written)
            failure_ = written.error();
        changed_.notify_all();
    }
}

}  // namespace cinlume
