#pragma once

// A scripted video output device: there is no loopback device on the build machines. Every call
// is logged; the driver's answers and failures are set in the script beforehand.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "streams/video_device_output.hpp"

namespace cinlume::test {

struct FakeDeviceScript {
    std::vector<std::string> log;
    int open_error = 0;  // errno of open, 0: opens
    int capabilities_error = 0;
    VideoDeviceCapabilities capabilities{std::string(LOOPBACK_DRIVER), "Cinlume", true};
    // S_FMT per pixel format: an errno, or the format the driver sets instead of the one asked.
    std::map<std::uint32_t, int> format_errors;
    std::map<std::uint32_t, VideoDeviceFormat> format_answers;
    // The driver rounds the image size up to a multiple of this (v4l2loopback: whole pages).
    std::uint32_t image_rounding = 4096;
    int rate_error = 0;
    // Each write takes the next entry: at most that many bytes, or fails with that errno. Once
    // the list is empty every write takes all it is given.
    struct WriteStep {
        std::size_t take = 0;
        int error = 0;
    };
    std::deque<WriteStep> write_steps;
    // The bytes of every write call that took any, in order.
    std::vector<std::vector<std::uint8_t>> writes;

    // Everything written, back to back.
    std::vector<std::uint8_t> written() const {
        std::vector<std::uint8_t> all;
        for (const auto& bytes : writes)
            all.insert(all.end(), bytes.begin(), bytes.end());
        return all;
    }
};

class FakeVideoDevice final : public VideoOutputDevice {
  public:
    explicit FakeVideoDevice(std::shared_ptr<FakeDeviceScript> script)
        : script_(std::move(script)) {}
    ~FakeVideoDevice() override { script_->log.push_back("close"); }

    DeviceCall<VideoDeviceCapabilities> query_capabilities() override {
        script_->log.push_back("querycap");
        if (script_->capabilities_error != 0)
            return std::unexpected(script_->capabilities_error);
        return script_->capabilities;
    }
    DeviceCall<void> set_format(VideoDeviceFormat& format) override {
        script_->log.push_back(fmt::format("s_fmt {} {}x{} {} {}", fourcc_text(format.pixel_format),
                                           format.width, format.height, format.bytes_per_line,
                                           format.image_bytes));
        if (auto error = script_->format_errors.find(format.pixel_format);
            error != script_->format_errors.end())
            return std::unexpected(error->second);
        if (auto answer = script_->format_answers.find(format.pixel_format);
            answer != script_->format_answers.end())
            format = answer->second;
        const std::uint32_t step = script_->image_rounding;
        format.image_bytes = (format.image_bytes + step - 1) / step * step;
        return {};
    }
    DeviceCall<void> set_frame_rate(std::uint32_t rate_num, std::uint32_t rate_den) override {
        script_->log.push_back(fmt::format("s_parm {}/{}", rate_num, rate_den));
        if (script_->rate_error != 0)
            return std::unexpected(script_->rate_error);
        return {};
    }
    DeviceCall<std::size_t> write(std::span<const std::uint8_t> bytes) override {
        std::size_t take = bytes.size();
        if (!script_->write_steps.empty()) {
            const FakeDeviceScript::WriteStep step = script_->write_steps.front();
            script_->write_steps.pop_front();
            if (step.error != 0)
                return std::unexpected(step.error);
            take = std::min(take, step.take);
        }
        if (take != 0)
            script_->writes.emplace_back(bytes.begin(), bytes.begin() + take);
        return take;
    }

  private:
    std::shared_ptr<FakeDeviceScript> script_;
};

class FakeVideoDeviceLayer final : public VideoDeviceLayer {
  public:
    explicit FakeVideoDeviceLayer(std::shared_ptr<FakeDeviceScript> script)
        : script_(std::move(script)) {}

    DeviceCall<std::unique_ptr<VideoOutputDevice>> open(const std::string& path) override {
        script_->log.push_back("open " + path);
        if (script_->open_error != 0)
            return std::unexpected(script_->open_error);
        return std::make_unique<FakeVideoDevice>(script_);
    }

  private:
    std::shared_ptr<FakeDeviceScript> script_;
};

}  // namespace cinlume::test
