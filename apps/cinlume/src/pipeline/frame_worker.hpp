#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "image/row_runner.hpp"

namespace cinlume {

// A second thread that runs one job at a time while its caller goes on: the stages after
// framing for one canvas while the caller frames the next. A job can share a row range with
// the caller: once the caller has nothing left but to wait for the job, it takes chunks of those
// rows too, so neither thread idles while the other has rows to do. Frames are milliseconds of
// work, so both sides sleep instead of spinning. Used by one calling thread.
class FrameWorker {
  public:
    // Small callables (a lambda holding a pointer) are stored in place: posting one allocates
    // nothing.
    using Job = std::function<void()>;

    FrameWorker();
    // Waits for a job in flight, then ends the thread.
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Starts `job` on the worker. No job may be in flight.
    void post(Job job);
    // Returns once the posted job has run (at once when none is in flight), carrying out chunks
    // of the rows the job shares meanwhile, as band 1.
    void wait();

    // For the job, on the worker: carries out rows [begin, end) in chunks of `chunk` rows, taken
    // in order by the worker (band 0) and by a waiting caller (band 1). Returns when every
    // chunk is done. `job` must give the same bytes whatever the split, as every row job does.
    void share_rows(std::uint32_t begin, std::uint32_t end, std::uint32_t chunk, const RowJob& job);

  private:
    void run();
    // Takes chunks of the open rows until none is left.
    void take_rows(const RowJob& job, unsigned band);

    std::mutex mutex_;
    std::condition_variable changed_;
    // The job in flight, cleared by the worker when it has run. Under mutex_.
    std::optional<Job> job_;
    bool quit_ = false;
    // The shared row range: open while rows_job_ is set (under mutex_; end and chunk are set
    // with it). The next chunk's first row is taken without the lock; callers helping are
    // counted, and the range closes only when they are done.
    const RowJob* rows_job_ = nullptr;
    std::uint32_t rows_end_ = 0;
    std::uint32_t rows_chunk_ = 1;
    std::atomic<std::uint32_t> rows_next_{0};
    unsigned helpers_ = 0;
    std::thread thread_;
};

}  // namespace cinlume
