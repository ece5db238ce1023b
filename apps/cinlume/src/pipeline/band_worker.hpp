#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "image/processors.hpp"
#include "image/row_runner.hpp"

namespace cinlume {

// A persistent second thread for row-band work: `split` runs the first half of a row range on
// the calling thread and the second half on the worker, and returns when both are done. The
// worker is started once and kept: handing it a band costs well under a microsecond while it is
// awake, where starting a thread per band would cost tens of microseconds. Between frames it
// sleeps. Used by one calling thread at a time.
class BandWorker {
  public:
    // Band 0 runs on the caller, band 1 on the worker.
    using Job = RowJob;

    BandWorker();
    ~BandWorker();
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    void split(std::uint32_t begin, std::uint32_t end, const Job& job);

    // Wakes a sleeping worker without work, so that it is spinning, ready, when the next split
    // comes shortly after: a thread that slept for a frame's pause takes about a millisecond to
    // run at full speed again on our virtual machines. Cheap when it is awake already.
    void wake();

  private:
    void run();
    // Keeps the worker off the processor the caller runs on. A virtual machine's scheduler may
    // otherwise wake the worker on the caller's own processor when the other one has been idle
    // for a while (it counts as taken while the host has it parked), and the worker's band then
    // waits for the caller's to end: the frame takes as long as on one thread. Only when the
    // caller has moved does it cost a system call.
    void steer();

    // Job of the current round, written by the caller before `posted` is advanced.
    const Job* job_ = nullptr;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
    bool quit_ = false;
    // Rounds handed out and rounds completed; the worker runs one round per advance of `posted`.
    // Both advance under `mutex_`, so a side that found no progress and went to sleep on its
    // condition variable cannot miss the advance that wakes it. (std::atomic::wait is not used:
    // libstdc++ 12 without futexes, as on Windows, can lose such a wake-up.)
    std::atomic<std::uint32_t> posted_{0};
    std::atomic<std::uint32_t> finished_{0};
    // Wake-ups without work; the worker goes back to spinning on each advance.
    std::atomic<std::uint32_t> wakes_{0};
    std::mutex mutex_;
    std::condition_variable posted_changed_;
    std::condition_variable finished_changed_;
    // The worker's processors, set by the worker when it starts; the processor it was last
    // told to avoid (the caller's).
    std::optional<ThreadProcessors> worker_processors_;
    std::condition_variable started_;
    int avoided_processor_ = -1;
    std::thread thread_;
};

}  // namespace cinlume
