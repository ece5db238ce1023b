/*
 * Finds Video4Linux2 capture nodes, opens one at a requested size and streams frames from driver
 * buffers mapped into memory. The calls go in order: open_device picks a mode, sets the format and
 * rate, and returns a Device. Then open_stream requests, maps and queues buffers and starts
 * streaming, read_frame hands out one filled buffer at a time as a Buffer, and stop_stream ends
 * streaming. State owns the descriptor, the mappings and two flags, and its destructor undoes
 * whatever of them is still in place. A Buffer holds a pointer to State and requeues its driver
 * buffer when destroyed, so it must go back before its Device is destroyed.
 */
#include "capture/v4l2/v4l2_capture_layer.hpp"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "cinlume/os_error.hpp"

namespace cinlume {

namespace {

// Used as the description of every DeviceInfo that query_devices returns.
constexpr std::string_view BACKEND_DESCRIPTION = "Video4Linux2 (V4L2) capture device";

// ioctl that retries when a signal interrupts it.
int xioctl(int fd, unsigned long request, void* arg) {
    int r = 0;
    // Only EINTR is retried; any other failure returns -1 with errno left for call_failed to read.
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// "<node>: <call>: <system text>", built from errno right after the failing call.
std::unexpected<Error> call_failed(const std::string& path, std::string_view call) {
    // errno is copied before anything else runs, so the formatting below cannot overwrite it.
    const int err = errno;
    return fail(fmt::format("{}: {}: {}", path, call, system_error_text(err)));
}

// Descriptor that closes itself.
class FileDescriptor {
  public:
    // Takes ownership of fd; a negative value, as from a failed open, means there is nothing to
    // close.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Gives up ownership and leaves -1, so the destructor no longer closes it; open_device uses
    // this to hand the descriptor to State.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

int open_node(const std::string& path) {
    int fd = -1;
    do {
        // O_NONBLOCK makes VIDIOC_DQBUF return EAGAIN instead of blocking, so read_frame does its
        // waiting in poll under its own deadline.
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A fixed-size, possibly unterminated string field of a V4L2 struct.
template <std::size_t N>
std::string field_text(const __u8 (&field)[N]) {
    const char* s = reinterpret_cast<const char*>(field);
    // strnlen stops at N, so a field that fills all N bytes with no terminator is read whole and
    // not past its end.
    return std::string(s, strnlen(s, N));
}

struct CaptureNode {
    std::string path;
    std::string card;
    std::string bus_info;
};

// The /dev/videoN nodes that capture video, in numeric order of N. Nodes that cannot be opened
// or are not V4L2 devices are left out; both the listing and open use this same order.
Result<std::vector<CaptureNode>> capture_nodes() {
    namespace fs = std::filesystem;
    std::vector<std::pair<unsigned long, std::string>> numbered;
    std::error_code ec;
    // The error_code overloads report a failing directory walk through ec instead of throwing; the
    // loop stops at the first error.
    fs::directory_iterator it("/dev", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view prefix = "video";
        // Skips other names and a bare "video" with no number after it.
        if (!name.starts_with(prefix) || name.size() == prefix.size())
            continue;
        unsigned long number = 0;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        // The whole suffix must be a decimal number: "video10" gives 10, "video0a" is skipped
        // because end stops before last.
        const auto [end, err] = std::from_chars(first, last, number);
        if (err != std::errc() || end != last)
            continue;
        numbered.emplace_back(number, it->path().string());
    }
    if (ec)
        return fail(fmt::format("/dev: {}", ec.message()));
    // Numeric order puts video2 before video10, which plain string order would reverse.
    std::sort(numbered.begin(), numbered.end());

    std::vector<CaptureNode> nodes;
    for (const auto& [number, path] : numbered) {
        // Each candidate is opened only to query it and is closed when fd leaves scope.
        FileDescriptor fd(open_node(path));
        if (fd.get() < 0)
            continue;
        v4l2_capability cap{};
        if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) < 0)
            continue;
        // device_caps describes this node; capabilities the whole physical device.
        const __u32 caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
            continue;
        nodes.push_back({path, field_text(cap.card), field_text(cap.bus_info)});
    }
    return nodes;
}

// Both MJPEG and JPEG fourccs decode the same way; any other fourcc gives nullopt and modes_at
// skips it.
std::optional<PixelFormat> pixel_format_of(__u32 fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return PixelFormat::Yuyv;
        case V4L2_PIX_FMT_NV12:
            return PixelFormat::Nv12;
        case V4L2_PIX_FMT_GREY:
            return PixelFormat::Grey;
        case V4L2_PIX_FMT_RGB24:
            return PixelFormat::Rgb24;
        case V4L2_PIX_FMT_BGR24:
            return PixelFormat::Bgr24;
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            return PixelFormat::Mjpeg;
        default:
            return std::nullopt;
    }
}

// Minimum bytes per row of a format at `width` (for NV12, of the luma plane).
std::size_t min_stride(PixelFormat format, std::uint32_t width) {
    switch (format) {
        case PixelFormat::Yuyv:
            return static_cast<std::size_t>(width) * 2;
        case PixelFormat::Nv12:
            // The luma row is read as wide as the chroma row, width rounded up to even: width 5
            // needs 6 bytes.
            return (static_cast<std::size_t>(width) + 1) / 2 * 2;
        case PixelFormat::Grey:
            return width;
        case PixelFormat::Rgb24:
        case PixelFormat::Bgr24:
            return static_cast<std::size_t>(width) * 3;
        case PixelFormat::Mjpeg:
            // Compressed data has no row size, so open_device keeps the driver's bytesperline as
            // the stride.
            return 0;
    }
    return 0;
}

// Step 0 accepts any value in range. For min 160, max 1920 and step 16, 640 passes since 480 % 16
// is 0, while 650 fails with remainder 10.
bool in_steps(__u32 value, __u32 min, __u32 max, __u32 step) {
    if (value < min || value > max)
        return false;
    return step == 0 || (value - min) % step == 0;
}

// Whether the driver offers `fourcc` at exactly the requested size.
bool size_offered(int fd, __u32 fourcc, FormatRequest request) {
    v4l2_frmsizeenum size{};
    size.pixel_format = fourcc;
    for (size.index = 0;; ++size.index) {
        // The list ends when the ioctl fails, at its end or because the driver does not list sizes
        // at all.
        if (xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
            break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            if (size.discrete.width == request.width && size.discrete.height == request.height) {
                return true;
            }
            continue;
        }
        // Stepwise and continuous ranges come as one entry.
        const auto& s = size.stepwise;
        // The first non-discrete entry alone decides, since such a range is the driver's only
        // entry.
        return in_steps(request.width, s.min_width, s.max_width, s.step_width) &&
               in_steps(request.height, s.min_height, s.max_height, s.step_height);
    }
    // A nonzero index means discrete sizes were listed and none matched; index 0 means the very
    // first call failed and there is no list.
    if (size.index != 0)
        return false;
    // A driver that cannot list its sizes: ask whether it would take this one unchanged.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = request.width;
    format.fmt.pix.height = request.height;
    format.fmt.pix.pixelformat = fourcc;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // TRY_FMT leaves the device as it is; the size counts as offered only when the driver echoes
    // it back unchanged with the same fourcc.
    return xioctl(fd, VIDIOC_TRY_FMT, &format) == 0 && format.fmt.pix.width == request.width &&
           format.fmt.pix.height == request.height && format.fmt.pix.pixelformat == fourcc;
}

// Every mode of the device at the requested size in a format this layer knows; one entry per
// listed frame rate (an interval of n/d seconds is d/n frames per second).
Result<std::vector<CaptureMode>> modes_at(int fd, const std::string& path, FormatRequest request) {
    std::vector<CaptureMode> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0;; ++desc.index) {
        if (xioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) {
            // EINVAL is how the driver marks the end of the list; any other errno is a real
            // failure.
            if (errno == EINVAL)
                break;  // end of the list
            return call_failed(path, "VIDIOC_ENUM_FMT");
        }
        const std::optional<PixelFormat> format = pixel_format_of(desc.pixelformat);
        if (!format || !size_offered(fd, desc.pixelformat, request))
            continue;

        // fps_num 0 marks a rate as unknown; open_device then leaves the driver's rate alone.
        CaptureMode mode{*format, request.width, request.height, 0, 1, desc.pixelformat};
        const std::size_t before = modes.size();
        v4l2_frmivalenum interval{};
        interval.pixel_format = desc.pixelformat;
        interval.width = request.width;
        interval.height = request.height;
        for (interval.index = 0;; ++interval.index) {
            if (xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0)
                break;
            // For a range, the shortest interval is the highest rate. An interval of 1/30 s
            // becomes fps_num 30 and fps_den 1.
            const v4l2_fract shortest = interval.type == V4L2_FRMIVAL_TYPE_DISCRETE
                                            ? interval.discrete
                                            : interval.stepwise.min;
            // A zero part would give a zero or undefined rate, so such an entry adds no mode.
            if (shortest.numerator != 0 && shortest.denominator != 0) {
                mode.fps_num = shortest.denominator;
                mode.fps_den = shortest.numerator;
                modes.push_back(mode);
            }
            if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;  // one range entry
        }
        // A format at this size with no usable rate is still offered once, with rate unknown.
        if (modes.size() == before)
            modes.push_back(mode);  // rate unknown
    }
    return modes;
}

}  // namespace

// Device holds State through a unique_ptr, so its address stays fixed when a Device moves, which
// the pointer in each Buffer relies on.
struct V4l2CaptureLayer::State {
    struct Mapping {
        void* start = nullptr;
        std::size_t length = 0;
    };

