#include "control/control_platform.hpp"

#include <winsock2.h>  // brings windows.h after itself, as it must come first

namespace cinlume {

void own_port_exclusively(std::intptr_t socket) {
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof(yes));
}

void yield_to_the_frame_loop() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace cinlume
