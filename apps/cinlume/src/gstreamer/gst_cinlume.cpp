// The `cinlume` element: raw video through the studio's stage chain, and the plugin that
// registers it (libgstcinlume.so).
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "footage/footage_source.hpp"
#include "gstreamer/buffer_formats.hpp"
#include "gstreamer/element_chain.hpp"
#include "image/canvas.hpp"
#include "yuv/y4m_format.hpp"

// The debug category for this element's GST_DEBUG_OBJECT messages, initialised in plugin_init.
GST_DEBUG_CATEGORY_STATIC(cinlume_debug);
#define GST_CAT_DEFAULT cinlume_debug

namespace {

using namespace cinlume;

// The layouts taken and given (see buffer_formats.hpp for why these).
#define CINLUME_SINK_FORMATS "{ RGB, I420, Y42B, Y444, NV12, YUY2 }"
// The output list leaves out Y42B, which frame_to_planes does not write.
#define CINLUME_SRC_FORMATS "{ RGB, I420, Y444, NV12, YUY2 }"
// Sides up to the largest the footage reader takes (a packed RGB frame fits 32-bit sizes).
#define CINLUME_CAPS(formats)                 \
    "video/x-raw, format = (string) " formats \
    ", width = (int) [ 1, 16384 ], "          \
    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, 2147483647/1 ]"

// Maps a negotiated GStreamer format to the converter's layout. Any other format gives nullopt,
// which set_info turns into a negotiation error.
std::optional<BufferFormat> buffer_format(GstVideoFormat format) {
    switch (format) {
        case GST_VIDEO_FORMAT_RGB:
            return BufferFormat::Rgb;
        case GST_VIDEO_FORMAT_I420:
            return BufferFormat::I420;
        case GST_VIDEO_FORMAT_Y42B:
            return BufferFormat::Y42B;
        case GST_VIDEO_FORMAT_Y444:
            return BufferFormat::Y444;
        case GST_VIDEO_FORMAT_NV12:
            return BufferFormat::Nv12;
        case GST_VIDEO_FORMAT_YUY2:
            return BufferFormat::Yuy2;
        default:
            return std::nullopt;
    }
}

// GObject property ids start at 1, so PROP_0 holds the place of zero and is never installed.
enum Property {
    PROP_0,
    PROP_LOOK,
    PROP_LUT_FILE,
    PROP_GAZE,
    PROP_GAZE_STRENGTH,
    PROP_FRAMING,
    PROP_FRAMING_ZOOM,
    PROP_FRAMING_FACE,
    PROP_FRAMING_MOTION,
    PROP_FRAMING_SPEED,
    PROP_FRAMING_DEAD_ZONE,
    PROP_FRAMING_UNDISTORTED,
    PROP_FRAMING_WIDE_AFTER,
    PROP_FACE_DETECTOR,
    PROP_FACE_MODEL,
    PROP_SKIN,
    PROP_RELIGHT,
};

// What a framing-motion value stands for.
enum MotionChoice { MOTION_STEADY, MOTION_STANDARD, MOTION_RESPONSIVE };

// The element's own state beside the GObject parts. Settings are guarded by the object lock;
// the chain and the rest belong to the streaming thread.
struct ElementState {
    // Written by set_property. The streaming thread reads these settings only through copies taken
    // under the object lock.
    ElementSettings settings;
    // The motion choice as last set. It is nullopt until then, and get_property reports that as
    // standard.
    std::optional<MotionChoice> motion;
    // Settings changed since the streaming thread last applied them.
    bool changed = false;
    // Framing as the output size was negotiated with: the chain follows it, not the property,
    // until the next negotiation.
    bool negotiated_framing = true;

    // Created by start and released by stop. While it is null, transform_frame refuses buffers as
    // not negotiated.
    std::unique_ptr<ElementChain> chain;
    // Both formats are set by set_info from the negotiated caps, and transform_frame dereferences
    // them for every buffer.
    std::optional<BufferFormat> in_format;
    std::optional<BufferFormat> out_format;
    // Full only when the input caps declare 0-255 colorimetry; anything else is read as limited.
    YuvRange in_range = YuvRange::Limited;
    // Running time of the first buffer: the chain's clock starts there.
    std::optional<GstClockTime> first_running_time;
    // Counts every buffer, with or without a timestamp. It is the frame index capture_ms falls
    // back on.
    std::uint64_t frames_in = 0;
    // Scratch planes shared by the input and output conversions. They are kept between buffers so
    // that same-size frames reuse them.
    ByteBuffer scratch;
};

}  // namespace

