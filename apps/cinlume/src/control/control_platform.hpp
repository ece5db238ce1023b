#pragma once

#include <cstdint>

namespace cinlume {

// Sets a listening socket (the system's handle) so that no other program can bind its port
// beside it, while a restarted session may take it back at once (one file per platform).
void own_port_exclusively(std::intptr_t socket);

// Lowers the calling thread's scheduling priority below every normal thread's (Linux: SCHED_IDLE;
// Windows: the lowest priority), so that on a single processor the page's work (the preview's
// encoding) waits for the frame loop instead of delaying its frames. Once per thread.
void yield_to_the_frame_loop();

}  // namespace cinlume
