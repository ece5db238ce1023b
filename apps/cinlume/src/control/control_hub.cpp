/*
 * Holds what the frame loop shares with the threads that steer it, all under one mutex. Changes
 * queue in submit until take_changes swaps them out. Reported figures and a window of recent stage
 * times are copied out by figures. The preview is a handshake: preview_of stores the wanted view
 * in an atomic and waits on the condition variable until offer_preview publishes a new picture and
 * clears the wish.
 */
#include "control/control_hub.hpp"

#include <algorithm>

namespace cinlume {

ControlHub::ControlHub(const LiveState& initial, bool has_file) : has_file_(has_file) {
    figures_.state = initial;
    figures_.has_file = has_file;
}

void ControlHub::submit(const LiveChange& change) {
    const std::lock_guard lock(mutex_);
    changes_.push_back(change);
}

// Swapping under the lock hands over the whole queue and leaves it empty, so a change is returned
// by one call only.
std::vector<LiveChange> ControlHub::take_changes() {
    std::vector<LiveChange> taken;
    const std::lock_guard lock(mutex_);
    taken.swap(changes_);
    return taken;
}

void ControlHub::report_state(const LiveState& state, std::string last_change,
                              std::string last_error) {
    const std::lock_guard lock(mutex_);
    figures_.state = state;
    // An empty last_change keeps the previous one; last_error is always replaced, so an empty
    // string clears it.
    if (!last_change.empty())
        figures_.last_change = std::move(last_change);
    figures_.last_error = std::move(last_error);
}

void ControlHub::report_frame(const FrameStats& stats, bool auto_framing,
                              std::uint64_t frames_recorded) {
    const std::lock_guard lock(mutex_);
    figures_.stats = stats;
    figures_.auto_framing = auto_framing;
    figures_.frames_recorded = frames_recorded;
    // Caps the window at RECENT_FRAMES: once it holds 180 entries, the oldest is dropped before
    // the newest is appended.
    if (recent_.size() == RECENT_FRAMES)
        recent_.pop_front();
    recent_.push_back(stats.stages);
}

ControlFigures ControlHub::figures() const {
    const std::lock_guard lock(mutex_);
    ControlFigures figures = figures_;
    figures.recent_stages.assign(recent_.begin(), recent_.end());
    return figures;
}

std::optional<PreviewView> ControlHub::wanted_preview() const {
    const int wanted = wanted_.load(std::memory_order_relaxed);
    // 0 means nobody asked; otherwise the value is 1 + the view, so 2 gives PreviewView::Before.
    if (wanted == 0)
        return std::nullopt;
    return static_cast<PreviewView>(wanted - 1);
}

void ControlHub::offer_preview(const Frame& picture) {
    // The copy is made on the frame loop's thread, but only when a page asked; the encoding
    // happens on the page's thread.
    auto copy = std::make_shared<PreviewPicture>();
    copy->width = picture.width;
    copy->height = picture.height;
    copy->rgb.assign(picture.data.begin(), picture.data.end());
    {
        const std::lock_guard lock(mutex_);
        preview_ = std::move(copy);
        ++offered_;
        // Clearing the wish under the lock means later frames copy nothing until a page asks
        // again.
        wanted_.store(0, std::memory_order_relaxed);
    }
    preview_changed_.notify_all();
}

std::shared_ptr<const PreviewPicture> ControlHub::preview_of(PreviewView view,
                                                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Waiting for offered_ to differ from its value at entry means the picture returned was
    // offered after this request; on timeout the result is null.
    const std::uint64_t seen = offered_;
    wanted_.store(1 + static_cast<int>(view), std::memory_order_relaxed);
    if (!preview_changed_.wait_for(lock, timeout, [&] { return offered_ != seen; }))
        return nullptr;
    return preview_;
}

}  // namespace cinlume
