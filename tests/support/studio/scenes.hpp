#pragma once

// Frames and scenes for the studio's tests and benchmarks, made by the studio's own code (the
// virtual camera, the face detector, the auto-framer), so they always show what the program
// shows.

#include <cstdint>
#include <optional>
#include <random>

#include "image/canvas.hpp"
#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "tracking/auto_framing.hpp"

namespace cinlume::test {

// A frame of one colour.
Frame filled_frame(std::uint32_t width, std::uint32_t height, Rgb colour);

// A frame of random bytes, one draw of `rng` per byte (its low byte), in memory order.
Frame random_frame(std::uint32_t width, std::uint32_t height, std::mt19937& rng);
// The same from a fresh generator seeded with `seed`.
Frame random_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed);

// The virtual camera's presenter `t` seconds after the start, on a canvas-sized frame.
Frame presenter_frame(float t = 0.0f);

// What the face detector reports on presenter_frame(0), found once.
const FaceDetection& presenter_detection();

// The moving presenter as the pipeline frames it: for each of `frames` camera frames at 60 per
// second, the detection on the captured frame moves the cameraman, who renders the canvas, and
// the detector looks at that canvas too.
struct FramedPresenter {
    Frame captured;                     // the last camera frame
    AutoFramer framer;                  // the cameraman after it
    Frame canvas;                       // its render of the last camera frame
    std::optional<FaceDetection> face;  // the detection on that canvas
};
FramedPresenter framed_presenter(std::uint32_t frames);

}  // namespace cinlume::test
