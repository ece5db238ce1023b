// cinlume-manual: writes the manual pages and the bash completion at build time.
// Usage: cinlume-manual <cinlume.1|cinlume-release.1|completion> <VERSION> <OUTPUT>

#include <cstdio>
#include <fstream>
#include <string>

#include "manual/manual.hpp"

int main(int argc, char** argv) {
    // Exactly three arguments are taken: the output to make, the version and the output path;
    // anything else prints the usage and exits with status 2.
    if (argc != 4) {
        std::fputs(
            "Usage: cinlume-manual <cinlume.1|cinlume-release.1|completion> <VERSION> "
            "<OUTPUT>\n",
            stderr);
        return 2;
    }
    const std::string what = argv[1];
    std::string text;
    if (what == "cinlume.1")
        text = cinlume::manual::cinlume_page(argv[2]);
    else if (what == "cinlume-release.1")
        text = cinlume::manual::release_page(argv[2]);
    else if (what == "completion")
        text = cinlume::manual::bash_completion();
    else {
        std::fprintf(stderr, "cinlume-manual: unknown output '%s'\n", argv[1]);
        return 2;
    }
    // Binary mode writes the text's "\n" line ends unchanged on every platform.
    std::ofstream out(argv[3], std::ios::binary);
    out << text;
    out.close();
    // Closing flushes the stream, so this one check covers a failed open, a failed write and a
    // failed flush.
    if (!out) {
        std::fprintf(stderr, "cinlume-manual: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