    State(std::string path, int fd) : path(std::move(path)), fd(fd) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        // Streaming is stopped before the buffers are unmapped and freed, and the descriptor is
        // closed last.
        if (streaming) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &type);
        }
        release_buffers();
        ::close(fd);
    }

    // Unmaps every buffer and gives the driver's buffers back; errors are of no use here.
    void release_buffers() {
        // Both the destructor and open_stream's failure paths call this. A second call does
        // nothing, since mappings are cleared and the flag is reset.
        for (const Mapping& m : mappings)
            ::munmap(m.start, m.length);
        mappings.clear();
        if (buffers_requested) {
            // A count of zero asks the driver to free every buffer it allocated for this
            // descriptor.
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(fd, VIDIOC_REQBUFS, &none);
            buffers_requested = false;
        }
    }

    std::string path;
    int fd;
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The larger of the driver's bytesperline and min_stride for the format and width.
    std::size_t stride = 0;
    std::vector<Mapping> mappings;
    bool buffers_requested = false;
    bool streaming = false;
};

V4l2CaptureLayer::Device::Device(std::unique_ptr<State> state) : state_(std::move(state)) {}
V4l2CaptureLayer::Device::Device(Device&&) noexcept = default;
V4l2CaptureLayer::Device& V4l2CaptureLayer::Device::operator=(Device&&) noexcept = default;
V4l2CaptureLayer::Device::~Device() = default;

