// The binary swap on POSIX, where paths are bytes and the kernel names the running executable.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "binary_swap_platform.hpp"
#include "cinlume/os_error.hpp"
#include "install_guard.hpp"
#include "text.hpp"

namespace cinlume::self_update::detail {

namespace fs = std::filesystem;

std::uint64_t current_process_id() {
    return static_cast<std::uint64_t>(getpid());
}

SwapMethod native_swap_method() {
    return SwapMethod::LinkThenReplace;
}

// Signal 0 sends nothing; kill only checks that the process exists and may be signalled. Only
// ESRCH means the process is gone, so EPERM (another user's process) and any other error count as
// still running.
bool process_is_running(std::uint64_t pid) {
    // EPERM: it exists, but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Lossless: the bytes are printed as they are.
std::string path_text(const fs::path& path) {
    return path.native();
}

// Reads the /proc/self/exe link. When it cannot be read, the error_code message alone becomes the
// Error text, with no path or prefix added.
Result<fs::path> running_executable_file() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(Error(error.message()));
    }
    return path;
}

bool is_unicode_file_name(const fs::path& name) {
    return is_valid_utf8(name.native());
}

std::FILE* open_for_writing(const fs::path& path) {
    return std::fopen(path.c_str(), "wb");
}

// Only the nine rwx bits are copied, so setuid, setgid and sticky bits are dropped. If stat of the
// executable fails, nothing is changed and 0 is returned; only a failing fchmod yields an errno
// value.
int copy_executable_permissions(std::FILE* file, const fs::path& executable_path) {
    struct stat executable_status {};
    if (::stat(executable_path.c_str(), &executable_status) == 0 &&
        ::fchmod(fileno(file), executable_status.st_mode & 0777) != 0) {
        return errno;
    }
    return 0;
}

// fsync works on the descriptor, so bytes still held in the FILE's stdio buffer are not written by
// it; they need an fflush before this call.
int sync_to_disk(std::FILE* file) {
    return ::fsync(fileno(file)) != 0 ? errno : 0;
}

// O_CREAT makes the lock file on first use with mode 0644, less the umask. O_CLOEXEC keeps the
// descriptor, and with it the lock, out of programs started with exec. The descriptor is widened
// to intptr_t so that the Windows HANDLE fits the same type.
Result<std::intptr_t> open_lock_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail(errno_text(errno));
    }
    return fd;
}

// LOCK_NB makes flock return at once. The result is true when this descriptor now holds the
// exclusive lock, and false when another holder has it or a signal interrupted the call; any other
// errno is an error.
Result<bool> try_lock_file(std::intptr_t handle) {
    if (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno == EWOULDBLOCK || errno == EINTR) {
        return false;
    }
    return fail(errno_text(errno));
}

void close_lock_file(std::intptr_t handle) {
    ::close(static_cast<int>(handle));  // releases the lock
}

}  // namespace cinlume::self_update::detail
