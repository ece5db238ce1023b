#include "main/writers.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <png.h>

#include "cinlume/ascii.hpp"
#include "cinlume/os_error.hpp"
#include "image/jpeg_errors.hpp"
#include "main/command_line.hpp"
#include "main/platform.hpp"

namespace cinlume {
namespace {

// The prefix of a snapshot's encoder and file errors, naming the format that failed.
constexpr std::string_view PNG_ERROR_PREFIX = "Failed to save snapshot PNG: ";
constexpr std::string_view JPEG_ERROR_PREFIX = "Failed to save snapshot JPEG: ";
// Quality of a JPEG snapshot (libjpeg's 1..100 scale); the default 4:2:0 subsampling is kept.
constexpr int JPEG_QUALITY = 90;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Closes the file and reports the first error of the final flush or the close.
Result<void> flush_and_close(std::unique_ptr<std::FILE, FileCloser> file) {
    if (std::fflush(file.get()) != 0)
        return fail(errno_text(errno));
    if (std::fclose(file.release()) != 0)
        return fail(errno_text(errno));
    return {};
}

// Warnings and trace output are not printed.
extern "C" void jpeg_output_message(j_common_ptr) {}

// Everything that must survive a longjmp lives outside the frame that calls setjmp.
struct JpegJob {
    jpeg_compress_struct cinfo;
    JpegErrors error;
    unsigned char* out = nullptr;  // allocated by libjpeg's memory destination, freed by us
    unsigned long out_size = 0;
    bool created = false;
};

// Runs the whole compression; false after a libjpeg error (message in job.error.message).
// No object with a destructor may live in this frame: longjmp would skip it.
bool run_jpeg(JpegJob& job, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
    job.cinfo.err = use_jpeg_errors(job.error);
    job.error.base.output_message = jpeg_output_message;
    if (setjmp(job.error.jump) != 0)
        return false;

    jpeg_create_compress(&job.cinfo);
    job.created = true;
    jpeg_mem_dest(&job.cinfo, &job.out, &job.out_size);
    job.cinfo.image_width = width;
    job.cinfo.image_height = height;
    job.cinfo.input_components = 3;
    job.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, JPEG_QUALITY, TRUE);
    jpeg_start_compress(&job.cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3u;
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        // libjpeg's row type is non-const, but compression only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + job.cinfo.next_scanline * stride);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgb) {
    // libpng's simplified API catches its own errors (no longjmp reaches us) and reports them in
    // image.message.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> out(size);
    const int ok = png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr);
    if (!ok) {
        std::string message = image.message;
        png_image_free(&image);
        return fail(std::move(message));
    }
    out.resize(size);
    return out;
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> rgb) {
    auto job = std::make_unique<JpegJob>();
    const bool ok = run_jpeg(*job, width, height, rgb.data());
    if (job->created)
        jpeg_destroy_compress(&job->cinfo);
    Result<std::vector<std::uint8_t>> result;
    if (ok) {
        result = std::vector<std::uint8_t>(job->out, job->out + job->out_size);
    } else {
        result = fail(job->error.message);
    }
    std::free(job->out);
    return result;
}

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(open_for_writing(path));
    if (!file)
        return fail(errno_text(errno));
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return fail(errno_text(errno));
    }
    return flush_and_close(std::move(file));
}

Result<void> replace_file(const std::filesystem::path& path,
                          const std::filesystem::path& temporary_path,
                          const std::function<Result<void>(const std::filesystem::path&)>& write) {
    auto written = write(temporary_path);
    std::error_code ec;
    if (written) {
        std::filesystem::rename(temporary_path, path, ec);
        if (!ec)
            return {};
        written = fail(ec.message());
    }
    std::filesystem::remove(temporary_path, ec);  // nothing may be left of a failed write
    return written;
}

std::optional<ReplacementPaths> replacement_paths(const std::filesystem::path& path,
                                                  std::string_view kind) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return std::nullopt;
    ReplacementPaths paths{path, {}};
    if (std::filesystem::is_symlink(path, ec)) {
        // The linked file is replaced, not the link.
        paths.target = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            paths.target = path;
    }
    // Short and random: a target name near the system's length limit must not make it too long,
    // and two programs writing into one directory must not share it.
    paths.temporary =
        paths.target.parent_path() / fmt::format(".{}_{:08x}.tmp", kind, std::random_device{}());
    return paths;
}

std::string_view snapshot_error_prefix(const std::filesystem::path& path) {
    const std::string extension = ascii_to_lower(path_to_utf8(path.extension()));
    return extension == ".jpg" || extension == ".jpeg" ? JPEG_ERROR_PREFIX : PNG_ERROR_PREFIX;
}

