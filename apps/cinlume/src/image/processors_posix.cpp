/*
 * Linux processor queries and per-thread affinity. Counts come from the process's affinity mask,
 * falling back to hardware_concurrency. ThreadProcessors holds a kernel thread id so that another
 * thread can later restrict that thread's processors.
 */
#include "image/processors.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace cinlume {

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 reads the calling thread's mask.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // hardware_concurrency returns 0 when it cannot tell, so the result never drops below 1.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

int current_processor() {
    // sched_getcpu returns -1 on failure, which matches the header's contract.
    return sched_getcpu();
}

ThreadProcessors ThreadProcessors::of_this_thread() {
    // The kernel thread id rather than the pthread_t, because sched_setaffinity takes a tid.
    return ThreadProcessors(static_cast<long long>(syscall(SYS_gettid)));
}

ThreadProcessors::ThreadProcessors(ThreadProcessors&& other) noexcept
    : native_(std::exchange(other.native_, -1)) {}

ThreadProcessors& ThreadProcessors::operator=(ThreadProcessors&& other) noexcept {
    native_ = std::exchange(other.native_, -1);
    return *this;
}

// Nothing to release: a thread id is not a handle.
ThreadProcessors::~ThreadProcessors() = default;

void ThreadProcessors::avoid(int processor) const {
    // CPU_CLR with an index of CPU_SETSIZE or more would write outside the set.
    if (native_ < 0 || processor < 0 || processor >= CPU_SETSIZE)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The process's mask (its main thread's, which taskset or a container sets), not the
    // calling thread's: the thread stays within it.
    if (sched_getaffinity(getpid(), sizeof(set), &set) != 0)
        return;
    CPU_CLR(processor, &set);
    if (CPU_COUNT(&set) == 0)
        return;
    (void)sched_setaffinity(static_cast<pid_t>(native_), sizeof(set), &set);
}

}  // namespace cinlume
