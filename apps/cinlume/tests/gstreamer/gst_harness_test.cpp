// The element between a GstHarness's pads: buffers pushed one by one, properties changed between
// them, as an application changes them while its pipeline plays.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/virtual_camera.hpp"
#include "gst_test_env.hpp"
#include "image/canvas.hpp"
#include "tracking/framing_settings.hpp"

namespace cinlume {
namespace {

// These must agree with the width, height and framerate in the caps string passed to
// gst_harness_set_src_caps_str.
constexpr int CLIP_W = 640;
constexpr int CLIP_H = 360;
constexpr int RATE = 30;

// One output buffer: its caps' size and its bytes.
struct Output {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// Pushes `frames` frames of the presenter (RGB, 30 per second, timestamped) through a new
// `cinlume`, calling between(k, element) before frame k; collects every output buffer.
std::vector<Output> run(int frames, const std::function<void(int, GstElement*)>& between) {
    test::init_gstreamer();
    // Wraps a new instance of the element made by the "cinlume" factory between the harness's
    // source and sink pads.
    GstHarness* h = gst_harness_new("cinlume");
    EXPECT_NE(h, nullptr);
    gst_harness_set_src_caps_str(h, "video/x-raw,format=RGB,width=640,height=360,framerate=30/1");
    std::vector<Output> outputs;
    for (int k = 0; k < frames; ++k) {
        // Called before frame k is built and pushed, so a property set at k already applies to
        // frame k.
        between(k, h->element);
        const Frame frame = render_studio_subject(CLIP_W, CLIP_H, static_cast<float>(k) / RATE);
        GstBuffer* buffer = gst_harness_create_buffer(h, frame.data.size());
        gst_buffer_fill(buffer, 0, frame.data.data(), frame.data.size());
        // Timestamps advance by 1/30 s per frame: k = 3 gives a PTS of 100 ms.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(k, GST_SECOND, RATE);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(1, GST_SECOND, RATE);
        EXPECT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK) << "frame " << k;
        // Each pushed frame is expected to give exactly one output buffer; if none comes, the loop
        // stops so later frames don't compare against the wrong output.
        GstBuffer* out = gst_harness_pull(h);
        if (out == nullptr) {
            ADD_FAILURE() << "no output for frame " << k;
            break;
        }
        // The caps are read again after every pull, so a size change in the middle of the stream
        // is seen on the frame where it happens.
        GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
        GstVideoInfo info;
        EXPECT_TRUE(gst_video_info_from_caps(&info, caps));
        gst_caps_unref(caps);
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_RGB);
        Output o{GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), {}};
        o.bytes.resize(gst_buffer_get_size(out));
        gst_buffer_extract(out, 0, o.bytes.data(), o.bytes.size());
        gst_buffer_unref(out);
        outputs.push_back(std::move(o));
    }
    gst_harness_teardown(h);
    return outputs;
}

// gst_util_set_object_arg parses the string into the property's own type, so booleans, enums and
// floats can all be passed as text.
void set(GstElement* element, const char* property, const char* value) {
    gst_util_set_object_arg(G_OBJECT(element), property, value);
}

TEST(ElementHarness, ALookChangedMidStreamChangesTheFollowingFramesOnly) {
    constexpr int FRAMES = 8;
    constexpr int SWITCH_AT = 4;
    // A run with no look set, using the element's default.
    const auto teal = run(FRAMES, [](int, GstElement*) {});
    const auto warm = run(FRAMES, [](int k, GstElement* e) {
        if (k == 0)
            set(e, "look", "warm");
    });
    const auto switched = run(FRAMES, [](int k, GstElement* e) {
        if (k == SWITCH_AT)
            set(e, "look", "warm");
    });
    ASSERT_EQ(switched.size(), static_cast<std::size_t>(FRAMES));
    ASSERT_EQ(teal.size(), switched.size());
    ASSERT_EQ(warm.size(), switched.size());
    for (int k = 0; k < FRAMES; ++k) {
        // Grading keeps nothing between frames: from the switch on, each frame is the one the
        // warm look gives from the start.
        const auto& same_as = k < SWITCH_AT ? teal : warm;
        EXPECT_TRUE(switched[k].bytes == same_as[k].bytes) << "frame " << k;
        // The two looks must differ on every frame; otherwise the switched run's comparisons would
        // prove nothing.
        EXPECT_FALSE(teal[k].bytes == warm[k].bytes) << "frame " << k;
    }
}

TEST(ElementHarness, FramingSwitchedOffMidStreamGivesTheInputSizeFromTheNextFrame) {
    const auto outputs = run(4, [](int k, GstElement* e) {
        if (k == 2)
            set(e, "framing", "false");
    });
    ASSERT_EQ(outputs.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // Framing is switched off before frame 2, so frames 0 and 1 come out at the canvas size
        // and frames 2 and 3 at the 640x360 input size.
        const bool framed = k < 2;
        EXPECT_EQ(outputs[k].width, framed ? int(CANVAS_WIDTH) : CLIP_W) << "frame " << k;
        EXPECT_EQ(outputs[k].height, framed ? int(CANVAS_HEIGHT) : CLIP_H) << "frame " << k;
        // Packed RGB with no row padding: 640 x 360 x 3 = 691200 bytes for an unframed frame.
        EXPECT_EQ(outputs[k].bytes.size(),
                  static_cast<std::size_t>(outputs[k].width) * outputs[k].height * 3);
    }
}

TEST(ElementHarness, FramingValuesReadBackOverTheDetectorsProfile) {
    test::init_gstreamer();
    GstElement* element = gst_element_factory_make("cinlume", nullptr);
    ASSERT_NE(element, nullptr);
    auto get_float = [&](const char* name) {
        gfloat value = 0.0f;
        g_object_get(element, name, &value, nullptr);
        return value;
    };
    // The defaults, read before any detector is chosen.
    EXPECT_EQ(get_float("framing-zoom"), 1.35f);
    EXPECT_EQ(get_float("framing-wide-after"), -1.0f);
    set(element, "framing-speed", "0.5");
    set(element, "face-detector", "cascade");
    // The cascade detector's natural profile, with the speed as set.
    EXPECT_EQ(get_float("framing-zoom"), NATURAL_ZOOM);
    EXPECT_EQ(get_float("framing-wide-after"), NATURAL_WIDE_AFTER_S);
    EXPECT_EQ(get_float("framing-speed"), 0.5f);
    EXPECT_EQ(get_float("framing-dead-zone"), NATURAL_MOTION.dead_zone);
    set(element, "framing-face", "0.5");
    // A framing-face value is read back through the zoom as that value times FACE_TO_WINDOW.
    EXPECT_EQ(get_float("framing-zoom"), 0.5f * FACE_TO_WINDOW);
    gst_object_unref(element);
}

}  // namespace
}  // namespace cinlume