// The source is left with a null state, so its destructor requeues nothing.
V4l2CaptureLayer::Buffer::Buffer(Buffer&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), index_(other.index_), frame_(other.frame_) {}

V4l2CaptureLayer::Buffer& V4l2CaptureLayer::Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        // Any buffer this object already holds goes back to the driver before it takes over the
        // other's.
        hand_back();
        state_ = std::exchange(other.state_, nullptr);
        index_ = other.index_;
        frame_ = other.frame_;
    }
    return *this;
}

V4l2CaptureLayer::Buffer::~Buffer() {
    hand_back();
}

// Requeues the held driver buffer so the driver can fill it again; a null state means nothing is
// held.
void V4l2CaptureLayer::Buffer::hand_back() {
    if (state_ == nullptr)
        return;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index_;
    // Fails only when the device is gone or stopped; the next read reports that.
    xioctl(state_->fd, VIDIOC_QBUF, &buffer);
    state_ = nullptr;
}

// Index i is a position in capture_nodes' order, which open_device also uses, so an index keeps
// naming the same node only while the set of nodes in /dev does not change.
Result<std::vector<DeviceInfo>> V4l2CaptureLayer::query_devices() const {
    auto nodes = capture_nodes();
    if (!nodes)
        return std::unexpected(nodes.error());
    std::vector<DeviceInfo> devices;
    for (std::size_t i = 0; i < nodes->size(); ++i) {
        const CaptureNode& node = (*nodes)[i];
        devices.push_back({static_cast<std::uint32_t>(i), node.card,
                           std::string(BACKEND_DESCRIPTION),
                           fmt::format("{} ({})", node.path, node.bus_info)});
    }
    return devices;
}

