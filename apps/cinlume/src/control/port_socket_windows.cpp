/*
 * Sets SO_EXCLUSIVEADDRUSE so that no other socket can bind this port alongside it.
 */
#include "control/port_socket.hpp"

#include <winsock2.h>

namespace cinlume {

void own_port_exclusively(std::intptr_t socket) {
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof(yes));
}

}  // namespace cinlume
