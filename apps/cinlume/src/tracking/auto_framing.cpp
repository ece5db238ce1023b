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

AutoFramer::AutoFramer(const FramingSettings& settings, KernelVariant variant)
    : dead_zone_(settings.dead_zone),
      smoothing_(settings.smoothing),
      zoom_(settings.zoom),
      undistorted_(settings.undistorted),
      variant_(variant) {
    if (settings.wide_after_s)
        wide_after_ms_ = whole_ms(*settings.wide_after_s);
}

NormRect AutoFramer::window_for(const NormRect& f, std::uint32_t source_width,
                                std::uint32_t source_height) const {
    const NormPoint c{f.x + 0.5f * f.width, f.y + 0.5f * f.height};
    const float face_h = f.height * FACE_TO_WINDOW / zoom_;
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
    // Before the limit the face centre sits 0.58 of the window height below its top.
    const float y = std::clamp((c.y - headroom_ * h) - 0.4f * h, 0.0f, 1.0f - h);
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
    } else if (follow) {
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
    }
    current_.x = current_.x + smoothing_ * (target_.x - current_.x);
    current_.y = current_.y + smoothing_ * (target_.y - current_.y);
    current_.width = current_.width + smoothing_ * (target_.width - current_.width);
    current_.height = current_.height + smoothing_ * (target_.height - current_.height);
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
