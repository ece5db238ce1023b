// The program's configuration of the update download.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "main/build_identity.hpp"
#include "main/update_command.hpp"

namespace cinlume {
namespace {

// The client's own limits are the ones its tests hold against stalling and trickling servers;
// the program must not loosen them (a rate of a byte a second lets a trickle run for years).
TEST(UpdateCommand, DownloadsWithTheClientsLimitsAndTheRequestsCertificates) {
    const self_update::HttpClientOptions options =
        update_client_options(UpdateRequest{"record.json", "roots.pem"});
    const self_update::HttpClientOptions defaults;
    EXPECT_EQ(options.connect_timeout, defaults.connect_timeout);
    EXPECT_EQ(options.total_timeout, defaults.total_timeout);
    EXPECT_EQ(options.low_speed_bytes_per_second, defaults.low_speed_bytes_per_second);
    EXPECT_EQ(options.low_speed_time, defaults.low_speed_time);
    EXPECT_EQ(options.ca_file, "roots.pem");
    EXPECT_EQ(options.proxy, "");
    EXPECT_EQ(options.user_agent, fmt::format("cinlume/{}", BUILD_VERSION));
}

}  // namespace
}  // namespace cinlume