Result<V4l2CaptureLayer::Device> V4l2CaptureLayer::open_device(std::uint32_t index,
                                                               FormatRequest request) const {
    auto nodes = capture_nodes();
    if (!nodes)
        return std::unexpected(nodes.error());
    if (index >= nodes->size()) {
        return fail(
            fmt::format("no video capture device with index {} ({} found)", index, nodes->size()));
    }
    const std::string& path = (*nodes)[index].path;
    // Until release below, any early return closes this descriptor through FileDescriptor.
    FileDescriptor fd(open_node(path));
    if (fd.get() < 0)
        return call_failed(path, "open");

    auto modes = modes_at(fd.get(), path, request);
    if (!modes)
        return std::unexpected(modes.error());
    const std::optional<CaptureMode> mode = choose_capture_mode(*modes, request);
    if (!mode) {
        return fail(fmt::format("{}: no {}x{} mode in a supported pixel format", path,
                                request.width, request.height));
    }

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = request.width;
    format.fmt.pix.height = request.height;
    format.fmt.pix.pixelformat = mode->native;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // S_FMT may adjust the request to what the driver can do, so the result is checked below.
    if (xioctl(fd.get(), VIDIOC_S_FMT, &format) < 0)
        return call_failed(path, "VIDIOC_S_FMT");
    if (format.fmt.pix.width != request.width || format.fmt.pix.height != request.height ||
        format.fmt.pix.pixelformat != mode->native) {
        return fail(fmt::format("{}: the driver set {}x{} instead of {}x{}", path,
                                format.fmt.pix.width, format.fmt.pix.height, request.width,
                                request.height));
    }

    // Ask for the chosen rate where the driver lets the application set one.
    if (mode->fps_num != 0) {
        // Drivers without V4L2_CAP_TIMEPERFRAME, or where G_PARM fails, keep their own rate.
        // timeperframe is the inverse of the rate: 30/1 fps is written as 1/30.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd.get(), VIDIOC_G_PARM, &parm) == 0 &&
            (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
            parm.parm.capture.timeperframe.numerator = mode->fps_den;
            parm.parm.capture.timeperframe.denominator = mode->fps_num;
            if (xioctl(fd.get(), VIDIOC_S_PARM, &parm) < 0) {
                return call_failed(path, "VIDIOC_S_PARM");
            }
        }
    }

    auto state = std::make_unique<State>(path, fd.release());
    state->format = mode->format;
    state->width = request.width;
    state->height = request.height;
    // For 640-wide YUYV, min_stride is 1280. A padded bytesperline of 1344 is kept, while a driver
    // reporting 0 yields 1280.
    state->stride =
        std::max<std::size_t>(format.fmt.pix.bytesperline, min_stride(mode->format, request.width));
    return Device(std::move(state));
}

