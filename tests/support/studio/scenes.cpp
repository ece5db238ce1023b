#include "scenes.hpp"

#include <stdexcept>

#include "capture/virtual_camera.hpp"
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
        scene.captured = presenter_frame(static_cast<float>(n) / 60.0f);
        scene.framer.update(detector.detect(scene.captured));
        scene.canvas = scene.framer.render(scene.captured, CANVAS_WIDTH, CANVAS_HEIGHT);
        scene.face = detector.detect(scene.canvas);
    }
    return scene;
}

}  // namespace cinlume::test
