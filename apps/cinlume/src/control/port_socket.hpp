#pragma once

#include <cstdint>

namespace cinlume {

// Sets a listening socket (the system's handle) so that no other program can bind its port
// beside it, while a restarted session may take it back at once (one file per platform).
void own_port_exclusively(std::intptr_t socket);

}  // namespace cinlume
