#pragma once

namespace cinlume {

// How many processors this process may run on: its affinity mask (as `taskset` or a container
// sets it), not the machine's count. At least 1.
unsigned usable_processors();

// The processor the calling thread runs on at this moment, or -1 where the platform cannot tell.
int current_processor();

// Another thread's choice of processors, as a caller sets it for a helper thread. Made on the
// thread itself; move-only.
class ThreadProcessors {
  public:
    // The calling thread's.
    static ThreadProcessors of_this_thread();
    ThreadProcessors(ThreadProcessors&& other) noexcept;
    ThreadProcessors& operator=(ThreadProcessors&& other) noexcept;
    ThreadProcessors(const ThreadProcessors&) = delete;
    ThreadProcessors& operator=(const ThreadProcessors&) = delete;
    ~ThreadProcessors();

    // Lets the thread run on every processor the process may use except `processor`. Leaves it
    // as it is when that would leave none or `processor` is -1, or when the system refuses.
    void avoid(int processor) const;

  private:
    explicit ThreadProcessors(long long native) : native_(native) {}
    // The thread's id (Linux) or a handle to it (Windows); -1 when there is none.
    long long native_ = -1;
};

}  // namespace cinlume
