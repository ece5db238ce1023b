/*
 * Puts the device layer's calls onto a Video4Linux2 node. open() opens the path and hands the
 * descriptor to a V4l2OutputDevice, which owns it from then on. That object turns each call into
 * an ioctl or a write(2) and returns the errno value on failure, which the writer turns into
 * messages. The format, frame-rate and capability calls all work on the output buffer type.
 */
#include "streams/v4l2/v4l2_output_layer.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace cinlume {

// The header's codes must equal the kernel's, since set_format passes pixel_format to S_FMT
// unchanged and the writer compares the driver's answer with it.
static_assert(FOURCC_YUYV == V4L2_PIX_FMT_YUYV && FOURCC_I420 == V4L2_PIX_FMT_YUV420 &&
              FOURCC_RGB24 == V4L2_PIX_FMT_RGB24);

namespace {

// ioctl that retries when a signal interrupts it; 0 or the errno value.
int xioctl(int fd, unsigned long request, void* arg) {
    int r = 0;
    do {
        // EINTR means a signal came before the call did anything, so the call is repeated; any
        // other failure ends the loop.
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r == -1 ? errno : 0;
}

// A fixed-size, possibly unterminated string field of a V4L2 struct.
template <std::size_t N>
std::string field_text(const __u8 (&field)[N]) {
    const char* s = reinterpret_cast<const char*>(field);
    // strnlen stops at N, so a field filled to its last byte without a terminator yields all N
    // characters and nothing past the array is read.
    return std::string(s, strnlen(s, N));
}

class V4l2OutputDevice final : public VideoOutputDevice {
  public:
    explicit V4l2OutputDevice(int fd) : fd_(fd) {}
    // Copies are deleted because each owner closes fd_ on destruction, and two owners would close
    // it twice.
    V4l2OutputDevice(const V4l2OutputDevice&) = delete;
    V4l2OutputDevice& operator=(const V4l2OutputDevice&) = delete;
    ~V4l2OutputDevice() override { ::close(fd_); }

    DeviceCall<VideoDeviceCapabilities> query_capabilities() override {
        v4l2_capability cap{};
        if (const int error = xioctl(fd_, VIDIOC_QUERYCAP, &cap); error != 0)
            return std::unexpected(error);
        // device_caps describes this node; capabilities the whole device (older drivers only
        // fill the latter).
        const __u32 caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
        return VideoDeviceCapabilities{field_text(cap.driver), field_text(cap.card),
                                       (caps & V4L2_CAP_VIDEO_OUTPUT) != 0};
    }

    DeviceCall<void> set_format(VideoDeviceFormat& format) override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        fmt.fmt.pix.width = format.width;
        fmt.fmt.pix.height = format.height;
        fmt.fmt.pix.pixelformat = format.pixel_format;
        fmt.fmt.pix.bytesperline = format.bytes_per_line;
        fmt.fmt.pix.sizeimage = format.image_bytes;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // The writer's conversion: BT.601 limited range for YUV, sRGB for RGB.
        const bool rgb = format.pixel_format == V4L2_PIX_FMT_RGB24;
        fmt.fmt.pix.colorspace = rgb ? V4L2_COLORSPACE_SRGB : V4L2_COLORSPACE_SMPTE170M;
        fmt.fmt.pix.ycbcr_enc = rgb ? V4L2_YCBCR_ENC_DEFAULT : V4L2_YCBCR_ENC_601;
        fmt.fmt.pix.quantization = rgb ? V4L2_QUANTIZATION_FULL_RANGE : V4L2_QUANTIZATION_LIM_RANGE;
        if (const int error = xioctl(fd_, VIDIOC_S_FMT, &fmt); error != 0)
            return std::unexpected(error);
        // format is overwritten with what the driver set, which VideoDeviceOutput::open compares
        // with what it asked for.
        format = VideoDeviceFormat{fmt.fmt.pix.width, fmt.fmt.pix.height, fmt.fmt.pix.pixelformat,
                                   fmt.fmt.pix.bytesperline, fmt.fmt.pix.sizeimage};
        return {};
    }

    DeviceCall<void> set_frame_rate(std::uint32_t rate_num, std::uint32_t rate_den) override {
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        // V4L2 takes the time per frame, the inverse of the rate: 30 frames per second (rate_num
        // 30, rate_den 1) becomes 1/30 s.
        parm.parm.output.timeperframe.numerator = rate_den;
        parm.parm.output.timeperframe.denominator = rate_num;
        if (const int error = xioctl(fd_, VIDIOC_S_PARM, &parm); error != 0)
            return std::unexpected(error);
        return {};
    }

    DeviceCall<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        // One write(2) per call, which may take fewer bytes than given; EINTR comes back like any
        // other errno, and the writer's put() repeats the call.
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0)
            return std::unexpected(errno);
        return static_cast<std::size_t>(written);
    }

  private:
    int fd_;
};

}  // namespace

DeviceCall<std::unique_ptr<VideoOutputDevice>> V4l2OutputLayer::open(const std::string& path) {
    int fd = -1;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec; an open interrupted by a
        // signal is retried.
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(errno);
    return std::make_unique<V4l2OutputDevice>(fd);
}

Result<std::unique_ptr<VideoDeviceLayer>> platform_video_device_layer() {
    return std::make_unique<V4l2OutputLayer>();
}

}  // namespace cinlume
