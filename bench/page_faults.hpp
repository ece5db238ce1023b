#pragma once

// Minor page faults of this process so far (POSIX; the benchmarks are built for Linux). A page
// fault per touched page is what fresh frame buffers cost, so a steady per-frame count shows
// buffers that are not reused.

#include <sys/resource.h>

namespace cinlume::test {

inline long minor_page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace cinlume::test
