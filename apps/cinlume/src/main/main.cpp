/*
 * Prepares the console before reading the arguments, then runs the studio with them.
 */
#include "main/platform.hpp"
#include "main/session.hpp"

int main(int argc, char** argv) {
    cinlume::prepare_console();
    const std::vector<std::string> args = cinlume::program_arguments(argc, argv);
    return cinlume::run_studio(args);
}
