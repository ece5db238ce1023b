#pragma once

namespace cinlume {

// How many processors this process may run on: its affinity mask (as `taskset` or a container
// sets it), not the machine's count. At least 1.
unsigned usable_processors();

}  // namespace cinlume
