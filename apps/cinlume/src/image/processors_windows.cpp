/*
 * Windows processor queries and per-thread affinity. Counts come from the process affinity mask.
 * ThreadProcessors owns a duplicated thread handle, closed on destruction or move-assignment, so
 * that another thread can change the first thread's affinity through it.
 */
#include "image/processors.hpp"

#include <windows.h>

#include <bit>
#include <thread>
#include <utility>

namespace cinlume {

unsigned usable_processors() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    // A failed call or a zero mask falls back to the machine's count; otherwise the set bits of
    // the mask are the usable processors.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0 &&
        process_mask != 0)
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

int current_processor() {
    // The number is counted within the processor group the thread currently runs in.
    return static_cast<int>(GetCurrentProcessorNumber());
}

namespace {

HANDLE handle_of(long long native) {
    // Reverses the storage of of_this_thread, which keeps the handle's bits in a long long through
    // INT_PTR.
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(native));
}

}  // namespace

ThreadProcessors ThreadProcessors::of_this_thread() {
    // GetCurrentThread is a stand-in meaning "the caller": another thread needs a real handle.
    HANDLE real = nullptr;
    // Only the rights that setting and querying a thread's affinity need.
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real,
                        THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, 0) == 0)
        return ThreadProcessors(-1);
    return ThreadProcessors(static_cast<long long>(reinterpret_cast<INT_PTR>(real)));
}

ThreadProcessors::ThreadProcessors(ThreadProcessors&& other) noexcept
    : native_(std::exchange(other.native_, -1)) {}

ThreadProcessors& ThreadProcessors::operator=(ThreadProcessors&& other) noexcept {
    // On self-move this check stops the handle from being closed while it is kept.
    if (this != &other) {
        if (native_ >= 0)
            CloseHandle(handle_of(native_));
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

ThreadProcessors::~ThreadProcessors() {
    if (native_ >= 0)
        CloseHandle(handle_of(native_));
}

void ThreadProcessors::avoid(int processor) const {
    // Processors of the process's first group only, as the affinity mask holds them.
    if (native_ < 0 || processor < 0 || processor >= 64)
        return;
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) == 0)
        return;
    // For example, a process mask of 0b1011 with processor 1 gives 0b1001.
    const DWORD_PTR others = process_mask & ~(DWORD_PTR{1} << processor);
    // Clearing the only allowed processor would leave the thread nowhere to run.
    if (others == 0)
        return;
    (void)SetThreadAffinityMask(handle_of(native_), others);
}

}  // namespace cinlume
