#include "capture/media_foundation/mf_media.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

namespace cinlume {

namespace {

// The system's text for an HRESULT (Media Foundation codes are described by mfplat.dll), then
// the code itself.
std::string hresult_text(HRESULT hr) {
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(hr), 0,
                             reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (n == 0) {
        if (HMODULE mf = GetModuleHandleW(L"mfplat.dll")) {
            n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, mf, static_cast<DWORD>(hr), 0,
                               reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        }
    }
    std::string text = n != 0 ? mf_utf8(buffer, n) : std::string("unknown error");
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return fmt::format("{} (0x{:08X})", text, static_cast<std::uint32_t>(hr));
}

std::optional<PixelFormat> pixel_format_of(const GUID& subtype) {
    if (subtype == MFVideoFormat_YUY2)
        return PixelFormat::Yuyv;
    if (subtype == MFVideoFormat_NV12)
        return PixelFormat::Nv12;
    if (subtype == MFVideoFormat_RGB24)
        return PixelFormat::Bgr24;  // B G R bytes
    if (subtype == MFVideoFormat_MJPG)
        return PixelFormat::Mjpeg;
    return std::nullopt;
}

// A u64 attribute holding two u32 halves (frame size, frame rate): high half first.
bool get_pair(IMFMediaType* type, const GUID& key, std::uint32_t& high, std::uint32_t& low) {
    UINT64 packed = 0;
    if (FAILED(type->GetUINT64(key, &packed)))
        return false;
    high = static_cast<std::uint32_t>(packed >> 32);
    low = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
    return true;
}

}  // namespace

std::string mf_utf8(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::unexpected<Error> mf_call_failed(std::string_view call, HRESULT hr) {
    return fail(fmt::format("{}: {}", call, hresult_text(hr)));
}

std::optional<CaptureMode> capture_mode_of(IMFMediaType* type, std::uint32_t native) {
    GUID subtype{};
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return std::nullopt;
    const std::optional<PixelFormat> format = pixel_format_of(subtype);
    CaptureMode mode{};
    if (!format || !get_pair(type, MF_MT_FRAME_SIZE, mode.width, mode.height))
        return std::nullopt;
    mode.format = *format;
    if (!get_pair(type, MF_MT_FRAME_RATE, mode.fps_num, mode.fps_den)) {
        mode.fps_num = 0;
        mode.fps_den = 1;
    }
    mode.native = native;
    return mode;
}

Result<MfStreamFormat> stream_format_of(IMFMediaType* type) {
    GUID subtype{};
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) {
        return fail("the current media type has no subtype");
    }
    const std::optional<PixelFormat> pf = pixel_format_of(subtype);
    if (!pf)
        return fail("the device switched to a pixel format that cannot be decoded");
    MfStreamFormat out;
    if (!get_pair(type, MF_MT_FRAME_SIZE, out.width, out.height)) {
        return fail("the current media type has no frame size");
    }
    out.format = *pf;
    const std::size_t w = out.width;
    switch (out.format) {
        case PixelFormat::Yuyv:
            out.stride = w * 2;
            break;
        case PixelFormat::Nv12:
            out.stride = (w + 1) / 2 * 2;
            break;
        case PixelFormat::Bgr24:  // rows of bitmaps are padded to 4 bytes
            out.stride = (w * 3 + 3) / 4 * 4;
            break;
        default:  // MJPEG frames are never decoded
            break;
    }
    out.bottom_up = out.format == PixelFormat::Bgr24;
    UINT32 declared = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &declared))) {
        const auto signed_stride = static_cast<std::int32_t>(declared);
        out.bottom_up = signed_stride < 0;
        out.stride = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(signed_stride)));
    }
    return out;
}

Result<MfLockedSample> MfLockedSample::lock(IMFSample* sample, const MfStreamFormat& format) {
    MfLockedSample locked;
    HRESULT hr = sample->ConvertToContiguousBuffer(locked.buffer_.put());
    if (FAILED(hr))
        return mf_call_failed("IMFSample::ConvertToContiguousBuffer", hr);
    BYTE* data = nullptr;
    DWORD max_length = 0;
    DWORD length = 0;
    hr = locked.buffer_->Lock(&data, &max_length, &length);
    if (FAILED(hr))
        return mf_call_failed("IMFMediaBuffer::Lock", hr);
    locked.locked_ = true;
    locked.frame_ = RawFrame{format.format, format.width,     format.height,
                             format.stride, format.bottom_up, {data, length}};
    return locked;
}

MfLockedSample::MfLockedSample(MfLockedSample&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      locked_(std::exchange(other.locked_, false)),
      frame_(other.frame_) {}

MfLockedSample& MfLockedSample::operator=(MfLockedSample&& other) noexcept {
    if (this != &other) {
        unlock();
        buffer_ = std::move(other.buffer_);
        locked_ = std::exchange(other.locked_, false);
        frame_ = other.frame_;
    }
    return *this;
}

MfLockedSample::~MfLockedSample() {
    unlock();
}

void MfLockedSample::unlock() {
    if (locked_)
        buffer_->Unlock();
    locked_ = false;
}

}  // namespace cinlume
