#include "tracking/auto_framing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cinlume {

namespace {

// Milliseconds of a non-negative finite number of seconds, rounded, held below 2^63.
std::uint64_t whole_ms(float seconds) {
    const double ms = std::round(static_cast<double>(seconds) * 1000.0);
    return ms >= 9.0e18 ? std::uint64_t{9'000'000'000'000'000'000u}
                        : static_cast<std::uint64_t>(ms);
}

}  // namespace

AutoFramer::AutoFramer(const FramingSettings& settings, KernelVariant variant) : variant_(variant) {
    retune(settings);
}

void AutoFramer::retune(const FramingSettings& settings) {
    dead_zone_ = settings.dead_zone;
    smoothing_ = settings.smoothing;
    headroom_ = settings.headroom;
    drop_ = settings.drop;
    zoom_ = settings.zoom;
    undistorted_ = settings.undistorted;
    min_step_px_ = settings.min_step_px;
    frames_group_ = settings.frames_group;
    wide_after_ms_.reset();
    if (settings.wide_after_s)
        wide_after_ms_ = whole_ms(*settings.wide_after_s);
}

NormRect AutoFramer::window_for(const NormRect& f, std::uint32_t source_width,
                                std::uint32_t source_height, float min_height) const {
    const NormPoint c{f.x + 0.5f * f.width, f.y + 0.5f * f.height};
    const float face_h = std::max(f.height * FACE_TO_WINDOW / zoom_, min_height);
    float h = 0.0f;
    float w = 0.0f;
    if (!undistorted_) {
        h = std::clamp(face_h, 0.4f, 1.0f);
        w = std::clamp((1.0f / aspect_) * h, 0.35f, 1.0f);
    } else {
        // w * W / (h * H) = aspect: the width follows the height by k. The limits hold on both
        // sizes at once: h in 0.4 ... 1 and w in 0.35 ... 1, so h in max(0.4, 0.35 / k) ...
        // min(1, 1 / k) (on a 16:9 source k = 1 and h = w in 0.4 ... 1).
        const float k = aspect_ * static_cast<float>(source_height) /
                        static_cast<float>(std::max(source_width, 1u));
        const float h_max = std::min(1.0f, 1.0f / k);
        const float h_min = std::min(std::max(0.4f, 0.35f / k), h_max);
        h = std::clamp(face_h, h_min, h_max);
        w = std::min(h * k, 1.0f);
    }
    const float x = std::clamp(c.x - 0.5f * w, 0.0f, 1.0f - w);
    // Before the limit the face centre sits headroom + drop (standard: 0.58) of the window
    // height below its top.
    const float y = std::clamp((c.y - headroom_ * h) - drop_ * h, 0.0f, 1.0f - h);
    return {x, y, w, h};
}

NormRect AutoFramer::wide_window(std::uint32_t source_width, std::uint32_t source_height) const {
    if (!undistorted_)
        return {0.0f, 0.0f, 1.0f, 1.0f};
    const float k = aspect_ * static_cast<float>(source_height) /
                    static_cast<float>(std::max(source_width, 1u));
    if (k <= 1.0f)
        return {0.5f * (1.0f - k), 0.0f, k, 1.0f};  // source wider than the canvas
    const float h = 1.0f / k;
    return {0.0f, 0.5f * (1.0f - h), 1.0f, h};
}

NormRect AutoFramer::subject_window(const FaceDetection& face, const SourceInfo& source) {
    if (!frames_group_ || !face.group) {
        framing_group_ = false;
        return window_for(face.bbox, source.width, source.height);
    }
    const NormRect& g = *face.group;
    const NormRect& f = face.bbox;
    // The height that shows the group with margins of the followed face's size: from the
    // group's height, and from its width through the window's proportions.
    const NormRect widest = wide_window(source.width, source.height);
    const float k = undistorted_ ? widest.width / widest.height : 1.0f / aspect_;
    const float needed = std::max(g.height + 2.0f * GROUP_MARGIN * f.height,
                                  (g.width + 2.0f * GROUP_MARGIN * f.width) / k);
    // Hysteresis: a group that just fits does not switch the shot back and forth.
    const float room = framing_group_ ? widest.height : (1.0f - RESIZE_TOLERANCE) * widest.height;
    framing_group_ = needed <= room;
    if (!framing_group_)
        return window_for(f, source.width, source.height);
    // Sized for the followed face and at least the group, placed as one face would be with the
    // group's middle where a face's centre goes; then moved up or down, if need be, so the group
    // keeps its margins above and below.
    const float gy = g.y + 0.5f * g.height;
    const NormRect placed{g.x, gy - 0.5f * f.height, g.width, f.height};
    NormRect w = window_for(placed, source.width, source.height, needed);
    const float margin = GROUP_MARGIN * f.height;
    const float lowest = g.y + g.height + margin - w.height;
    const float highest = g.y - margin;
    if (lowest <= highest)
        w.y = std::clamp(std::clamp(w.y, lowest, highest), 0.0f, 1.0f - w.height);
    return w;
}