G_BEGIN_DECLS
#define GST_TYPE_CINLUME (gst_cinlume_get_type())
G_DECLARE_FINAL_TYPE(GstCinlume, gst_cinlume, GST, CINLUME, GstVideoFilter)
G_END_DECLS

struct _GstCinlume {
    GstVideoFilter parent;
    // Allocated in gst_cinlume_init and deleted in finalize. Holding it through a pointer keeps
    // the C++ state out of the GObject instance layout.
    ElementState* state;
};

// Defines the GType and gst_cinlume_parent_class, which finalize chains up to.
G_DEFINE_TYPE(GstCinlume, gst_cinlume, GST_TYPE_VIDEO_FILTER)

namespace {

// Registers the look enum once. g_once_init_enter lets a single caller build the table while any
// concurrent callers wait for it.
GType look_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        // Each look by its own word, as --lut names it.
        static GEnumValue values[std::size(LUT_PRESET_WORDS) + 2] = {};
        std::size_t n = 0;
        for (const LutPresetWord& word : LUT_PRESET_WORDS) {
            // A preset is listed under the first word that names it, and a later word for the same
            // preset is skipped. For example, two words for one preset give one entry whose nick
            // is the first word.
            bool first = true;
            for (std::size_t i = 0; i < n; ++i)
                first = first && values[i].value != static_cast<gint>(word.preset);
            if (!first)
                continue;  // a short form of a look already listed
            values[n++] = {static_cast<gint>(word.preset), preset_name(word.preset).data(),
                           word.text.data()};
        }
        // None comes after the preset words, with its own word as the nick.
        values[n++] = {static_cast<gint>(LutPreset::None), preset_name(LutPreset::None).data(),
                       NO_LUT_PRESET_WORD.data()};
        g_once_init_leave(&type, g_enum_register_static("GstCinlumeLook", values));
    }
    return type;
}

// The enum values are FaceDetectorKind's, so set_property can cast the GValue straight back.
GType detector_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {static_cast<gint>(FaceDetectorKind::Skin), "Skin colour rule", "skin"},
            {static_cast<gint>(FaceDetectorKind::Cascade), "Cascade (real faces)", "cascade"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstCinlumeFaceDetector", values));
    }
    return type;
}

// The values are MotionChoice members, which motion_of maps to framing motions.
GType motion_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {MOTION_STEADY, "Steady", "steady"},
            {MOTION_STANDARD, "Standard", "standard"},
            {MOTION_RESPONSIVE, "Responsive", "responsive"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstCinlumeFramingMotion", values));
    }
    return type;
}

// Standard leaves the switch and takes the final return, as does any value outside the three.
FramingMotion motion_of(MotionChoice choice) {
    switch (choice) {
        case MOTION_STEADY:
            return STEADY_MOTION;
        case MOTION_RESPONSIVE:
            return RESPONSIVE_MOTION;
        case MOTION_STANDARD:
            break;
    }
    return STANDARD_MOTION;
}

// The instance's C++ state, valid from gst_cinlume_init until finalize.
ElementState& state_of(gpointer object) {
    return *GST_CINLUME(object)->state;
}

// The running time of the buffer's timestamp in the element's segment, when it has one.
std::optional<GstClockTime> running_time_of(GstBaseTransform* trans, GstBuffer* buffer) {
    // There is no running time without a valid PTS or outside a TIME segment; capture_ms then
    // counts frames at the caps' rate instead.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || trans->segment.format != GST_FORMAT_TIME)
        return std::nullopt;
    // A PTS outside the segment converts to an invalid time, which is also treated as having none.
    const GstClockTime running = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return std::nullopt;
    return running;
}

