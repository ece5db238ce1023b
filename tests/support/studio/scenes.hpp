#pragma once

// Frames and scenes for the studio's tests and benchmarks, made by the studio's own code (the
// virtual camera, the face detector, the auto-framer), so they always show what the program
// shows.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "image/canvas.hpp"
#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "image/row_runner.hpp"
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

// Clips as the program reads them: `count` frames, frame_at(0) ... frame_at(count - 1), as a
// 4:2:0 YUV4MPEG2 stream at `rate` frames per second, into `file` (left open) or a new file at
// `path`. False when a frame cannot be written.
using ClipFrame = FunctionRef<Frame(int index)>;
bool write_y4m_clip(std::FILE* file, int count, int rate, ClipFrame frame_at);
bool write_y4m_clip(const std::filesystem::path& path, int count, int rate, ClipFrame frame_at);

// Bounding box of the pixels of a packed RGB picture for which inside(r, g, b) holds; empty when
// there are none.
using PixelTest = FunctionRef<bool(std::uint8_t r, std::uint8_t g, std::uint8_t b)>;
PixelRect extent_of(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb,
                    PixelTest inside);
// The same for the black pixels (every channel below 8): a cover painted over a clip.
PixelRect black_extent(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgb);

}  // namespace cinlume::test