Result<void> save_snapshot(const Frame& frame, const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return fail(fmt::format("{}: {}", path_to_utf8(parent), ec.message()));
    }

    const std::size_t size = static_cast<std::size_t>(frame.width) * frame.height * 3u;
    // A copy of the pixels, so the caller's canvas is never touched; black if the frame's data
    // is short (not possible for a well-formed frame).
    std::vector<std::uint8_t> pixels(size, 0);
    if (frame.data.size() >= size && size != 0) {
        std::copy(frame.data.data(), frame.data.data() + size, pixels.begin());
    }

    const std::string_view prefix = snapshot_error_prefix(path);
    const std::string extension = ascii_to_lower(path_to_utf8(path.extension()));
    Result<std::vector<std::uint8_t>> encoded;
    if (extension == ".png") {
        encoded = encode_png(frame.width, frame.height, pixels);
    } else if (extension == ".jpg" || extension == ".jpeg") {
        encoded = encode_jpeg(frame.width, frame.height, pixels);
    } else if (extension.empty()) {
        encoded = fail("the image format could not be determined: the file name has no extension");
    } else {
        encoded = fail(fmt::format("the image format of the extension {} is not supported",
                                   extension.substr(1)));
    }
    if (!encoded)
        return fail(fmt::format("{}{}", prefix, encoded.error().message()));

    // Written beside the target under a name of its own and renamed over it only when complete,
    // so a failed save leaves an existing file as it was. The name is short and random: a target
    // name near the system's length limit must not make it too long, and two programs saving
    // into one directory must not share it.
    const std::filesystem::path temporary =
        parent / fmt::format(".snapshot_{:08x}.tmp", std::random_device{}());
    auto written = replace_file(path, temporary, [&](const std::filesystem::path& target) {
        return write_file(target, *encoded);
    });
    if (!written) {
        return fail(fmt::format("{}{}: {}", prefix, path_to_utf8(path), written.error().message()));
    }
    return {};
}

std::string ppm_file_name(std::uint64_t frame_number) {
    return fmt::format("frame_{:06}.ppm", frame_number);
}

std::string ppm_header(std::uint32_t width, std::uint32_t height) {
    return fmt::format("P6\n{} {}\n255\n", width, height);
}

std::filesystem::path FrameRecorder::frame_path(std::uint64_t frame_number) const {
    return output_dir / ppm_file_name(frame_number);
}

Result<void> FrameRecorder::write_frame(const Frame& frame, std::uint64_t frame_number) const {
    const std::filesystem::path path = frame_path(frame_number);
    std::filesystem::path temporary = path;
    temporary.replace_filename(fmt::format(".{}.tmp", ppm_file_name(frame_number)));
    return replace_file(path, temporary, [&](const std::filesystem::path& target) {
        return write_ppm(frame, target);
    });
}

Result<void> write_ppm(const Frame& frame, const std::filesystem::path& path) {
    // The stream's buffer, declared first so that it outlives the stream on every path.
    auto buffer = std::make_unique<char[]>(PPM_WRITE_BUFFER_BYTES);
    std::unique_ptr<std::FILE, FileCloser> file(open_for_writing(path));
    if (!file)
        return fail(errno_text(errno));
    if (std::setvbuf(file.get(), buffer.get(), _IOFBF, PPM_WRITE_BUFFER_BYTES) != 0) {
        return fail(errno_text(errno));
    }
    const std::string header = ppm_header(frame.width, frame.height);
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
        return fail(errno_text(errno));
    }
    if (!frame.data.empty() &&
        std::fwrite(frame.data.data(), 1, frame.data.size(), file.get()) != frame.data.size()) {
        return fail(errno_text(errno));
    }
    return flush_and_close(std::move(file));
}

std::string RecordingTally::frame_lost(const std::filesystem::path& path, const Error& error) {
    ++lost_;
    if (lost_ <= REPORTED_LOSSES) {
        return fmt::format("❌ Failed to record frame {}: {}", path_to_utf8(path), error.message());
    }
    if (lost_ == REPORTED_LOSSES + 1)
        return "❌ More frames could not be recorded; the summary counts them.";
    return {};
}

std::string RecordingTally::summary() const {
    if (lost_ == 0)
        return {};
    return fmt::format("❌ Recording incomplete: {} of {} frames recorded, {} lost.\n", written_,
                       written_ + lost_, lost_);
}

}  // namespace cinlume
