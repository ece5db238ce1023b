#pragma once

// Camera clips made from the photographs of Debian's OpenCV documentation package: slow pans
// and zooms across a portrait and a footballer, the same pictures held still, two people side by
// side, a small face and a second person who comes and goes. Shared by the natural-framing tests
// and the benchmark that measures them. Header only, as photos.hpp: just programs that link
// libjpeg include it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/canvas.hpp"
#include "image/frame.hpp"
#include "image/geometry.hpp"
#include "photos.hpp"
#include "scenes.hpp"
#include "tracking/resample.hpp"

namespace cinlume::test {

// The frontal portrait of the documentation pages (320 x 320).
inline const Frame& portrait_photo() {
    static const Frame frame = read_jpeg(DOC_PICTURES / "face_swapped.jpg");
    return frame;
}

// The footballer (548 x 342), his face turned three-quarters.
inline const Frame& footballer_photo() {
    static const Frame frame = read_jpeg(PHOTOS / "messi5.jpg");
    return frame;
}

// `window` of `source` at w x h, by the cameraman's fast resampler (the reference's bytes).
inline Frame show(const Frame& source, const NormRect& window, std::uint32_t w = CANVAS_WIDTH,
                  std::uint32_t h = CANVAS_HEIGHT) {
    const ResampleGeometry g = resample_geometry(window, source.width, source.height, w, h);
    ColumnTable columns;
    RowCache cache;
    Frame canvas = Frame::new_frame(w, h);
    build_column_table(g, w, columns);
    resample_rows_sse2(source, g, columns, cache, canvas, 0, h);
    return canvas;
}

// A window of the picture's proportions on a 16:9 frame: `height` source heights high, centred
// on `centre`.
inline NormRect camera_window(const Frame& source, NormPoint centre, float height) {
    const float width = height * (16.0f / 9.0f) * static_cast<float>(source.height) /
                        static_cast<float>(source.width);
    return {centre.x - 0.5f * width, centre.y - 0.5f * height, width, height};
}

// A pan and zoom: the camera window's centre moves from `from` to `to` and its height from
// `size_from` to `size_to` over `moving` frames, then holds still for `still` frames.
struct PhotoPan {
    NormPoint from;
    NormPoint to;
    float size_from;
    float size_to;
    std::uint32_t moving;
    std::uint32_t still;

    NormRect window(const Frame& source, std::uint32_t i) const {
        const std::uint32_t k = std::min(i, moving > 0 ? moving - 1 : 0);
        const float t = moving > 1 ? static_cast<float>(k) / static_cast<float>(moving - 1) : 0.0f;
        return camera_window(source, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t},
                             size_from + (size_to - size_from) * t);
    }
    std::vector<Frame> frames(const Frame& source, std::uint32_t w = CANVAS_WIDTH,
                              std::uint32_t h = CANVAS_HEIGHT) const {
        std::vector<Frame> out;
        for (std::uint32_t i = 0; i < moving + still; ++i) {
            if (i >= moving && i > 0) {
                out.push_back(out.back().copy());  // held still: the very same picture
                continue;
            }
            out.push_back(show(source, window(source, i), w, h));
        }
        return out;
    }
};

// Pastes `part` of `source`, scaled by `scale`, with its top-left corner at (x, y) of `frame`.
inline void paste(Frame& frame, const Frame& source, const NormRect& part, float scale,
                  std::int32_t x, std::int32_t y) {
    const auto w =
        static_cast<std::uint32_t>(part.width * static_cast<float>(source.width) * scale);
    const auto h =
        static_cast<std::uint32_t>(part.height * static_cast<float>(source.height) * scale);
    const Frame piece = show(source, part, w, h);
    for (std::uint32_t py = 0; py < h; ++py) {
        for (std::uint32_t px = 0; px < w; ++px) {
            const std::int64_t fx = std::int64_t{x} + px;
            const std::int64_t fy = std::int64_t{y} + py;
            if (fx < 0 || fy < 0 || fx >= frame.width || fy >= frame.height)
                continue;
            frame.set_pixel(static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy),
                            piece.get_pixel(px, py));
        }
    }
}

