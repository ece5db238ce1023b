#include <fmt/format.h>

#include "capture/camera_source.hpp"

// Placeholder entry point until the studio session lands.
int main() {
    fmt::print("cinlume\n");
    return 0;
}
