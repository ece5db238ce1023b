#include "tracking/auto_framing.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cinlume {

void AutoFramer::update(const std::optional<FaceDetection>& face) {
    if (face) {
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
            const float h = std::clamp(f.height * 2.4f / zoom_, 0.4f, 1.0f);
            const float w = std::clamp((1.0f / aspect_) * h, 0.35f, 1.0f);
            const float x = std::clamp(c.x - 0.5f * w, 0.0f, 1.0f - w);
            // Before the limit the face centre sits 0.58 of the window height below its top.
            const float y = std::clamp((c.y - headroom_ * h) - 0.4f * h, 0.0f, 1.0f - h);
            target_ = {x, y, w, h};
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
    build_column_table(g, canvas.width, columns_);
    const bool avx2 = variant_ == KernelVariant::Avx2;
    rows(0, canvas.height, [&](std::uint32_t begin, std::uint32_t end, unsigned band) {
        if (avx2) {
            resample_rows_avx2(source, g, columns_, rows_[band], canvas, begin, end);
        } else {
            resample_rows_sse2(source, g, columns_, rows_[band], canvas, begin, end);
        }
    });
}

}  // namespace cinlume
