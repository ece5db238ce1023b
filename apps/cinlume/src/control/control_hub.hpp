#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/live_change.hpp"
#include "image/frame.hpp"
#include "pipeline/video_pipeline.hpp"

namespace cinlume {

// A picture for the preview: packed RGB rows.
struct PreviewPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

// Which picture the preview shows: the processed canvas, or the frame as captured.
enum class PreviewView { After, Before };

// What the page shows of the session.
struct ControlFigures {
    FrameStats stats;
    bool auto_framing = true;
    LiveState state;
    bool has_file = false;
    // The last change as the console showed it, and an error a change met.
    std::string last_change;
    std::string last_error;
    std::uint64_t frames_recorded = 0;
    // Stage times of the last frames, oldest first.
    std::vector<StageTimes> recent_stages;
};

// What the frame loop and the threads that steer it (the control page's, the terminal keys')
// share. Every call may come from any thread; the frame loop's calls never wait for another
// thread's work (only for the lock around a few fields).
class ControlHub {
  public:
    // How many frames of stage times the page's plot shows.
    static constexpr std::size_t RECENT_FRAMES = 180;

    ControlHub(const LiveState& initial, bool has_file);

    // Another thread asks for a change; the frame loop takes it before its next frame.
    void submit(const LiveChange& change);
    std::vector<LiveChange> take_changes();

    // The frame loop reports the state and a frame's figures.
    void report_state(const LiveState& state, std::string last_change, std::string last_error);
    void report_frame(const FrameStats& stats, bool auto_framing, std::uint64_t frames_recorded);
    ControlFigures figures() const;

    // The preview. A page thread asks (preview_of waits for the frame loop to offer the next
    // picture, up to `timeout`); the frame loop sees the wish (wanted_preview) and copies the
    // picture in (offer_preview). Nothing is copied while nobody asks.
    std::optional<PreviewView> wanted_preview() const;
    void offer_preview(const Frame& picture);
    std::shared_ptr<const PreviewPicture> preview_of(PreviewView view,
                                                     std::chrono::milliseconds timeout);

  private:
    const bool has_file_;
    mutable std::mutex mutex_;
    std::vector<LiveChange> changes_;
    ControlFigures figures_;
    std::deque<StageTimes> recent_;
    // 0: none wanted; 1 + PreviewView otherwise.
    std::atomic<int> wanted_{0};
    std::uint64_t offered_ = 0;
    std::shared_ptr<const PreviewPicture> preview_;
    std::condition_variable preview_changed_;
};

}  // namespace cinlume