// The portrait's head and shoulders, and the footballer's head and shoulders, as parts of their
// photographs.
inline constexpr NormRect PORTRAIT_PART{0.1f, 0.0f, 0.8f, 1.0f};
inline constexpr NormRect FOOTBALLER_PART{0.33f, 0.12f, 0.22f, 0.5f};

// Two people side by side before a blue and a green wall: the portrait on the left, the
// footballer on the right, their faces a sixth of the frame high and 330 pixels apart.
inline Frame two_people_stage() {
    Frame stage = filled_frame(CANVAS_WIDTH, CANVAS_HEIGHT, {30, 30, 140});
    for (std::uint32_t y = 0; y < CANVAS_HEIGHT; ++y)
        for (std::uint32_t x = CANVAS_WIDTH / 2; x < CANVAS_WIDTH; ++x)
            stage.set_pixel(x, y, {30, 140, 30});
    paste(stage, portrait_photo(), PORTRAIT_PART, 1.0f, 360, 280);
    paste(stage, footballer_photo(), FOOTBALLER_PART, 2.8f, 660, 220);
    return stage;
}

// The portrait alone before a grey wall at `scale` (1: 320 pixels high), its top-left corner
// at (x, y).
inline Frame portrait_stage(float scale, std::int32_t x, std::int32_t y) {
    Frame stage = filled_frame(CANVAS_WIDTH, CANVAS_HEIGHT, {70, 70, 75});
    paste(stage, portrait_photo(), PORTRAIT_PART, scale, x, y);
    return stage;
}

// A named clip for the measurements: `count` frames made one at a time (a clip of 1280 x 720
// frames held whole would take hundreds of megabytes).
struct PhotoClip {
    std::string name;
    std::uint32_t count = 0;
    // Frames from here on are the same picture: the flicker is measured over them.
    std::uint32_t still_from = 0;
    std::function<Frame(std::uint32_t)> frame;
};

inline PhotoClip pan_clip(std::string name, const Frame& source, PhotoPan pan) {
    return {std::move(name), pan.moving + pan.still, pan.moving,
            [&source, pan](std::uint32_t i) { return show(source, pan.window(source, i)); }};
}

inline PhotoClip still_clip(std::string name, Frame picture, std::uint32_t count) {
    auto shared = std::make_shared<const Frame>(std::move(picture));
    return {std::move(name), count, 0, [shared](std::uint32_t) { return shared->copy(); }};
}

// The clips the table of docs/faces-and-framing.md measures, 30 frames a second: the two
// photographs panned for three seconds and then held for two, held still for five, two people side
// by side, and a face 8 % of the frame high.
inline std::vector<PhotoClip> measured_clips() {
    std::vector<PhotoClip> clips;
    clips.push_back(pan_clip("portrait pan", portrait_photo(),
                             {{0.40f, 0.45f}, {0.52f, 0.40f}, 1.0f, 0.8f, 90, 60}));
    clips.push_back(still_clip("portrait still", portrait_stage(0.9f, 500, 250), 150));
    clips.push_back(pan_clip("footballer pan", footballer_photo(),
                             {{0.36f, 0.34f}, {0.48f, 0.30f}, 0.8f, 0.9f, 90, 60}));
    clips.push_back(still_clip(
        "footballer still",
        show(footballer_photo(), camera_window(footballer_photo(), {0.45f, 0.45f}, 0.9f)), 150));
    clips.push_back(still_clip("two people", two_people_stage(), 150));
    // A 58-pixel cascade box.
    clips.push_back(still_clip("small face", portrait_stage(0.45f, 900, 300), 150));
    return clips;
}

}  // namespace cinlume::test