// The chain's capture time of a buffer, in whole milliseconds (truncated) since the first
// buffer: the stream's own clock, never the wall clock, so a file gives the same frames however
// fast it runs. A y4m file's frame k has the timestamp k frame periods after the first, and so
// the time --input gives it. Without timestamps, frame k is k periods of the caps' rate.
std::uint64_t capture_ms(GstBaseTransform* trans, ElementState& state, GstBuffer* buffer,
                         const GstVideoInfo& info) {
    // The index advances on every buffer, so the fallback stays in step even when timestamps come
    // and go.
    const std::uint64_t index = state.frames_in++;
    if (const std::optional<GstClockTime> running = running_time_of(trans, buffer)) {
        // The first timed buffer sets the origin of the chain's clock.
        if (!state.first_running_time)
            state.first_running_time = running;
        // A running time earlier than the origin is clamped to 0 instead of wrapping the unsigned
        // subtraction.
        if (*running < *state.first_running_time)
            return 0;
        // The division truncates: a buffer 1.9 ms after the first gives 1.
        return (*running - *state.first_running_time) / GST_MSECOND;
    }
    // A zero or missing rate in the caps falls back to 25 frames per second.
    const bool rate_known = GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0;
    return footage_timestamp_ms(index, rate_known ? GST_VIDEO_INFO_FPS_N(&info) : 25,
                                rate_known ? GST_VIDEO_INFO_FPS_D(&info) : 1);
}

// Every accepted write marks the settings changed under the object lock, and the streaming thread
// takes them before its next buffer.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstCinlume* self = GST_CINLUME(object);
    ElementState& state = state_of(object);
    // Compared with the old value before it is overwritten, so setting framing to its current
    // value does not renegotiate.
    bool framing_switched = false;
    GST_OBJECT_LOCK(self);
    ElementSettings& s = state.settings;
    FramingChoices& f = s.framing_choices;
    switch (id) {
        case PROP_LOOK:
            s.look = static_cast<LutPreset>(g_value_get_enum(value));
            break;
        case PROP_LUT_FILE: {
            const gchar* text = g_value_get_string(value);
            s.lut_file = text != nullptr ? text : "";
            break;
        }
        case PROP_GAZE:
            s.gaze = g_value_get_boolean(value);
            break;
        case PROP_GAZE_STRENGTH:
            s.gaze_strength = g_value_get_float(value);
            break;
        case PROP_FRAMING:
            framing_switched = s.framing != static_cast<bool>(g_value_get_boolean(value));
            s.framing = g_value_get_boolean(value);
            break;
        case PROP_FRAMING_ZOOM:
            f.zoom = g_value_get_float(value);
            break;
        case PROP_FRAMING_FACE:
            // The face share is stored only as the zoom it implies, so it shares one value with
            // framing-zoom.
            f.zoom = zoom_for_face_share(g_value_get_float(value));
            break;
        case PROP_FRAMING_MOTION:
            // The choice is kept beside the motion it sets so that get_property can report the
            // word back.
            state.motion = static_cast<MotionChoice>(g_value_get_enum(value));
            f.motion = motion_of(*state.motion);
            break;
        case PROP_FRAMING_SPEED:
            f.smoothing = g_value_get_float(value);
            break;
        case PROP_FRAMING_DEAD_ZONE:
            f.dead_zone = g_value_get_float(value);
            break;
        case PROP_FRAMING_UNDISTORTED:
            f.undistorted = g_value_get_boolean(value);
            break;
        case PROP_FRAMING_WIDE_AFTER: {
            // Below 0 (or infinite): never, the held face stays framed.
            const float seconds = g_value_get_float(value);
            // For example, -1 and infinity both give nullopt, while 3 gives 3 seconds.
            f.wide_after_s = seconds >= 0.0f && std::isfinite(seconds)
                                 ? std::optional<float>(seconds)
                                 : std::optional<float>();
            break;
        }
        case PROP_FACE_DETECTOR:
            s.face_detector = static_cast<FaceDetectorKind>(g_value_get_enum(value));
            break;
        case PROP_FACE_MODEL: {
            const gchar* text = g_value_get_string(value);
            s.face_model = text != nullptr ? text : "";
            break;
        }
        case PROP_SKIN:
            s.skin = g_value_get_boolean(value);
            break;
        case PROP_RELIGHT:
            s.relight = g_value_get_boolean(value);
            break;
        // An unknown id leaves the settings untouched and does not mark them changed. The lock is
        // released before GLib's warning.
        default:
            GST_OBJECT_UNLOCK(self);
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            return;
    }
    state.changed = true;
    GST_OBJECT_UNLOCK(self);
    // Framing decides the output size: the next buffer negotiates it again first.
    if (framing_switched)
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(object));
}

