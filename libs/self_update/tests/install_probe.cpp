// A stand-in for the application in the end-to-end test: it runs one update of its own
// executable, the way the program does, from a record file.
//
//   self_update_install_probe [--twice] <record.json> <current version> <public key hex> [CA file]
//
// --twice runs the same update a second time once the first has finished.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "cinlume/self_update/updater.hpp"

int main(int argc, char** argv) {
    using namespace cinlume::self_update;
    int runs = 1;
    if (argc > 1 && std::string(argv[1]) == "--twice") {
        runs = 2;
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <record.json> <current version> <public key hex> [CA file]\n",
                     argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto record = parse_update_metadata(text);
    if (!record) {
        std::fprintf(stderr, "Error: %s\n", record.error().message().c_str());
        return 1;
    }
    HttpClientOptions options;
    if (argc > 4) {
        options.ca_file = argv[4];
    }
    auto client = HttpClient::create(options);
    if (!client) {
        std::fprintf(stderr, "Error: %s\n", client.error().message().c_str());
        return 1;
    }
    auto context = std::make_shared<UpdateContext>();
    context->current_version = argv[2];
    context->http_client = *client;
    context->public_key_hex = argv[3];

    for (int run = 0; run < runs; ++run) {
        std::thread task = install_update(*record, context);
        if (task.joinable()) {
            task.join();
        }
    }
    for (const auto& version : context->attempted_versions->snapshot()) {
        std::printf("attempted %s\n", version.c_str());
    }
    return 0;
}