float AutoFramer::glide(float current, float target, std::uint32_t size_px) const {
    const float next = current + smoothing_ * (target - current);
    if (min_step_px_ <= 0.0f)
        return next;
    const float min_step = min_step_px_ / static_cast<float>(std::max(size_px, 1u));
    const float gap = target - current;
    if (std::fabs(next - current) >= min_step)
        return next;
    return std::fabs(gap) <= min_step ? target : current + std::copysign(min_step, gap);
}

void AutoFramer::update(const std::optional<FaceDetection>& face, const SourceInfo& source) {
    if (!started_) {
        started_ = true;
        // The whole frame is undistorted only on a 16:9 source: elsewhere the picture would be
        // stretched until the first face, and every window on the glide from it too.
        if (undistorted_)
            current_ = target_ = wide_window(source.width, source.height);
    }
    if (wide_after_ms_) {
        // A held box is no face: the presenter has left or the view is blocked.
        if (face && !face->held) {
            lost_since_ms_.reset();
            gone_wide_ = false;
        } else {
            if (!lost_since_ms_)
                lost_since_ms_ = source.timestamp_ms;
            const std::uint64_t lost_ms =
                source.timestamp_ms > *lost_since_ms_ ? source.timestamp_ms - *lost_since_ms_ : 0;
            if (lost_ms >= *wide_after_ms_) {
                gone_wide_ = true;
                anchor_.reset();  // the next face retargets at once
            }
        }
    }
    // With the wide return on, a held box is known to be stale (it may even be the box last
    // found on the canvas, in other coordinates): it keeps the window where the last fresh face
    // put it.
    const bool follow = face && !(wide_after_ms_ && face->held);
    if (gone_wide_) {
        target_ = wide_window(source.width, source.height);
    } else if (follow && !frames_group_) {
        const NormRect& f = face->bbox;
        const NormPoint c{f.x + 0.5f * f.width, f.y + 0.5f * f.height};
        bool retarget = true;
        if (anchor_) {
            const float dx = c.x - anchor_->x;
            const float dy = c.y - anchor_->y;
            retarget = std::sqrt(dx * dx + dy * dy) > dead_zone_;
        }
        if (retarget) {
            anchor_ = c;
            target_ = window_for(f, source.width, source.height);
        }
    } else if (follow) {
        // The subject is the group or the followed face; its centre is the window's anchor.
        const bool was_group = framing_group_;
        const NormRect candidate = subject_window(*face, source);
        const NormRect& s = framing_group_ ? *face->group : face->bbox;
        const NormPoint c{s.x + 0.5f * s.width, s.y + 0.5f * s.height};
        bool retarget =
            !anchor_ || was_group != framing_group_ ||
            std::fabs(candidate.height - target_.height) > RESIZE_TOLERANCE * target_.height;
        if (!retarget) {
            const float dx = c.x - anchor_->x;
            const float dy = c.y - anchor_->y;
            retarget = std::sqrt(dx * dx + dy * dy) > dead_zone_;
        }
        if (retarget) {
            anchor_ = c;
            target_ = candidate;
        }
    }
    current_.x = glide(current_.x, target_.x, source.width);
    current_.y = glide(current_.y, target_.y, source.height);
    current_.width = glide(current_.width, target_.width, source.width);
    current_.height = glide(current_.height, target_.height, source.height);
}

Frame AutoFramer::render(const Frame& source, std::uint32_t canvas_width,
                         std::uint32_t canvas_height, const RowRunner& rows) const {
    // No zeroing: render_onto writes every byte.
    Frame canvas = Frame::new_frame_for_overwrite(canvas_width, canvas_height);
    render_onto(source, canvas, rows);
    return canvas;
}

void AutoFramer::render_onto(const Frame& source, Frame& canvas, const RowRunner& rows) const {
    canvas.timestamp_ms = source.timestamp_ms;
    if (!can_resample(source)) {
        if (!canvas.data.empty())
            std::memset(canvas.data.data(), 0, canvas.data.size());
        return;
    }
    const ResampleGeometry g =
        resample_geometry(current_, source.width, source.height, canvas.width, canvas.height);
    // Every canvas row is blended in full (3 * width bytes), so every byte is written.
    if (variant_ == KernelVariant::Reference) {
        rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned) {
            resample_rows_reference(source, g, canvas, begin, end);
        });
        return;
    }
    build_column_table(g, canvas.width, columns_, variant_ == KernelVariant::Avx512);
    rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned band) {
        if (variant_ == KernelVariant::Avx512) {
            resample_rows_avx512(source, g, columns_, rows_[band], canvas, begin, end);
        } else if (variant_ == KernelVariant::Avx2) {
            resample_rows_avx2(source, g, columns_, rows_[band], canvas, begin, end);
        } else {
            resample_rows_sse2(source, g, columns_, rows_[band], canvas, begin, end);
        }
    });
}

}  // namespace cinlume
