#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "cinlume/error.hpp"
#include "image/frame.hpp"

namespace cinlume {

// Writes frames on a thread of its own, so the thread that makes them goes on with the next one.
// At most two frames are held: the one being written and one waiting; a third hand-over waits
// for the writer. The first failed write ends the writing: later frames are dropped, and the
// failure is returned by the next hand-over or by `finish`, once.
class FrameHandOff {
  public:
    using Write = std::function<Result<void>(const Frame&)>;

    explicit FrameHandOff(Write write);
    // Finishes the writing (a failure not yet reported is dropped).
    ~FrameHandOff();
    FrameHandOff(const FrameHandOff&) = delete;
    FrameHandOff& operator=(const FrameHandOff&) = delete;

    // Hands `frame` to the writer; the error is that of an earlier frame.
    Result<void> hand_over(Frame&& frame);
    // Waits until every frame handed over is written; the first failure not yet reported.
    Result<void> finish();

  private:
    void run();
    // The failure, if one is waiting to be reported. Under the mutex.
    Result<void> take_failure();

    Write write_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Frame> waiting_;
    bool finishing_ = false;
    std::optional<Error> failure_;
    bool failure_reported_ = false;
    std::thread thread_;
};

}  // namespace cinlume
