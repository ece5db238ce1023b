#include "capture/virtual_camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/pixel_math.hpp"

namespace cinlume {

namespace {

constexpr Rgb EYE_WHITE{245, 245, 250};
constexpr Rgb IRIS{30, 20, 15};

// The shaded skin colour of a pixel with u <= 1.
void paint_skin(std::uint8_t* pixel, float u) {
    const float shade = u * -0.25f + 1.0f;
    pixel[0] = sat8(shade * 228.0f);
    pixel[1] = sat8(shade * 185.0f);
    pixel[2] = sat8(shade * 155.0f);
}

#if defined(__SSE2__)
// sat8 on four lanes: NaN and values up to 0 give 0 (maxps returns its second operand then),
// values from 255 up give 255, the rest truncate.
__m128i sat8_lanes(__m128 v) {
    const __m128 limited = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(limited);
}

// The lanes' low bytes as one 32-bit word, lane i in byte i (x86: little-endian).
std::uint32_t pack_lanes(__m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
#endif

}  // namespace

void paint_head_row_reference(Frame& frame, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                              float cx, float cy, float ax, float ay) {
    const float ny = (static_cast<float>(y) - cy) / ay;
    std::uint8_t* row = frame.data.data() + frame.pixel_index(0, y);
    for (std::uint32_t x = x0; x <= x1; ++x) {
        const float nx = (static_cast<float>(x) - cx) / ax;
        const float u = nx * nx + ny * ny;
        if (u <= 1.0f)
            paint_skin(row + x * 3, u);
    }
}

void paint_head_row_sse2(Frame& frame, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                         float cx, float cy, float ax, float ay) {
    const float ny = (static_cast<float>(y) - cy) / ay;
    const float ny2 = ny * ny;
    std::uint8_t* row = frame.data.data() + frame.pixel_index(0, y);
    std::uint32_t x = x0;
#if defined(__SSE2__)
    // Four columns at a time: the same float operations per lane, then the pixels inside the
    // ellipse stored one by one (they form one run per row, so the test is well predicted).
    const __m128 cxv = _mm_set1_ps(cx);
    const __m128 axv = _mm_set1_ps(ax);
    const __m128 ny2v = _mm_set1_ps(ny2);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; x <= x1 && x1 - x >= 3; x += 4) {
        const __m128 xf = _mm_cvtepi32_ps(
            _mm_add_epi32(_mm_set1_epi32(static_cast<int>(x)), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 nx = _mm_div_ps(_mm_sub_ps(xf, cxv), axv);
        const __m128 u = _mm_add_ps(_mm_mul_ps(nx, nx), ny2v);
        const int inside = _mm_movemask_ps(_mm_cmple_ps(u, one));
        if (inside == 0)
            continue;
        const __m128 shade = _mm_add_ps(_mm_mul_ps(u, _mm_set1_ps(-0.25f)), one);
        const std::uint32_t r = pack_lanes(sat8_lanes(_mm_mul_ps(shade, _mm_set1_ps(228.0f))));
        const std::uint32_t g = pack_lanes(sat8_lanes(_mm_mul_ps(shade, _mm_set1_ps(185.0f))));
        const std::uint32_t b = pack_lanes(sat8_lanes(_mm_mul_ps(shade, _mm_set1_ps(155.0f))));
        for (int lane = 0; lane < 4; ++lane) {
            if ((inside >> lane) & 1) {
                std::uint8_t* pixel = row + (x + static_cast<std::uint32_t>(lane)) * 3;
                pixel[0] = static_cast<std::uint8_t>(r >> (8 * lane));
                pixel[1] = static_cast<std::uint8_t>(g >> (8 * lane));
                pixel[2] = static_cast<std::uint8_t>(b >> (8 * lane));
            }
        }
    }
#endif
    for (; x <= x1; ++x) {
        const float nx = (static_cast<float>(x) - cx) / ax;
        const float u = nx * nx + ny2;
        if (u <= 1.0f)
            paint_skin(row + x * 3, u);
    }
}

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

    // Head: swings by 15 % of the width and bobs by 5 % of the height.
    const float cx = (0.15f * W) * std::sin(0.8f * T) + 0.5f * W;
    const float cy = (0.05f * H) * std::cos(0.4f * T) + 0.45f * H;
    const float ax = W * 0.12f;
    const float ay = H * 0.18f;

    const std::uint32_t x0 = sat32(std::max(cx - ax, 0.0f));
    const std::uint32_t x1 = sat32(std::min(ax + cx, W - 1.0f));
    const std::uint32_t y0 = sat32(std::max(cy - ay, 0.0f));
    const std::uint32_t y1 = sat32(std::min(ay + cy, H - 1.0f));
    // Each row gets its backdrop and then, while it is still in cache, its part of the head (the
    // same writes in the same order per row as painting the whole backdrop first: no row's
    // bytes depend on another row's). y1 is at most H - 1.
    for (std::uint32_t y = 0; y < height; ++y) {
        paint_backdrop_rows(frame, y, y + 1);
        if (y >= y0 && y <= y1)
            paint_head_row_sse2(frame, y, x0, x1, cx, cy, ax, ay);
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
    : width_(width),
      height_(height),
      running_(std::make_shared<std::atomic<bool>>(false)),
      started_at_(MonotonicClock::now()) {}

Result<void> VirtualCamera::start() {
    running_->exchange(true);
    started_at_ = MonotonicClock::now();
    frame_count_ = 0;
    return {};
}

Result<Frame> VirtualCamera::capture_frame() {
    if (!running_->load())
        return fail("Virtual camera is stopped");
    ++frame_count_;
    const float elapsed = seconds_f32(started_at_, MonotonicClock::now());
    Frame frame = render_studio_subject(width_, height_, elapsed);
    frame.timestamp_ms = whole_millis(started_at_, MonotonicClock::now());
    return frame;
}

Result<void> VirtualCamera::stop() {
    running_->exchange(false);
    return {};
}

}  // namespace cinlume
