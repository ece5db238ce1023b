// Reading footage on Windows: a plain blocking read of the descriptor. A wait for a silent pipe
// is not cut short by Ctrl+C here (anonymous pipes cannot be waited on with a timeout); the
// console's stop request is taken once data or the end of the stream arrives.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cinlume/os_error.hpp"
#include "footage/read_some.hpp"

namespace cinlume {

Result<std::size_t> read_some(std::FILE* file, std::uint8_t* data, std::size_t size) {
    const int fd = ::_fileno(file);
    if (fd < 0) {
        const std::size_t got = std::fread(data, 1, size, file);
        if (got == 0 && std::ferror(file))
            return fail(errno_text(errno));
        return got;
    }
    const int got = ::_read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (got < 0)
        return fail(errno_text(errno));
    return static_cast<std::size_t>(got);
}

}  // namespace cinlume
