// Runs the built program for the device listing and a camera that does not exist, on a machine
// without cameras. POSIX only (child processes).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture/physical_camera.hpp"
#include "run_cinlume.hpp"

namespace cinlume {
namespace {

using test::ProcessResult;

// The listing and a failed start are quick: a minute is plenty.
ProcessResult run_program(const std::vector<std::string>& args) {
    test::RunOptions options;
    options.timeout = std::chrono::seconds(60);
    return test::run_cinlume(args, options);
}

bool has_cameras() {
    auto devices = query_devices();
    return devices && !devices->empty();
}

TEST(CameraCli, DeviceListingWithoutCameras) {
    if (has_cameras())
        GTEST_SKIP() << "this machine has a camera";
    const ProcessResult run = run_program({"--devices"});
    EXPECT_EQ(run.exit_status, 0);
    const std::string scanning = "📷 Scanning for system video camera devices...\n";
    const std::string none = "⚠️ No physical video camera devices detected.\n";
    const auto at = run.out.find(scanning);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + scanning.size()), none);
    EXPECT_EQ(run.err, "");
}

TEST(CameraCli, MissingCameraFailsAtStart) {
    if (has_cameras())
        GTEST_SKIP() << "this machine has a camera";
    const ProcessResult run = run_program({"--camera", "7"});
    EXPECT_EQ(run.exit_status, 1);
    const auto mode = run.out.find("📷 Mode: Physical Hardware Camera [Index: 7]\n");
    const auto config = run.out.find("⚙️ Studio Configuration:\n");
    ASSERT_NE(mode, std::string::npos) << run.out;
    ASSERT_NE(config, std::string::npos) << run.out;
    EXPECT_LT(mode, config);
    EXPECT_NE(run.out.find("   └─ 3D LUT Preset:     TealAndOrange\n"), std::string::npos);
    EXPECT_EQ(run.out.find("Live"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with("Error: Failed to initialize camera 7: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
}

}  // namespace
}  // namespace cinlume
