// Reading footage on POSIX: the descriptor polled in short slices, so that a stop request
// ends a wait for a pipe that has gone silent.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "capture/capture_interrupt.hpp"
#include "cinlume/os_error.hpp"
#include "footage/read_some.hpp"

namespace cinlume {
namespace {

// How often a wait for data looks at the capture interrupt.
constexpr int POLL_SLICE_MS = 20;

}  // namespace

Result<std::size_t> read_some(std::FILE* file, std::uint8_t* data, std::size_t size) {
    const int fd = ::fileno(file);
    if (fd < 0) {
        // A stream without a descriptor (in memory) never waits.
        const std::size_t got = std::fread(data, 1, size, file);
        if (got == 0 && std::ferror(file))
            return fail(errno_text(errno));
        return got;
    }
    size = std::min<std::size_t>(size, SSIZE_MAX);
    for (;;) {
        if (capture_interrupted())
            return fail("reading was interrupted");
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, POLL_SLICE_MS);
        if (polled < 0 && errno != EINTR)
            return fail(errno_text(errno));
        if (polled <= 0)
            continue;
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno_text(errno));
    }
}

}  // namespace cinlume
