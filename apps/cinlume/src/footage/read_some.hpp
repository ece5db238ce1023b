#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cinlume/error.hpp"

namespace cinlume {

// Reads up to `size` bytes of `file` into `data`, waiting for at least one: the count, 0 at the
// end of the stream. The file's own buffer is bypassed, so nothing may have been read from it
// through stdio before. A capture interrupt (Ctrl+C) ends a wait for a silent pipe with the error
// "reading was interrupted" (POSIX); other errors carry the system's text.
Result<std::size_t> read_some(std::FILE* file, std::uint8_t* data, std::size_t size);

}  // namespace cinlume
