#include "capture/virtual_camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/pixel_math.hpp"

namespace cinlume {

namespace {

constexpr Rgb EYE_WHITE{245, 245, 250};
constexpr Rgb IRIS{30, 20, 15};

// One row of the head ellipse: pixels with u <= 1 get the shaded skin colour. u is
// non-increasing up to the centre and non-decreasing after it, so the painted pixels of a row are
// one run; the shade is computed branch-free over the row's columns so the loop vectorises.
void paint_head_row(Frame& frame, std::uint32_t y, std::uint32_t x0, std::uint32_t x1, float cx,
                    float cy, float ax, float ay) {
    const float ny = (static_cast<float>(y) - cy) / ay;
    const float ny2 = ny * ny;
    std::uint8_t* __restrict row = frame.data.data() + frame.pixel_index(0, y);
    for (std::uint32_t x = x0; x <= x1; ++x) {
        const float nx = (static_cast<float>(x) - cx) / ax;
        const float u = nx * nx + ny2;
        if (u <= 1.0f) {
            const float shade = u * -0.25f + 1.0f;
            row[x * 3 + 0] = sat8(shade * 228.0f);
            row[x * 3 + 1] = sat8(shade * 185.0f);
            row[x * 3 + 2] = sat8(shade * 155.0f);
        }
    }
}

}  // namespace

void paint_backdrop_rows(Frame& frame, std::uint32_t y_begin, std::uint32_t y_end) {
    const float h = static_cast<float>(frame.height);
    std::uint8_t* data = frame.data.data();
    const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 3;
    for (std::uint32_t y = y_begin; y < y_end; ++y) {
        const float t = static_cast<float>(y) / h;
        const std::uint8_t r = sat8(t * 15.0f + 25.0f);
        const std::uint8_t g = sat8(t * 20.0f + 30.0f);
        const std::uint8_t b = sat8(t * 30.0f + 45.0f);
        std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
        if (row_bytes == 0)
            continue;
        row[0] = r;
        row[1] = g;
        row[2] = b;
        // Every pixel of the row is the same: double the filled prefix until the row is full.
        for (std::size_t filled = 3; filled < row_bytes; filled *= 2) {
            std::memcpy(row + filled, row, std::min(filled, row_bytes - filled));
        }
    }
}

Frame render_studio_subject(std::uint32_t width, std::uint32_t height, float elapsed_s) {
    // No zeroing: the painting writes every byte.
    Frame frame = Frame::new_frame_for_overwrite(width, height);
    paint_studio_subject(frame, elapsed_s);
    return frame;
}

void paint_studio_subject(Frame& frame, float elapsed_s) {
    const std::uint32_t width = frame.width;
    const std::uint32_t height = frame.height;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const float T = elapsed_s;
    if (width == 0 || height == 0)
        return;  // no pixels (and W - 1, H - 1 below would not bound the loops)

    paint_backdrop_rows(frame, 0, height);

    // Head: swings by 15 % of the width and bobs by 5 % of the height.
    const float cx = (0.15f * W) * std::sin(0.8f * T) + 0.5f * W;
    const float cy = (0.05f * H) * std::cos(0.4f * T) + 0.45f * H;
    const float ax = W * 0.12f;
    const float ay = H * 0.18f;

    const std::uint32_t x0 = sat32(std::max(cx - ax, 0.0f));
    const std::uint32_t x1 = sat32(std::min(ax + cx, W - 1.0f));
    const std::uint32_t y0 = sat32(std::max(cy - ay, 0.0f));
    const std::uint32_t y1 = sat32(std::min(ay + cy, H - 1.0f));
    // x1 and y1 are at most W - 1 and H - 1, so the inclusive loops terminate.
    for (std::uint32_t y = y0; y <= y1; ++y) {
        paint_head_row(frame, y, x0, x1, cx, cy, ax, ay);
    }

    // Eyes: white ellipse with the iris disc below its centre; the two tests are independent.
    const float ew = ax * 0.1f;
    const float eh = 0.7f * ew;
    const float ecy = cy + ay * -0.15f;
    const float eye_offset = 0.35f * ax;
    const float lx = cx - eye_offset;
    const float rx = eye_offset + cx;
    const float ir = 0.45f * ew;
    const float iy = 0.28f * ew + ecy;

    const std::uint32_t ey0 = sat32(std::max(ecy - eh, 0.0f));
    const std::uint32_t ey1 = sat32(std::min(eh + ecy, H - 1.0f));
    for (const float ex : {lx, rx}) {
        const std::uint32_t ex0 = sat32(std::max(ex - ew, 0.0f));
        const std::uint32_t ex1 = sat32(std::min(ew + ex, W - 1.0f));
        for (std::uint32_t y = ey0; y <= ey1; ++y) {
            const float fy = static_cast<float>(y);
            const float wy = (fy - ecy) / eh;
            const float iyy = (fy - iy) / ir;
            for (std::uint32_t x = ex0; x <= ex1; ++x) {
                const float d = static_cast<float>(x) - ex;
                const float wx = d / ew;
                if (wx * wx + wy * wy <= 1.0f)
                    frame.set_pixel(x, y, EYE_WHITE);
                const float ixx = d / ir;
                if (ixx * ixx + iyy * iyy <= 1.0f)
                    frame.set_pixel(x, y, IRIS);
            }
        }
    }
}

VirtualCamera::VirtualCamera(std::uint32_t width, std::uint32_t height)
    : width(width),
      height(height),
      running(std::make_shared<std::atomic<bool>>(false)),
      started_at(MonotonicClock::now()) {}

Result<void> VirtualCamera::start() {
    running->exchange(true);
    started_at = MonotonicClock::now();
    frame_count = 0;
    return {};
}

Result<Frame> VirtualCamera::capture_frame() {
    if (!running->load())
        return fail("Virtual camera is stopped");
    ++frame_count;
    const float elapsed = seconds_f32(started_at, MonotonicClock::now());
    Frame frame = render_studio_subject(width, height, elapsed);
    frame.timestamp_ms = whole_millis(started_at, MonotonicClock::now());
    return frame;
}

Result<void> VirtualCamera::stop() {
    running->exchange(false);
    return {};
}

}  // namespace cinlume
