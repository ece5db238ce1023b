#include "control/port_socket.hpp"

#include <sys/socket.h>

namespace cinlume {

void own_port_exclusively(std::intptr_t socket) {
    // SO_REUSEADDR only: a port left in TIME_WAIT is taken back; SO_REUSEPORT is not set.
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace cinlume
