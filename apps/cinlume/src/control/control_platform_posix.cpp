#include "control/control_platform.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

namespace cinlume {

void own_port_exclusively(std::intptr_t socket) {
    // SO_REUSEADDR only: a port left in TIME_WAIT is taken back; SO_REUSEPORT is not set.
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void yield_to_the_frame_loop() {
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    sched_param param{};
    param.sched_priority = 0;
    // A failure leaves the thread at normal priority: the page still works.
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

}  // namespace cinlume
