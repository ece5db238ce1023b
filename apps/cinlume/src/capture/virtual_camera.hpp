#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/camera_source.hpp"
#include "image/clock.hpp"
#include "image/kernel_variant.hpp"

namespace cinlume {

// Paints the synthetic presenter (gradient backdrop, shaded head ellipse on two sine paths, two
// eyes with irises below their centres) for `elapsed_s` seconds since start. A pure function of
// size and time: the same arguments always give the same bytes. timestamp_ms is left 0.
Frame render_studio_subject(std::uint32_t width, std::uint32_t height, float elapsed_s);

// The same picture painted onto `frame` (any size, its own), overwriting every byte: the
// backdrop covers the whole frame before the head and eyes go on top. Leaves timestamp_ms alone.
void paint_studio_subject(Frame& frame, float elapsed_s);

// The head-row kernels, slowest first (SSE2 is part of every x86-64 build).
inline constexpr std::array<KernelVariant, 2> HEAD_ROW_VARIANTS = {KernelVariant::Reference,
                                                                   KernelVariant::Sse2};

// Row y of the head ellipse (centre cx, cy, radii ax, ay) over columns x0..x1, all inside the
// frame: pixels with u = ((x - cx) / ax)^2 + ((y - cy) / ay)^2 <= 1 get the skin colour shaded
// by u, the others keep their bytes. The readable reference, pixel by pixel.
void paint_head_row_reference(Frame& frame, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                              float cx, float cy, float ax, float ay);

// Same bytes as paint_head_row_reference, four columns at a time (on x86-64; the builds without
// SSE2 paint pixel by pixel). The render uses it.
void paint_head_row_sse2(Frame& frame, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                         float cx, float cy, float ax, float ay);

// Row-range kernel of the backdrop: rows [y_begin, y_end) of `frame` get the gradient colour.
void paint_backdrop_rows(Frame& frame, std::uint32_t y_begin, std::uint32_t y_end);

// Deterministic synthetic camera. Size must be at least 1x1.
class VirtualCamera final : public CameraSource {
  public:
    VirtualCamera(std::uint32_t width, std::uint32_t height);

    Result<void> start() override;
    Result<Frame> capture_frame() override;
    Result<void> stop() override;
    std::pair<std::uint32_t, std::uint32_t> resolution() const override {
        return {width_, height_};
    }
    bool is_running() const override { return running_->load(); }

    // Frames rendered since the last start.
    std::uint64_t frame_count() const { return frame_count_; }

  private:
    std::uint32_t width_;
    std::uint32_t height_;
    // Atomic: is_running needs no exclusive access, so another thread may read it while the
    // frame loop captures. Held by pointer because an atomic cannot move, and the camera can.
    std::shared_ptr<std::atomic<bool>> running_;
    Instant started_at_;
    std::uint64_t frame_count_ = 0;
};

}  // namespace cinlume
