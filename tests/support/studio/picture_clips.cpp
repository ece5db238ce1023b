// cinlume-picture-clips: writes the camera clips the documentation's pictures are made from
// (scripts/make-pictures.sh): the virtual presenter as the virtual camera films it, and a
// portrait photograph panned across by a camera, as YUV4MPEG2 files the program reads.
// Usage: cinlume-picture-clips <presenter.y4m> <portrait.y4m>

#include <cstdio>

#include "photo_clips.hpp"
#include "scenes.hpp"

int main(int argc, char** argv) {
    using namespace cinlume;
    if (argc != 3) {
        std::fputs("Usage: cinlume-picture-clips <presenter.y4m> <portrait.y4m>\n", stderr);
        return 2;
    }
    // Three seconds of the presenter at 30 frames a second.
    constexpr int PRESENTER_FRAMES = 90;
    const bool presenter = test::write_y4m_clip(argv[1], PRESENTER_FRAMES, 30, [](int k) {
        return test::presenter_frame(static_cast<float>(k) / 30.0f);
    });
    // The portrait pan of the framing measurements: three seconds moving, two held.
    const test::PhotoClip pan = test::measured_clips().front();
    const bool portrait =
        test::write_y4m_clip(argv[2], static_cast<int>(pan.count), 30,
                             [&pan](int k) { return pan.frame(static_cast<std::uint32_t>(k)); });
    if (!presenter || !portrait) {
        std::fputs("cinlume-picture-clips: cannot write the clips\n", stderr);
        return 1;
    }
    return 0;
}
