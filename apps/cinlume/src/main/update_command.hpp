#pragma once

// The program's own update commands: installing an update from a record, in the foreground
// (--update) or beside a studio session (--live-update), and rolling back to the previous build
// (--rollback). The installer's checks and console lines are the update library's.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "cinlume/self_update/http_client.hpp"
#include "main/studio_config.hpp"

namespace cinlume {

// The line a build without a release key answers every update with.
inline constexpr std::string_view NO_RELEASE_KEY_LINE =
    "[OTA SECURITY] Update refused: this build carries no release key, so it accepts no update.";

// How the installer downloads: the request's certificates and the program's user agent; the
// connect timeout and the low-speed limit stay the client's own, which give up on a server that
// does not answer or trickles, yet let a large build through on a slow line.
self_update::HttpClientOptions update_client_options(const UpdateRequest& request);

// Loads the record and runs the installer on the calling thread; true when the new build was
// swapped into place. Every outcome is reported on the console.
bool install_requested_update(const UpdateRequest& request);

// --update: the exit status is 0 when the new build was swapped into place, 1 otherwise.
int run_update_command(const UpdateRequest& request);

// --rollback: 0 when the previous build is back in place, 1 (with "Error: ...") otherwise.
int run_rollback_command();

// An installation running beside the session; destruction waits for it.
class BackgroundUpdate {
  public:
    explicit BackgroundUpdate(UpdateRequest request);
    ~BackgroundUpdate();
    BackgroundUpdate(const BackgroundUpdate&) = delete;
    BackgroundUpdate& operator=(const BackgroundUpdate&) = delete;

    bool finished() const { return finished_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
};

}  // namespace cinlume
