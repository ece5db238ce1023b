// The Video4Linux2 output layer on real device nodes, and --v4l2-out as a user meets it. The
// build machines have no loopback device (they cannot load the module): the test that needs one
// looks for it and is skipped when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "run_cinlume.hpp"
#include "scenes.hpp"
#include "streams/v4l2/v4l2_output_layer.hpp"
#include "streams/video_device_output.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// The first /dev/video* node of the v4l2loopback driver that offers a video output now.
std::optional<std::string> find_loopback_output() {
    std::error_code ec;
    V4l2OutputLayer layer;
    // With an error_code, a failure to list /dev is reported through ec instead of throwing. The
    // loop then has no entries and the search returns nullopt. Directory order is unspecified, so
    // "first" means the first node met, not the lowest number.
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", ec)) {
        const std::string path = entry.path().string();
        // Only names beginning with "video" are tried; every other node in /dev is left unopened.
        if (!entry.path().filename().string().starts_with("video"))
            continue;
        auto device = layer.open(path);
        // A node that cannot be opened is passed over, so one bad node does not end the search.
        if (!device)
            continue;
        auto capabilities = (*device)->query_capabilities();
        // A node of another driver is not returned. Neither is a loopback node that offers no
        // video output, which is what exclusive_caps=1 shows while another writer is attached.
        if (capabilities && capabilities->driver == LOOPBACK_DRIVER && capabilities->video_output)
            return path;
    }
    return std::nullopt;
}

// /dev/null and a regular file must both fail with the same message. A path that does not exist
// gets its own message, with the module hint.
TEST(V4l2OutputLayer, NodesThatAreNoVideoDevices) {
    test::TempDir dir("cinlume_v4l2_out");
    const fs::path file = dir.path() / "plain.bin";
    std::ofstream(file) << "not a device";
    V4l2OutputLayer layer;
    for (const std::string& path : {std::string("/dev/null"), file.string()}) {
        SCOPED_TRACE(path);
        auto output = VideoDeviceOutput::open(layer, path, 1280, 720, 30, 1);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message(), path + " is not a video device");
    }
    auto missing =
        VideoDeviceOutput::open(layer, (dir.path() / "video99").string(), 1280, 720, 30, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Video device " + (dir.path() / "video99").string() +
                  " does not exist (is the v4l2loopback module loaded?)");
}

// Each unusable device must end the program with status 1 and exactly the error line on stderr,
// before any frame is recorded.
TEST(V4l2OutputProcess, AnUnusableDeviceEndsTheProgramBeforeTheSession) {
    test::TempDir dir("cinlume_v4l2_cli");
    const std::string missing = (dir.path() / "video99").string();
    struct Case {
        std::string device;
        std::string error;
    };
    const Case cases[] = {
        {missing, "Error: Video device " + missing +
                      " does not exist (is the v4l2loopback module loaded?)\n"},
        {"/dev/null", "Error: /dev/null is not a video device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const ProcessResult run = test::run_cinlume(
            {"--v4l2-out", c.device, "--record-frames", "2", "-o", (dir.path() / "rec").string()});
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err, c.error);
        // "Live Studio" absent from stdout shows the session never began.
        EXPECT_EQ(run.out.find("Live Studio"), std::string::npos) << run.out;
        // With --record-frames 2, this file would exist had even one frame been processed.
        EXPECT_FALSE(fs::exists(dir.path() / "rec" / "frame_000001.ppm"));
    }
}

// Runs only where a loopback device exists, e.g. after
// sudo modprobe v4l2loopback video_nr=10 card_label=Cinlume exclusive_caps=1
TEST(V4l2OutputLoopback, WritesFramesToARealLoopbackDevice) {
    const std::optional<std::string> device = find_loopback_output();
    if (!device)
        GTEST_SKIP() << "no v4l2loopback output device on this machine";

    V4l2OutputLayer layer;
    {
        // The enclosing block ends the output's lifetime, so the device is released before the
        // child process opens it. With exclusive_caps=1, a writer still attached would hide the
        // output from the process.
        auto output = VideoDeviceOutput::open(layer, *device, 1280, 720, 30, 1);
        ASSERT_TRUE(output) << output.error().message();
        // YUYV is the first format negotiated, so a loopback that accepts it must keep it.
        EXPECT_EQ((*output)->format().pixel_format, FOURCC_YUYV);
        EXPECT_EQ((*output)->capabilities().driver, LOOPBACK_DRIVER);
        for (std::uint32_t k = 0; k < 3; ++k)
            ASSERT_TRUE((*output)->write_frame(test::random_frame(1280, 720, k)));
    }

    test::TempDir dir("cinlume_v4l2_loop");
    const ProcessResult run = test::run_cinlume(
        {"--v4l2-out", *device, "--record-frames", "3", "-o", (dir.path() / "rec").string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // The banner names the device, then a bracketed part the test does not fix, then the
    // negotiated size and format.
    EXPECT_NE(run.out.find("📹 V4L2 Output: " + *device + " ["), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] 1280x720 YUYV\n"), std::string::npos) << run.out;
    // The process runs the three frames asked for through the device.
    EXPECT_NE(run.out.find("Total frames processed: 3"), std::string::npos);
}

}  // namespace
}  // namespace cinlume
