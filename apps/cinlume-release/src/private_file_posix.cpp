// Owner-only new files on POSIX: created with O_EXCL and mode 0600 in one step, so the key is
// never readable by others, not even for a moment.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"
#include "release_tool.hpp"

namespace cinlume::release {

Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return fail(fmt::format("{} already exists; it is left alone", path.string()));
        }
        return fail(fmt::format("Cannot create {}: {}", path.string(), errno_text(errno)));
    }
    int error = 0;
    std::string_view rest = contents;
    while (!rest.empty() && error == 0) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno != EINTR) {
            error = errno;
        } else if (written > 0) {
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        return fail(fmt::format("Cannot write {}: {}", path.string(), errno_text(error)));
    }
    return {};
}

}  // namespace cinlume::release
