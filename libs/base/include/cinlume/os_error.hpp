#pragma once

// The operating system's text for an error number. Which category reads it matters on Windows,
// where errno values of the C runtime and Win32 error codes (GetLastError) are different
// numbers with different texts; on POSIX both give the C library's strerror text.

#include <string>
#include <system_error>

namespace cinlume {

// The text for an errno value.
inline std::string errno_text(int error) {
    return std::generic_category().message(error);
}

// The text for the platform's own error code: errno on POSIX, a Win32 error code on Windows.
inline std::string system_error_text(int error) {
    return std::system_category().message(error);
}

}  // namespace cinlume
