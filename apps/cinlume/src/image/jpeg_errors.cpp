/*
 * Routes libjpeg's fatal errors into a JpegErrors: the message is formatted, then control longjmps
 * back to the caller's setjmp.
 */
#include "image/jpeg_errors.hpp"

namespace cinlume {

extern "C" void jpeg_errors_exit(j_common_ptr cinfo) {
    // This cast works because base is the first member of JpegErrors, the manager that
    // use_jpeg_errors installs.
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->base.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

jpeg_error_mgr* use_jpeg_errors(JpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    manager->error_exit = jpeg_errors_exit;
    errors.message[0] = '\0';
    return manager;
}

}  // namespace cinlume