Result<void> V4l2CaptureLayer::open_stream(Device& device) const {
    State& s = device.state();
    v4l2_requestbuffers request{};
    // The driver may grant a different count and writes it back into request.count, which the
    // loops below use.
    request.count = buffer_count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(s.fd, VIDIOC_REQBUFS, &request) < 0)
        return call_failed(s.path, "VIDIOC_REQBUFS");
    // Set right after the request succeeds, so release_buffers frees them even on the zero-count
    // path.
    s.buffers_requested = true;
    if (request.count == 0) {
        s.release_buffers();
        return fail(fmt::format("{}: the driver granted no capture buffers", s.path));
    }

    // Any failure from here on unmaps what was mapped and returns the driver's buffers.
    auto undo = [&s](std::unexpected<Error> error) {
        s.release_buffers();
        return error;
    };
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(s.fd, VIDIOC_QUERYBUF, &buffer) < 0) {
            return undo(call_failed(s.path, "VIDIOC_QUERYBUF"));
        }
        // MAP_SHARED at the driver's offset maps the buffer itself, so frames are read in place.
        void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd,
                             buffer.m.offset);
        if (start == MAP_FAILED)
            return undo(call_failed(s.path, "mmap"));
        s.mappings.push_back({start, buffer.length});
    }
    // Every buffer is queued before STREAMON so the driver has somewhere to put the first frames.
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(s.fd, VIDIOC_QBUF, &buffer) < 0)
            return undo(call_failed(s.path, "VIDIOC_QBUF"));
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(s.fd, VIDIOC_STREAMON, &type) < 0) {
        return undo(call_failed(s.path, "VIDIOC_STREAMON"));
    }
    s.streaming = true;
    return {};
}

Result<std::optional<V4l2CaptureLayer::Buffer>> V4l2CaptureLayer::read_frame(
    Device& device, std::chrono::milliseconds wait) const {
    State& s = device.state();
    // The deadline is fixed once, so a wakeup without a frame does not extend the wait. ceil
    // rounds up, so 0.4 ms left waits 1 ms instead of ending early.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{s.fd, POLLIN, 0};
        // The timeout is capped at 60000 ms to fit poll's int; longer waits go round the loop
        // until the deadline.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0) {
            // An interrupted poll ends this read with no frame instead of retrying.
            if (errno == EINTR)
                return std::nullopt;  // a signal: let the camera look at its stop request
            return call_failed(s.path, "poll");
        }
        if (ready == 0)
            continue;  // the deadline check above ends the wait

        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // On the non-blocking descriptor, EAGAIN means no frame is ready.
        if (xioctl(s.fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno != EAGAIN)
                return call_failed(s.path, "VIDIOC_DQBUF");  // ENODEV: unplugged
            // An error or hangup with no frame to dequeue means streaming has ended.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                return fail(fmt::format("{}: the device stopped streaming", s.path));
            }
            continue;  // woken without a frame
        }
        if (buffer.index >= s.mappings.size()) {
            return fail(
                fmt::format("{}: the driver returned unknown buffer {}", s.path, buffer.index));
        }
        const State::Mapping& m = s.mappings[buffer.index];
        // V4L2 rows come top first, hence bottom_up false. The span is cut to the mapping's
        // length, so a bytesused larger than the mapping cannot point past it; a short frame is
        // left for decode_to_rgb to reject.
        RawFrame frame{s.format,
                       s.width,
                       s.height,
                       s.stride,
                       false,
                       {static_cast<const std::uint8_t*>(m.start),
                        std::min<std::size_t>(buffer.bytesused, m.length)}};
        // The Buffer is made before the error check, so on continue its destructor requeues the
        // corrupted frame.
        Buffer held(s, buffer.index, frame);
        // A frame the driver marks as corrupted goes back at once; wait for the next one.
        if (buffer.flags & V4L2_BUF_FLAG_ERROR)
            continue;
        return std::optional<Buffer>(std::move(held));
    }
}

Result<void> V4l2CaptureLayer::stop_stream(Device& device) const {
    State& s = device.state();
    if (!s.streaming)
        return {};
    // Cleared before STREAMOFF, so the State destructor does not repeat it even when the call
    // below fails.
    s.streaming = false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(s.fd, VIDIOC_STREAMOFF, &type) < 0)
        return call_failed(s.path, "VIDIOC_STREAMOFF");
    return {};
}

}  // namespace cinlume
