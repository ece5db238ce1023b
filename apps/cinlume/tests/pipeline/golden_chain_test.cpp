// Golden outputs of the whole chain on the virtual presenter at fixed virtual times. Every stage
// has its own exact tests; these catch drift in how they are put together (order, switches,
// state carried between frames) and in any faster kernel that slips past its own tests.
// When a deliberate change alters the picture, look at the new frames before updating a digest.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <memory>
#include <string>

#include "pipeline/video_pipeline.hpp"
#include "stepped_camera.hpp"

namespace cinlume {
namespace {

std::string sha256_hex(const Frame& frame) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, frame.data.data(), frame.data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Digests of the canvases of the listed frame numbers (1-based) for a configuration.
std::map<int, std::string> run_chain(const PipelineSettings& config, int last_frame) {
    VideoPipeline pipeline(config, std::make_unique<SteppedCamera>());
    EXPECT_TRUE(pipeline.start());
    std::map<int, std::string> digests;
    for (int n = 1; n <= last_frame; ++n) {
        Result<ProcessedFrame> out = pipeline.process_frame();
        if (!out) {
            ADD_FAILURE() << out.error().message();
            break;
        }
        digests[n] = sha256_hex(out->canvas);
    }
    return digests;
}

struct GoldenCase {
    const char* name;
    PipelineSettings config;
    int frame;
    const char* digest;
};

PipelineSettings with(void (*change)(PipelineSettings&)) {
    PipelineSettings config;
    change(config);
    return config;
}

TEST(GoldenChain, DefaultChainFollowsThePresenter) {
    // Frame 1: first glide step; frame 40: the window is settling on the moving face.
    const std::map<int, std::string> digests = run_chain(PipelineSettings{}, 40);
    EXPECT_EQ(digests.at(1), "3aadc554ca47806d125498a7ec90647ebfd9b6cb499a69fa28ca49e058af9382");
    EXPECT_EQ(digests.at(10), "00e9b7a59a5dcc73dd14fe22186f259b539aa08dd3db20ba442fbba9053adcf4");
    EXPECT_EQ(digests.at(40), "4dbcdd162f43b79fe2355ba4598b5c4c94679de402cd671e93cdd3659868da46");
}

TEST(GoldenChain, SwitchesAndLooks) {
    const GoldenCase cases[] = {
        {"warm", with([](PipelineSettings& c) { c.lut_preset = LutPreset::WarmStudio; }), 3,
         "629f7a94dab4eaa87d4232a0e1e0f24edac7e5ee72faec55bf345801d44cd5ef"},
        {"minimal", with([](PipelineSettings& c) { c.lut_preset = LutPreset::CleanMinimal; }), 3,
         "589007dc8ff18ca0757c31723543e08da2c5c38c6b66e1a8baa9a3a03846ca77"},
        {"film", with([](PipelineSettings& c) { c.lut_preset = LutPreset::FilmPunch; }), 3,
         "0c15e2f3fc3d685180dad286634e5a587215725bb8e78ed9681bc9e1bba2a68a"},
        {"none", with([](PipelineSettings& c) { c.lut_preset = LutPreset::None; }), 3,
         "3b152bafd73edde57e6e779f8663d9c244925ac576ae585d5afb9661f2b16303"},
        {"no-framing", with([](PipelineSettings& c) { c.auto_framing = false; }), 3,
         "c82276975e493e80e1b69839855a2e98225122dbe078b0118a56fadc5d3dbee8"},
        {"no-gaze", with([](PipelineSettings& c) { c.gaze_correction = false; }), 3,
         "b98860cc6e60f702483b38d42c286e7794a285f97177ce6f80cefb54febe8eff"},
        {"gaze-10", with([](PipelineSettings& c) { c.gaze_strength = 10.0f; }), 3,
         "34cb7b0ef21900a079de42ccbba8a908231c055198265100ca76479c1b909787"},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(run_chain(c.config, c.frame).at(c.frame), c.digest) << c.name;
    }
}

}  // namespace
}  // namespace cinlume