// Reports the framing values in effect, with the profile's defaults wherever no choice was made,
// rather than the raw choices.
void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstCinlume* self = GST_CINLUME(object);
    ElementState& state = state_of(object);
    GST_OBJECT_LOCK(self);
    const ElementSettings& s = state.settings;
    // The framing values in effect: the choices over the detector's profile.
    const FramingSettings framing = s.framing_settings();
    switch (id) {
        case PROP_LOOK:
            g_value_set_enum(value, static_cast<gint>(s.look));
            break;
        case PROP_LUT_FILE:
            g_value_set_string(value, s.lut_file.empty() ? nullptr : s.lut_file.c_str());
            break;
        case PROP_GAZE:
            g_value_set_boolean(value, s.gaze);
            break;
        case PROP_GAZE_STRENGTH:
            g_value_set_float(value, s.gaze_strength);
            break;
        case PROP_FRAMING:
            g_value_set_boolean(value, s.framing);
            break;
        case PROP_FRAMING_ZOOM:
            g_value_set_float(value, framing.zoom);
            break;
        case PROP_FRAMING_FACE:
            // The inverse of set_property's face share: the zoom divided by FACE_TO_WINDOW.
            g_value_set_float(value, framing.zoom / FACE_TO_WINDOW);
            break;
        case PROP_FRAMING_MOTION:
            // Reports standard until a motion is set, even when speed or dead zone were set
            // directly.
            g_value_set_enum(value, state.motion.value_or(MOTION_STANDARD));
            break;
        case PROP_FRAMING_SPEED:
            g_value_set_float(value, framing.smoothing);
            break;
        case PROP_FRAMING_DEAD_ZONE:
            g_value_set_float(value, framing.dead_zone);
            break;
        case PROP_FRAMING_UNDISTORTED:
            g_value_set_boolean(value, framing.undistorted);
            break;
        case PROP_FRAMING_WIDE_AFTER:
            // No return to the full frame reads back as -1, the property's value for never.
            g_value_set_float(value, framing.wide_after_s.value_or(-1.0f));
            break;
        case PROP_FACE_DETECTOR:
            g_value_set_enum(value, static_cast<gint>(s.face_detector));
            break;
        case PROP_FACE_MODEL:
            g_value_set_string(value, s.face_model.empty() ? nullptr : s.face_model.c_str());
            break;
        case PROP_SKIN:
            g_value_set_boolean(value, s.skin);
            break;
        case PROP_RELIGHT:
            g_value_set_boolean(value, s.relight);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

// Reads the framing property under the object lock for the negotiation callbacks, which run
// without holding it.
bool framing_on(GstBaseTransform* trans) {
    GST_OBJECT_LOCK(trans);
    const bool on = state_of(trans).settings.framing;
    GST_OBJECT_UNLOCK(trans);
    return on;
}

// The caps on the other side: any of that side's layouts; the canvas size when framing, else
// the same size; the same frame rate.
GstCaps* transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                        GstCaps* filter) {
    // Read once, so every structure below sees the same framing value.
    const bool framing = framing_on(trans);
    GstCaps* other = gst_caps_new_empty();
    // Parsed from the opposite side's caps only to borrow its format list.
    GstCaps* format_caps =
        gst_caps_from_string(direction == GST_PAD_SINK ? CINLUME_CAPS(CINLUME_SRC_FORMATS)
                                                       : CINLUME_CAPS(CINLUME_SINK_FORMATS));
    const GValue* format_list =
        gst_structure_get_value(gst_caps_get_structure(format_caps, 0), "format");
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        // Any of that side's formats is offered, since the element converts between all of them.
        gst_structure_set_value(s, "format", format_list);
        // Colorimetry and chroma siting are not carried across, so a conversion such as RGB to
        // I420 is not tied to the input's values; fixate_caps declares the output's colorimetry.
        gst_structure_remove_fields(s, "colorimetry", "chroma-site", nullptr);
        if (framing) {
            // Sink to source with framing on gives the fixed canvas size with square pixels.
            if (direction == GST_PAD_SINK) {
                gst_structure_set(s, "width", G_TYPE_INT, static_cast<int>(CANVAS_WIDTH), "height",
                                  G_TYPE_INT, static_cast<int>(CANVAS_HEIGHT), "pixel-aspect-ratio",
                                  GST_TYPE_FRACTION, 1, 1, nullptr);
            } else {
                // Source to sink with framing on accepts any input size, since every size is
                // framed onto the canvas. The sides open to the caps' full range and the aspect
                // ratio is left free.
                gst_structure_set(s, "width", GST_TYPE_INT_RANGE, 1, 16384, "height",
                                  GST_TYPE_INT_RANGE, 1, 16384, nullptr);
                gst_structure_remove_field(s, "pixel-aspect-ratio");
            }
        }
        // With framing off, width, height, pixel aspect and frame rate pass through unchanged, so
        // the output keeps the input's size.
        gst_caps_append_structure(other, s);
    }
    gst_caps_unref(format_caps);
    // A peer's filter is applied with its own order of preference kept first.
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, other, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(other);
        other = both;
    }
    GST_DEBUG_OBJECT(trans, "%s caps %" GST_PTR_FORMAT " give %" GST_PTR_FORMAT,
                     direction == GST_PAD_SINK ? "sink" : "source", caps, other);
    return other;
}

