/*
 * Translates Media Foundation results into the capture layer's terms: HRESULTs into error texts,
 * media types into capture modes and stream layouts, and samples into locked byte views. Error
 * text comes from the system message table, then mferror.dll's table, then a short list of camera
 * codes, then "unknown error", with the hex code appended in every case. capture_mode_of and
 * stream_format_of share one four-subtype table and the packed-pair reader; stream_format_of also
 * derives a stride and row order, which lock replaces with the buffer's own pitch when it can lock
 * a 2D buffer. A locked sample keeps its sample referenced and its buffer locked until unlock
 * runs, from the destructor or a move-assignment.
 */
#include "capture/media_foundation/mf_media.hpp"

#include <mferror.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>

namespace cinlume {

namespace {

// Message text for `code` from the system's table, or from `module`'s when given; empty when
// there is none. Trailing line breaks and spaces trimmed.
std::string message_text(HMODULE module, HRESULT code) {
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    // With a module given, FROM_SYSTEM is swapped for FROM_HMODULE, so only that module's table is
    // searched.
    if (module != nullptr)
        flags = (flags & ~FORMAT_MESSAGE_FROM_SYSTEM) | FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    // ALLOCATE_BUFFER makes the call store a LocalAlloc'd pointer through the buffer's address,
    // hence the cast; n counts wide characters, not bytes.
    const DWORD n = FormatMessageW(flags, module, static_cast<DWORD>(code), 0,
                                   reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = n != 0 ? mf_utf8(buffer, n) : std::string();
    if (buffer != nullptr)
        LocalFree(buffer);
    // A text such as "Access is denied.\r\n" comes back as "Access is denied.", so it can sit
    // inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Media Foundation's own codes are not in the system's table: their texts live in the message
// table of mferror.dll, loaded once as data.
HMODULE mf_message_module() {
    // A function-local static, so the load happens on the first call only; a failed load stays
    // nullptr and windows_error_text then skips this table every time.
    static const HMODULE module = LoadLibraryExW(
        L"mferror.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module;
}

// The codes a camera that cannot start gives, in words, for systems without mferror.dll.
const char* known_camera_error(HRESULT code) {
    switch (code) {
        case MF_E_HW_MFT_FAILED_START_STREAMING:
            return "The hardware failed to start streaming: the camera may be in use by another "
                   "program";
        case MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED:
            return "The video recording device is no longer present";
        case MF_E_VIDEO_RECORDING_DEVICE_PREEMPTED:
            return "The video recording device is in use by another program";
        default:
            return nullptr;
    }
}

// Only these four subtypes map; any other makes capture_mode_of drop the mode and stream_format_of
// fail.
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
    // A 640x480 frame size packs as 0x00000280000001E0, giving high 640 and low 480; a 30/1 rate
    // gives 30 and 1.
    high = static_cast<std::uint32_t>(packed >> 32);
    low = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
    return true;
}

}  // namespace

std::string mf_utf8(const wchar_t* text, std::size_t length) {
    if (length == 0)
        return {};
    // The first call with no output buffer returns the UTF-8 byte count, the second fills a string
    // of exactly that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string windows_error_text(HRESULT hr) {
    // Lookup order: system table, then mferror.dll, then the fixed camera texts, then a generic
    // word.
    std::string text = message_text(nullptr, hr);
    if (text.empty() && mf_message_module() != nullptr)
        text = message_text(mf_message_module(), hr);
    if (text.empty() && known_camera_error(hr) != nullptr)
        text = known_camera_error(hr);
    if (text.empty())
        text = "unknown error";
    // Access is denied when the privacy settings block camera access for desktop programs.
    if (hr == E_ACCESSDENIED)
        text += " (camera access may be turned off in the privacy settings)";
    // E_ACCESSDENIED, for example, ends in "(0x80070005)": the code as eight uppercase hex digits.
    return fmt::format("{} (0x{:08X})", text, static_cast<std::uint32_t>(hr));
}

// Yields texts such as "MFStartup: <message> (0x........)", the form every caller's error uses.
std::unexpected<Error> mf_call_failed(std::string_view call, HRESULT hr) {
    return fail(fmt::format("{}: {}", call, windows_error_text(hr)));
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
    // A type without a frame-rate attribute still counts as a mode, recorded as 0/1 rather than
    // rejected.
    if (!get_pair(type, MF_MT_FRAME_RATE, mode.fps_num, mode.fps_den)) {
        mode.fps_num = 0;
        mode.fps_den = 1;
    }
    // Keeps the index GetNativeMediaType used, so negotiation can fetch that exact type again.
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
    // For width 641: Yuyv stride 1282; Nv12 stride 642, the luma row rounded up to even; Bgr24
    // stride 1923 padded to 1924.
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
    // Only Bgr24 is assumed bottom-up by default; a declared MF_MT_DEFAULT_STRIDE overrides both
    // values, its sign giving row order, so a declared -1920 means bottom-up rows of 1920 bytes.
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
    // Writing through put() after AddRef hands that one reference to the ComPtr, which releases it
    // when the locked sample dies.
    sample->AddRef();  // held until the bytes are decoded: the buffers belong to the sample
    *locked.sample_.put() = sample;
    locked.frame_ =
        RawFrame{format.format, format.width, format.height, format.stride, format.bottom_up, {}};

    // A single 2D buffer (uncompressed frames from most cameras) is read in place through
    // Lock2DSize: its own pitch and row order, no copy. Anything else is made contiguous first.
    DWORD count = 0;
    // MJPEG and samples with several buffers always take the contiguous path below.
    if (format.format != PixelFormat::Mjpeg && SUCCEEDED(sample->GetBufferCount(&count)) &&
        count == 1) {
        ComPtr<IMFMediaBuffer> only;
        if (SUCCEEDED(sample->GetBufferByIndex(0, only.put())) &&
            SUCCEEDED(only->QueryInterface(IID_IMF2DBuffer2,
                                           reinterpret_cast<void**>(locked.two_d_.put())))) {
            BYTE* scanline0 = nullptr;
            LONG pitch = 0;
            BYTE* start = nullptr;
            DWORD length = 0;
            // Lock2DSize reports the first row in display order, the signed pitch, and the whole
            // buffer's start and length.
            const HRESULT hr = locked.two_d_->Lock2DSize(MF2DBuffer_LockFlags_Read, &scanline0,
                                                         &pitch, &start, &length);
            if (SUCCEEDED(hr)) {
                locked.locked_ = true;
                const std::size_t stride = static_cast<std::size_t>(pitch < 0 ? -pitch : pitch);
                // With a negative pitch the top row is last in memory: the rows start at the
                // bottom row's address, the lowest one.
                const BYTE* first = pitch < 0 && format.height > 0
                                        ? scanline0 - stride * (format.height - 1)
                                        : scanline0;
                // For height 480 and pitch -2560, first lies 2560*479 bytes below scanline0; a
                // first row outside the buffer is rejected, otherwise bytes run from first to the
                // buffer end.
                const BYTE* end = start + length;
                if (first < start || first > end)
                    return fail("the 2D buffer's rows lie outside its memory");
                locked.frame_.stride = stride;
                locked.frame_.bottom_up = pitch < 0;
                locked.frame_.bytes = {first, static_cast<std::size_t>(end - first)};
                return locked;
            }
            // Clearing two_d_ matters: unlock picks Unlock2D or Unlock by whether two_d_ is set,
            // so it must be empty when the contiguous buffer is the one locked.
            locked.two_d_.reset();
        } else {
            locked.two_d_.reset();
        }
    }

    // Here the frame keeps the stride and row order stream_format_of gave, since the contiguous
    // buffer reports no pitch.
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
    // length is the buffer's current data length, not max_length, so the bytes cover only the
    // written frame.
    locked.frame_.bytes = {data, length};
    return locked;
}

// Exchanging locked_ to false leaves the moved-from object with nothing to unlock in its
// destructor.
MfLockedSample::MfLockedSample(MfLockedSample&& other) noexcept
    : sample_(std::move(other.sample_)),
      buffer_(std::move(other.buffer_)),
      two_d_(std::move(other.two_d_)),
      locked_(std::exchange(other.locked_, false)),
      frame_(other.frame_) {}

MfLockedSample& MfLockedSample::operator=(MfLockedSample&& other) noexcept {
    if (this != &other) {
        // This object's own lock is released first, before it takes over the other's sample and
        // buffers.
        unlock();
        sample_ = std::move(other.sample_);
        buffer_ = std::move(other.buffer_);
        two_d_ = std::move(other.two_d_);
        locked_ = std::exchange(other.locked_, false);
        frame_ = other.frame_;
    }
    return *this;
}

MfLockedSample::~MfLockedSample() {
    unlock();
}

// locked_ is cleared on every path, so further calls, including the destructor's after a
// move-assignment, do nothing.
void MfLockedSample::unlock() {
    if (locked_) {
        if (two_d_)
            two_d_->Unlock2D();
        else
            buffer_->Unlock();
    }
    locked_ = false;
}

}  // namespace cinlume
