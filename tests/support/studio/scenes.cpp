/*
 * Builds the frames and clips that studio tests compare against: solid and seeded random frames,
 * the virtual presenter at a given time, and the presenter run through detector and auto-framer
 * frame by frame. It also writes clips as 4:2:0 YUV4MPEG2 through Y4mWriter and finds the bounding
 * box of pixels that pass a colour test. presenter_detection keeps its result in a function-local
 * static, so the detector runs on the first call only.
 */
#include "scenes.hpp"

#include <algorithm>
#include <stdexcept>

#include "capture/virtual_camera.hpp"
#include "streams/y4m_writer.hpp"
#include "tracking/face_detector.hpp"

namespace cinlume::test {

Frame filled_frame(std::uint32_t width, std::uint32_t height, Rgb colour) {
    Frame f = Frame::new_frame(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            f.set_pixel(x, y, colour);
    return f;
}

Frame random_frame(std::uint32_t width, std::uint32_t height, std::mt19937& rng) {
    Frame f = Frame::new_frame(width, height);
    // Each byte takes the low 8 bits of one rng() draw, in memory order. The same seed and size
    // always give the same frame, but a different size shifts every later draw.
    for (auto& b : f.data)
        b = static_cast<std::uint8_t>(rng());
    return f;
}

Frame random_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    return random_frame(width, height, rng);
}

Frame presenter_frame(float t) {
    return render_studio_subject(CANVAS_WIDTH, CANVAS_HEIGHT, t);
}

const FaceDetection& presenter_detection() {
    // The lambda runs once on first use. If it throws, the static stays uninitialised and the next
    // call tries again.
    static const FaceDetection found = [] {
        const std::optional<FaceDetection> d = FaceDetector{}.detect(presenter_frame());
        if (!d)
            throw std::logic_error("the detector finds no face on the virtual presenter");
        return *d;
    }();
    return found;
}

FramedPresenter framed_presenter(std::uint32_t frames) {
    FaceDetector detector;
    FramedPresenter scene;
    for (std::uint32_t n = 0; n < frames; ++n) {
        // Frame n is n/60 s into the scene; frame 90, for example, shows t = 1.5.
        scene.captured = presenter_frame(static_cast<float>(n) / 60.0f);
        // The framer is updated before it renders, so the canvas already reflects this frame's
        // detection, even when that detection is empty.
        scene.framer.update(detector.detect(scene.captured));
        scene.canvas = scene.framer.render(scene.captured, CANVAS_WIDTH, CANVAS_HEIGHT);
        // Each pass overwrites all four members, so only the last frame's state is returned.
        scene.face = detector.detect(scene.canvas);
    }
    return scene;
}

namespace {

bool write_clip_frames(Y4mWriter& writer, int count, ClipFrame frame_at) {
    // Stops at the first frame that fails to write, so later frames are never generated.
    for (int k = 0; k < count; ++k) {
        if (!writer.write_frame(frame_at(k)))
            return false;
    }
    return true;
}

}  // namespace

bool write_y4m_clip(std::FILE* file, int count, int rate, ClipFrame frame_at) {
    // The explicit flush makes every frame reach the still-open file. Because of the
    // short-circuit, a failed frame skips the flush.
    Y4mWriter writer(file, false, "clip", ChromaLayout::C420, static_cast<std::uint32_t>(rate), 1);
    return write_clip_frames(writer, count, frame_at) && std::fflush(file) == 0;
}

bool write_y4m_clip(const std::filesystem::path& path, int count, int rate, ClipFrame frame_at) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr)
        return false;
    Y4mWriter writer(file, true, path.string(), ChromaLayout::C420,
                     static_cast<std::uint32_t>(rate), 1);
    return write_clip_frames(writer, count, frame_at);
}

PixelRect extent_of(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                    PixelTest inside) {
    // The box starts inverted, so the first matching pixel sets all four bounds. For one hit at
    // (5, 3) the result is {5, 3, 1, 1}.
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows must be packed with no padding, 3 bytes per pixel, because the pointer only ever
        // advances by 3.
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3) {
            if (!inside(rgb[0], rgb[1], rgb[2]))
                continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return x1 < x0 ? PixelRect{} : PixelRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

PixelRect black_extent(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb) {
    return extent_of(width, height, rgb, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // A pixel with any channel at 8 or above falls outside the box.
        return r < 8 && g < 8 && b < 8;
    });
}

}  // namespace cinlume::test