// The output keeps the input's layout when it can, and declares what the chain writes.
GstCaps* fixate_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                     GstCaps* othercaps) {
    // Only the first candidate structure is kept, and its open fields are then narrowed toward the
    // input's values.
    othercaps = gst_caps_make_writable(othercaps);
    othercaps = gst_caps_truncate(othercaps);
    GstStructure* out = gst_caps_get_structure(othercaps, 0);
    const GstStructure* in = gst_caps_get_structure(caps, 0);
    // The output takes the input's format when the other side allows it. For example, I420 in
    // gives I420 out.
    if (const gchar* format = gst_structure_get_string(in, "format"))
        gst_structure_fixate_field_string(out, "format", format);
    gint num = 0;
    gint den = 1;
    if (gst_structure_get_fraction(in, "framerate", &num, &den))
        gst_structure_fixate_field_nearest_fraction(out, "framerate", num, den);
    gint side = 0;
    // The nearest width and height to the input give the input's size when framing is off. With
    // framing on, the canvas size is already fixed on the source side.
    if (gst_structure_get_int(in, "width", &side))
        gst_structure_fixate_field_nearest_int(out, "width", side);
    if (gst_structure_get_int(in, "height", &side))
        gst_structure_fixate_field_nearest_int(out, "height", side);
    othercaps = gst_caps_fixate(othercaps);
    // On the output side only, a non-RGB output without a colorimetry field is declared bt601.
    if (direction == GST_PAD_SINK) {
        // BT.601 limited range for YUV, as the program's streams declare it.
        GstStructure* fixed = gst_caps_get_structure(othercaps, 0);
        const gchar* format = gst_structure_get_string(fixed, "format");
        if (format != nullptr && g_strcmp0(format, "RGB") != 0 &&
            !gst_structure_has_field(fixed, "colorimetry"))
            gst_structure_set(fixed, "colorimetry", G_TYPE_STRING, "bt601", nullptr);
    }
    GST_DEBUG_OBJECT(trans, "fixated to %" GST_PTR_FORMAT, othercaps);
    return othercaps;
}

gboolean set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*,
                  GstVideoInfo* out_info) {
    ElementState& state = state_of(filter);
    state.in_format = buffer_format(GST_VIDEO_INFO_FORMAT(in_info));
    state.out_format = buffer_format(GST_VIDEO_INFO_FORMAT(out_info));
    // A format the converter lacks, or Y42B as an output, ends negotiation with an element error.
    if (!state.in_format || !state.out_format || *state.out_format == BufferFormat::Y42B) {
        GST_ELEMENT_ERROR(filter, CORE, NEGOTIATION,
                          ("cinlume takes raw video as RGB, I420, Y42B, Y444, NV12 or YUY2 and "
                           "gives RGB, I420, Y444, NV12 or YUY2, not %s to %s",
                           GST_VIDEO_INFO_NAME(in_info), GST_VIDEO_INFO_NAME(out_info)),
                          (nullptr));
        return FALSE;
    }
    state.in_range = in_info->colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? YuvRange::Full
                                                                               : YuvRange::Limited;
    // The expected output size follows the framing property at negotiation time: the canvas size
    // when framing is on, the input's size when it is off.
    const bool framing = framing_on(GST_BASE_TRANSFORM(filter));
    const guint want_w = framing ? CANVAS_WIDTH : GST_VIDEO_INFO_WIDTH(in_info);
    const guint want_h = framing ? CANVAS_HEIGHT : GST_VIDEO_INFO_HEIGHT(in_info);
    // Any other output size is refused, since the chain's canvas must match the output frame that
    // transform_frame fills.
    if (GST_VIDEO_INFO_WIDTH(out_info) != static_cast<gint>(want_w) ||
        GST_VIDEO_INFO_HEIGHT(out_info) != static_cast<gint>(want_h)) {
        GST_ELEMENT_ERROR(
            filter, CORE, NEGOTIATION,
            ("cinlume gives %ux%u frames here (%s), not %dx%d", want_w, want_h,
             framing ? "the canvas of auto-framing" : "the input's size, as framing is off",
             GST_VIDEO_INFO_WIDTH(out_info), GST_VIDEO_INFO_HEIGHT(out_info)),
            (nullptr));
        return FALSE;
    }
    GST_OBJECT_LOCK(filter);
    // Records which framing the output size was negotiated with and marks the settings changed.
    // The next buffer then applies it even if no property changed.
    state.negotiated_framing = framing;
    state.changed = true;
    GST_OBJECT_UNLOCK(filter);
    return TRUE;
}

