#pragma once

// libjpeg(-turbo) reports a fatal error through error_exit, which must not return; the default
// one exits the process. This one keeps the message and jumps back to the caller's setjmp, so
// the function that calls setjmp holds nothing with a destructor and touches no C++ object
// after the jump. Used by the MJPEG decoder and the JPEG snapshot encoder.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace cinlume {

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats the message into the JpegErrors that `cinfo->err` points at and longjmps to its jump.
extern "C" void jpeg_errors_exit(j_common_ptr cinfo);

// libjpeg's standard manager with jpeg_errors_exit as its error_exit and an empty message; what
// to store in cinfo.err.
jpeg_error_mgr* use_jpeg_errors(JpegErrors& errors);

}  // namespace cinlume