// The settings the next buffer is processed with, when they changed.
std::optional<ElementSettings> take_changed_settings(GstBaseTransform* trans) {
    ElementState& state = state_of(trans);
    std::optional<ElementSettings> taken;
    GST_OBJECT_LOCK(trans);
    if (state.changed) {
        // The copy lets the chain be updated outside the lock. Framing comes from negotiation, not
        // the property, so a switch waits for the new output size.
        taken = state.settings;
        taken->framing = state.negotiated_framing;
        state.changed = false;
    }
    GST_OBJECT_UNLOCK(trans);
    return taken;
}

// At most three planes are read. NV12 and the packed layouts have fewer, and the remaining entries
// keep PlanesIn's defaults.
PlanesIn planes_in(const GstVideoFrame* frame) {
    PlanesIn planes;
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(frame) && i < 3; ++i) {
        planes.data[i] = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, i));
        planes.stride[i] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
    }
    return planes;
}

// The writable counterpart of planes_in, over the output frame.
PlanesOut planes_out(GstVideoFrame* frame) {
    PlanesOut planes;
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(frame) && i < 3; ++i) {
        planes.data[i] = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, i));
        planes.stride[i] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
    }
    return planes;
}

GstFlowReturn transform_frame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstBaseTransform* trans = GST_BASE_TRANSFORM(filter);
    ElementState& state = state_of(filter);
    // There is no chain after stop or after a failed start.
    if (!state.chain)
        return GST_FLOW_NOT_NEGOTIATED;
    // Pending property changes are applied before this buffer, so each frame is processed with a
    // single set of settings.
    if (std::optional<ElementSettings> settings = take_changed_settings(trans)) {
        // A settings error, such as an unreadable lut file, stops the stream, while the chain
        // keeps its previous settings.
        if (Result<void> applied = state.chain->apply(*settings); !applied) {
            GST_ELEMENT_ERROR(filter, LIBRARY, SETTINGS, ("%s", applied.error().message().c_str()),
                              (nullptr));
            return GST_FLOW_ERROR;
        }
    }
    // Sized from the input frame and allocated without clearing, since frame_from_planes writes it
    // next.
    Frame captured =
        Frame::new_frame_for_overwrite(GST_VIDEO_FRAME_WIDTH(in), GST_VIDEO_FRAME_HEIGHT(in));
    frame_from_planes(*state.in_format, planes_in(in), state.in_range, captured, state.scratch);
    // capture_ms also advances the frame count, so it runs once per converted buffer.
    captured.timestamp_ms = capture_ms(trans, state, in->buffer, in->info);
    Result<Frame> canvas = state.chain->process(std::move(captured));
    if (!canvas) {
        GST_ELEMENT_ERROR(filter, STREAM, FAILED, ("%s", canvas.error().message().c_str()),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    // The output frame's size comes from negotiation and the canvas size from the chain's
    // settings. A mismatch is reported as an error instead of being written into the frame.
    if (canvas->width != static_cast<std::uint32_t>(GST_VIDEO_FRAME_WIDTH(out)) ||
        canvas->height != static_cast<std::uint32_t>(GST_VIDEO_FRAME_HEIGHT(out))) {
        GST_ELEMENT_ERROR(filter, CORE, NEGOTIATION,
                          ("the chain made a %ux%u canvas for a %dx%d output", canvas->width,
                           canvas->height, GST_VIDEO_FRAME_WIDTH(out), GST_VIDEO_FRAME_HEIGHT(out)),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    frame_to_planes(*canvas, *state.out_format, planes_out(out), state.scratch);
    return GST_FLOW_OK;
}

gboolean start(GstBaseTransform* trans) {
    ElementState& state = state_of(trans);
    GST_OBJECT_LOCK(trans);
    // Copied under the lock. changed is cleared because the new chain starts with exactly these
    // settings.
    ElementSettings settings = state.settings;
    state.changed = false;
    GST_OBJECT_UNLOCK(trans);
    // An unreadable lut file or cascade model fails start with an element error, and the chain
    // stays null.
    Result<std::unique_ptr<ElementChain>> chain = ElementChain::start(settings);
    if (!chain) {
        GST_ELEMENT_ERROR(trans, LIBRARY, SETTINGS, ("%s", chain.error().message().c_str()),
                          (nullptr));
        return FALSE;
    }
    state.chain = std::move(*chain);
    // Each start restarts the capture clock from the next buffer and the fallback frame count from
    // zero.
    state.first_running_time.reset();
    state.frames_in = 0;
    return TRUE;
}

gboolean stop(GstBaseTransform* trans) {
    // Releases the chain only. The settings, formats and scratch stay for a later start.
    state_of(trans).chain.reset();
    return TRUE;
}

void finalize(GObject* object) {
    // The state is deleted before chaining up, while the instance is still intact.
    delete GST_CINLUME(object)->state;
    G_OBJECT_CLASS(gst_cinlume_parent_class)->finalize(object);
}

// Every property can be read and written, including while playing. Changes reach the chain at the
// next buffer.
constexpr GParamFlags PROP_FLAGS = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

void install_properties(GObjectClass* klass) {
    // A default FramingSettings supplies the defaults the framing properties advertise; the
    // cascade profile's defaults appear only in the descriptions.
    const FramingSettings standard;
    g_object_class_install_property(
        klass, PROP_LOOK,
        g_param_spec_enum("look", "Look", "3D LUT look the canvas is graded with", look_type(),
                          static_cast<gint>(LutPreset::TealAndOrange), PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_LUT_FILE,
        g_param_spec_string("lut-file", "LUT file",
                            "A 3D LUT .cube file to grade with instead of the look (empty: none)",
                            nullptr, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_GAZE,
        g_param_spec_boolean("gaze", "Gaze correction", "Teleprompter eye contact correction", TRUE,
                             PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_GAZE_STRENGTH,
        g_param_spec_float("gaze-strength", "Gaze strength",
                           "Strength of the eye contact correction", 0.0f, 1.0f,
                           DEFAULT_GAZE_STRENGTH, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING,
        g_param_spec_boolean(
            "framing", "Auto-framing",
            "AI Cameraman auto-framing onto a 1280x720 canvas; off, frames keep their size "
            "(switching it while playing negotiates the output size again)",
            TRUE, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING_ZOOM,
        g_param_spec_float("framing-zoom", "Framing zoom",
                           "Auto-framing closeness, larger is closer (default with the cascade "
                           "detector: 0.55)",
                           MIN_FRAMING_ZOOM, MAX_FRAMING_ZOOM, standard.zoom, PROP_FLAGS));
    // Ranges from the smallest zoom's face share up to a face that fills the full height, and
    // defaults to the default zoom's share.
    g_object_class_install_property(
        klass, PROP_FRAMING_FACE,
        g_param_spec_float("framing-face", "Framing face share",
                           "Frame so the face fills this share of the picture height (sets "
                           "framing-zoom to share x 2.4)",
                           MIN_FRAMING_ZOOM / FACE_TO_WINDOW, 1.0f, standard.zoom / FACE_TO_WINDOW,
                           PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING_MOTION,
        g_param_spec_enum("framing-motion", "Framing motion",
                          "Auto-framing movement: sets framing-speed and framing-dead-zone unless "
                          "they are set themselves",
                          motion_type(), MOTION_STANDARD, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING_SPEED,
        g_param_spec_float(
            "framing-speed", "Framing speed", "Share of the way to a new shot covered per frame",
            MIN_FRAMING_SMOOTHING, MAX_FRAMING_SMOOTHING, standard.smoothing, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING_DEAD_ZONE,
        g_param_spec_float("framing-dead-zone", "Framing dead zone",
                           "Face movement ignored before reframing, a share of the picture", 0.0f,
                           MAX_FRAMING_DEAD_ZONE, standard.dead_zone, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FRAMING_UNDISTORTED,
        g_param_spec_boolean("framing-undistorted", "Undistorted framing",
                             "Auto-framing as a true zoom: keep the picture's proportions "
                             "(default with the cascade detector: true)",
                             FALSE, PROP_FLAGS));
    // -1 is both the default and the lower bound, and set_property treats any negative value as
    // never.
    g_object_class_install_property(
        klass, PROP_FRAMING_WIDE_AFTER,
        g_param_spec_float("framing-wide-after", "Wide after",
                           "Return to the full frame after this many seconds without a face; "
                           "-1: never (default with the cascade detector: 3)",
                           -1.0f, std::numeric_limits<float>::max(), -1.0f, PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FACE_DETECTOR,
        g_param_spec_enum("face-detector", "Face detector",
                          "Face detector: the skin colour rule or the cascade (real faces)",
                          detector_type(), static_cast<gint>(FaceDetectorKind::Skin), PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_FACE_MODEL,
        g_param_spec_string("face-model", "Face model",
                            "Cascade model: lbp, haar or an XML file (empty: lbp)", nullptr,
                            PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_SKIN,
        g_param_spec_boolean("skin", "Skin smoothing", "Skin smoothing on the face", TRUE,
                             PROP_FLAGS));
    g_object_class_install_property(
        klass, PROP_RELIGHT,
        g_param_spec_boolean("relight", "Relight", "Key light on the face", TRUE, PROP_FLAGS));
}

}  // namespace

// Connects the property handlers, the pad templates, and the base transform's negotiation and
// processing hooks.
static void gst_cinlume_class_init(GstCinlumeClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filter_class = GST_VIDEO_FILTER_CLASS(klass);

    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    install_properties(object_class);

    gst_element_class_set_static_metadata(
        element_class, "Cinlume studio camera", "Filter/Effect/Video",
        "Auto-framing, gaze correction, skin smoothing, relighting and grading of a presenter",
        "Cinlume developers");
    gst_element_class_add_pad_template(
        element_class,
        gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                             gst_caps_from_string(CINLUME_CAPS(CINLUME_SINK_FORMATS))));
    gst_element_class_add_pad_template(
        element_class,
        gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                             gst_caps_from_string(CINLUME_CAPS(CINLUME_SRC_FORMATS))));

    trans_class->transform_caps = transform_caps;
    trans_class->fixate_caps = fixate_caps;
    trans_class->start = start;
    trans_class->stop = stop;
    // Buffers go through the chain even when the input and output caps are identical, as they are
    // with framing off and the same format on both sides.
    trans_class->passthrough_on_same_caps = FALSE;
    // set_info runs on each negotiation before any buffer with those caps reaches transform_frame.
    filter_class->set_info = set_info;
    filter_class->transform_frame = transform_frame;

    // Marks the property enum types as plugin API so that GStreamer's documentation tools describe
    // them with the element.
    gst_type_mark_as_plugin_api(look_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(detector_type(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(motion_type(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_cinlume_init(GstCinlume* self) {
    // One ElementState per instance, starting with the default settings and freed in finalize.
    self->state = new ElementState();
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(cinlume_debug, "cinlume", 0, "Cinlume studio camera element");
    // GST_RANK_NONE keeps autoplugging from choosing the element, so pipelines must name it
    // explicitly.
    return gst_element_register(plugin, "cinlume", GST_RANK_NONE, GST_TYPE_CINLUME);
}

// GStreamer's plugin description names the source package as PACKAGE.
#define PACKAGE "cinlume"
// Declares the plugin named cinlume, whose plugin_init sets up the debug category and registers
// the element.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, cinlume,
                  "Cinlume studio camera: the stage chain as a video filter", plugin_init,
                  CINLUME_PLUGIN_VERSION, "Proprietary", "cinlume", "https://cinlume.invalid")
