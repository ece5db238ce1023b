/*
 * Implements the Media Foundation capture layer. query_devices lists video capture sources inside
 * a short-lived COM and Media Foundation session. open_device activates one source, builds capture
 * modes from the reader's native types, lets choose_capture_mode pick one, sets it, and records
 * the delivered layout in State. read_frame then pulls samples synchronously and hands each one
 * out locked inside a Buffer that owns it through Held. The expected call order is open_device,
 * open_stream, read_frame as often as needed, then stop_stream.
 */
#include "capture/mf_capture_layer.hpp"

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
// clang-format on

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cinlume {

namespace {

constexpr std::string_view BACKEND_DESCRIPTION = "Windows Media Foundation video capture source";

// Stream gaps (reads that return no sample) tolerated in a row before reading fails.
constexpr int MAX_EMPTY_READS = 1000;

// This is the reader's pseudo-index for its first video stream, cast once to the DWORD that every
// reader call takes.
constexpr DWORD VIDEO_STREAM = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// Owning pointer to a COM interface.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // The held pointer is released before the other one is taken, so move assignment does not
    // leak. The self check stops a self-move from releasing the only reference.
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases the current pointer and gives its slot to a function that fills it.
    T** put() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr)
            std::exchange(p_, nullptr)->Release();
    }

  private:
    T* p_ = nullptr;
};

// Converts in two passes: the first call, without a buffer, returns the byte count, and the second
// fills a string of exactly that size. For example, L"é" (one unit) gives n = 2. Zero length
// returns early, and a failed size query yields an empty string.
std::string utf8(const wchar_t* text, std::size_t length) {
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

// The system's text for an HRESULT (Media Foundation codes are described by mfplat.dll), then
// the code itself.
std::string hresult_text(HRESULT hr) {
    // With ALLOCATE_BUFFER, FormatMessageW allocates the text with LocalAlloc and writes its
    // address through the LPWSTR argument, hence the cast of &buffer. n is the character count
    // without the terminator.
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(flags, nullptr, static_cast<DWORD>(hr), 0,
                             reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Codes the system table lacks are looked up in mfplat.dll's message table, but only if that
    // module is already loaded. GetModuleHandleW takes no reference, so nothing needs freeing.
    if (n == 0) {
        if (HMODULE mf = GetModuleHandleW(L"mfplat.dll")) {
            n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_HMODULE, mf, static_cast<DWORD>(hr), 0,
                               reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
        }
    }
    std::string text = n != 0 ? utf8(buffer, n) : std::string("unknown error");
    if (buffer != nullptr)
        LocalFree(buffer);
    // Trailing CR, LF and spaces are trimmed so the code follows on the same line. For example,
    // E_FAIL becomes "Unspecified error (0x80004005)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return fmt::format("{} (0x{:08X})", text, static_cast<std::uint32_t>(hr));
}

// Produces text such as "MFStartup: <words> (0x........)", with the failing call named first.
std::unexpected<Error> call_failed(std::string_view call, HRESULT hr) {
    return fail(fmt::format("{}: {}", call, hresult_text(hr)));
}

// COM on this thread and Media Foundation, for as long as the object lives.
class MfSession {
  public:
    MfSession() = default;
    MfSession(const MfSession&) = delete;
    MfSession& operator=(const MfSession&) = delete;
    // Shutdown runs in the reverse order of begin. CoUninitialize is called only when this
    // object's CoInitializeEx succeeded, which includes S_FALSE, since that result also needs a
    // matching uninitialize.
    ~MfSession() {
        if (mf_started_)
            MFShutdown();
        if (com_owned_)
            CoUninitialize();
    }

    // If MFStartup fails, com_owned_ is already set, so the destructor still balances the COM
    // initialisation.
    Result<void> begin() {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hr)) {
            com_owned_ = true;
        } else if (hr != RPC_E_CHANGED_MODE) {  // COM already up in another mode serves as well
            return call_failed("CoInitializeEx", hr);
        }
        // NOSOCKET skips the network socket initialisation, which local capture does not use.
        hr = MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET);
        if (FAILED(hr))
            return call_failed("MFStartup", hr);
        mf_started_ = true;
        return {};
    }

  private:
    bool com_owned_ = false;
    bool mf_started_ = false;
};

// The activation objects MFEnumDeviceSources hands out, released together.
class SourceList {
  public:
    SourceList() = default;
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;
    // MFEnumDeviceSources hands out a CoTaskMem array of count_ referenced pointers: each one is
    // released, then the array is freed. When nothing was enumerated, items_ is null and count_ is
    // 0, and CoTaskMemFree accepts null.
    ~SourceList() {
        for (UINT32 i = 0; i < count_; ++i)
            items_[i]->Release();
        CoTaskMemFree(items_);
    }

    // The attribute store, sized for one entry, limits enumeration to video capture devices. It is
    // released on return, after the list is filled.
    Result<void> enumerate() {
        ComPtr<IMFAttributes> attributes;
        HRESULT hr = MFCreateAttributes(attributes.put(), 1);
        if (FAILED(hr))
            return call_failed("MFCreateAttributes", hr);
        hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                                 MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
        if (FAILED(hr))
            return call_failed("IMFAttributes::SetGUID", hr);
        hr = MFEnumDeviceSources(attributes.get(), &items_, &count_);
        if (FAILED(hr))
            return call_failed("MFEnumDeviceSources", hr);
        return {};
    }

    UINT32 size() const { return count_; }
    // There is no bounds check, so callers must keep i below size().
    IMFActivate* operator[](UINT32 i) const { return items_[i]; }

  private:
    IMFActivate** items_ = nullptr;
    UINT32 count_ = 0;
};

// A missing attribute gives an empty string rather than an error, so a device without a name or
// link is still listed. The returned length excludes the terminator.
std::string allocated_string(IMFActivate* source, const GUID& key) {
    WCHAR* text = nullptr;
    UINT32 length = 0;
    if (FAILED(source->GetAllocatedString(key, &text, &length)))
        return {};
    std::string out = utf8(text, length);
    CoTaskMemFree(text);
    return out;
}

// These are the only subtypes the layer maps. Any other subtype makes open_device skip the mode
// and makes take_format reject a mid-stream switch to it.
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
    // For example, a 1280x720 frame size is packed as (1280 << 32) | 720, and 30 fps as (30 << 32)
    // | 1, which gives 30/1.
    high = static_cast<std::uint32_t>(packed >> 32);
    low = static_cast<std::uint32_t>(packed & 0xFFFFFFFFu);
    return true;
}

}  // namespace

// Per-device state owned by Device: the session, the activated source, the reader over it, and the
// layout of the current media type, which take_format rewrites whenever the delivered type
// changes.
struct MfCaptureLayer::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The reader is dropped first, then the source is shut down while the session, declared first
    // and destroyed last, still keeps Media Foundation running. The member destructors then
    // release the source.
    ~State() {
        reader.reset();
        if (source)
            source->Shutdown();
    }

    // Describes the media type the reader now delivers.
    Result<void> take_format(IMFMediaType* type) {
        GUID subtype{};
        if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) {
            return fail("the current media type has no subtype");
        }
        const std::optional<PixelFormat> pf = pixel_format_of(subtype);
        if (!pf)
            return fail("the device switched to a pixel format that cannot be decoded");
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        if (!get_pair(type, MF_MT_FRAME_SIZE, w, h)) {
            return fail("the current media type has no frame size");
        }
        // These fields change only after the subtype and size have checked out, so a failed call
        // leaves the previous layout in place.
        format = *pf;
        width = w;
        height = h;
        // Windows RGB24 is a bottom-up bitmap unless the type says otherwise; rows of bitmaps
        // are padded to 4 bytes.
        std::size_t min_stride = 0;
        bottom_up = format == PixelFormat::Bgr24;
        // Worked strides for w = 641: YUY2 gives 1282, NV12 rounds the luma row up to even for
        // 642, and RGB24's 1923 bytes round up to 1924, the next multiple of 4.
        switch (format) {
            case PixelFormat::Yuyv:
                min_stride = static_cast<std::size_t>(w) * 2;
                break;
            case PixelFormat::Nv12:
                min_stride = (static_cast<std::size_t>(w) + 1) / 2 * 2;
                break;
            case PixelFormat::Bgr24:
                min_stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
                break;
            // MJPEG has no row layout, so its stride stays 0 unless the type declares one.
            default:
                break;
        }
        stride = min_stride;
        UINT32 declared = 0;
        // A declared stride overrides the computed one and its row order, including the RGB24
        // default. The u32 attribute holds a signed value, so 0xFFFFF880 reads as -1920: bottom-up
        // rows 1920 bytes apart. Widening to 64 bits before abs keeps INT32_MIN from overflowing.
        if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &declared))) {
            const auto signed_stride = static_cast<std::int32_t>(declared);
            bottom_up = signed_stride < 0;
            stride = static_cast<std::size_t>(std::abs(static_cast<std::int64_t>(signed_stride)));
        }
        return {};
    }

    MfSession session;  // first member: outlives every interface below
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFSourceReader> reader;
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
    bool bottom_up = false;
};

// Holds a delivered sample and its contiguous buffer. The destructor body unlocks only after a
// successful Lock, and it runs before the members release the buffer and the sample.
struct MfCaptureLayer::Held {
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (locked)
            buffer->Unlock();
    }

    ComPtr<IMFSample> sample;
    ComPtr<IMFMediaBuffer> buffer;
    bool locked = false;
};

MfCaptureLayer::Device::Device(std::unique_ptr<State> state) : state_(std::move(state)) {}
MfCaptureLayer::Device::Device(Device&&) noexcept = default;
MfCaptureLayer::Device& MfCaptureLayer::Device::operator=(Device&&) noexcept = default;
MfCaptureLayer::Device::~Device() = default;

MfCaptureLayer::Buffer::Buffer(std::unique_ptr<Held> held, RawFrame frame)
    : held_(std::move(held)), frame_(frame) {}
MfCaptureLayer::Buffer::Buffer(Buffer&&) noexcept = default;
MfCaptureLayer::Buffer& MfCaptureLayer::Buffer::operator=(Buffer&&) noexcept = default;
MfCaptureLayer::Buffer::~Buffer() = default;

// Each call starts and ends its own session. The indices are enumeration positions, and
// open_device enumerates again and indexes into that new list.
Result<std::vector<DeviceInfo>> MfCaptureLayer::query_devices() const {
    MfSession session;
    if (auto started = session.begin(); !started)
        return std::unexpected(started.error());
    SourceList sources;
    if (auto listed = sources.enumerate(); !listed)
        return std::unexpected(listed.error());
    std::vector<DeviceInfo> devices;
    for (UINT32 i = 0; i < sources.size(); ++i) {
        devices.push_back(
            {i, allocated_string(sources[i], MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME),
             std::string(BACKEND_DESCRIPTION),
             allocated_string(sources[i],
                              MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK)});
    }
    return devices;
}

Result<MfCaptureLayer::Device> MfCaptureLayer::open_device(std::uint32_t index,
                                                           FormatRequest request) const {
    // The session lives inside State, so it lasts as long as the Device. On any early return,
    // State's destructor undoes whatever was done so far.
    auto state = std::make_unique<State>();
    if (auto started = state->session.begin(); !started)
        return std::unexpected(started.error());
    {
        SourceList sources;
        if (auto listed = sources.enumerate(); !listed)
            return std::unexpected(listed.error());
        if (index >= sources.size()) {
            return fail(fmt::format("no video capture device with index {} ({} found)", index,
                                    sources.size()));
        }
        const HRESULT hr = sources[index]->ActivateObject(
            IID_IMFMediaSource, reinterpret_cast<void**>(state->source.put()));
        if (FAILED(hr))
            return call_failed("IMFActivate::ActivateObject", hr);
    }
    HRESULT hr =
        MFCreateSourceReaderFromMediaSource(state->source.get(), nullptr, state->reader.put());
    if (FAILED(hr))
        return call_failed("MFCreateSourceReaderFromMediaSource", hr);

    std::vector<CaptureMode> modes;
    // Native types are enumerated until MF_E_NO_MORE_TYPES. A type with an unknown subtype or no
    // frame size is skipped, and `native` records its index so the chosen type can be fetched
    // again.
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        hr = state->reader->GetNativeMediaType(VIDEO_STREAM, i, type.put());
        if (hr == MF_E_NO_MORE_TYPES)
            break;
        if (FAILED(hr))
            return call_failed("IMFSourceReader::GetNativeMediaType", hr);
        GUID subtype{};
        if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
            continue;
        const std::optional<PixelFormat> format = pixel_format_of(subtype);
        CaptureMode mode{};
        if (!format || !get_pair(type.get(), MF_MT_FRAME_SIZE, mode.width, mode.height))
            continue;
        mode.format = *format;
        if (!get_pair(type.get(), MF_MT_FRAME_RATE, mode.fps_num, mode.fps_den)) {
            mode.fps_num = 0;
            mode.fps_den = 1;
        }
        mode.native = i;
        modes.push_back(mode);
    }
    const std::optional<CaptureMode> mode = choose_capture_mode(modes, request);
    if (!mode) {
        return fail(fmt::format("no {}x{} mode in a supported pixel format", request.width,
                                request.height));
    }

    // The type is fetched again by index, because each type from the loop was released at the end
    // of its iteration.
    ComPtr<IMFMediaType> chosen;
    hr = state->reader->GetNativeMediaType(VIDEO_STREAM, mode->native, chosen.put());
    if (FAILED(hr))
        return call_failed("IMFSourceReader::GetNativeMediaType", hr);
    hr = state->reader->SetCurrentMediaType(VIDEO_STREAM, nullptr, chosen.get());
    if (FAILED(hr))
        return call_failed("IMFSourceReader::SetCurrentMediaType", hr);
    // The delivered type is read back from the reader rather than taken from `chosen`, and it
    // alone sets the layout.
    ComPtr<IMFMediaType> current;
    hr = state->reader->GetCurrentMediaType(VIDEO_STREAM, current.put());
    if (FAILED(hr))
        return call_failed("IMFSourceReader::GetCurrentMediaType", hr);
    if (auto taken = state->take_format(current.get()); !taken) {
        return std::unexpected(taken.error());
    }
    // A device that accepts the type but delivers another size is refused here, before any frame
    // is read.
    if (state->width != request.width || state->height != request.height) {
        return fail(fmt::format("the device set {}x{} instead of {}x{}", state->width,
                                state->height, request.width, request.height));
    }
    return Device(std::move(state));
}

// Deselects every stream, then selects the first video stream again, so only that stream is read.
Result<void> MfCaptureLayer::open_stream(Device& device) const {
    IMFSourceReader* reader = device.state().reader.get();
    HRESULT hr =
        reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return call_failed("IMFSourceReader::SetStreamSelection", hr);
    hr = reader->SetStreamSelection(VIDEO_STREAM, TRUE);
    if (FAILED(hr))
        return call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

// The synchronous ReadSample returns with a sample, a gap or flags. Error and end-of-stream flags
// end reading even when a sample came with them. A type change is applied before the frame is
// described, so the RawFrame uses the new layout.
Result<MfCaptureLayer::Buffer> MfCaptureLayer::read_frame(Device& device) const {
    State& s = device.state();
    for (int empty_reads = 0;;) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        // A fresh Held is made on each pass, so a gap's empty Held is dropped on the next
        // iteration.
        auto held = std::make_unique<Held>();
        HRESULT hr =
            s.reader->ReadSample(VIDEO_STREAM, 0, &stream, &flags, &timestamp, held->sample.put());
        if (FAILED(hr))
            return call_failed("IMFSourceReader::ReadSample", hr);
        if (flags & MF_SOURCE_READERF_ERROR)
            return fail("the device reported a stream error");
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM)
            return fail("the device ended its stream");
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            ComPtr<IMFMediaType> current;
            hr = s.reader->GetCurrentMediaType(VIDEO_STREAM, current.put());
            if (FAILED(hr))
                return call_failed("IMFSourceReader::GetCurrentMediaType", hr);
            if (auto taken = s.take_format(current.get()); !taken) {
                return std::unexpected(taken.error());
            }
        }
        if (!held->sample) {  // a stream gap: no sample this time
            // The counter belongs to one call and starts at 0 each time. For example, the 1000th
            // gap in a row within one call fails.
            if (++empty_reads >= MAX_EMPTY_READS) {
                return fail(fmt::format("no frame after {} empty reads", empty_reads));
            }
            continue;
        }
        // Multi-buffer samples are merged into one buffer, and a single buffer is handed back as
        // it is, so the lock below sees all the frame's bytes as one span.
        hr = held->sample->ConvertToContiguousBuffer(held->buffer.put());
        if (FAILED(hr))
            return call_failed("IMFSample::ConvertToContiguousBuffer", hr);
        BYTE* data = nullptr;
        DWORD max_length = 0;
        DWORD length = 0;
        hr = held->buffer->Lock(&data, &max_length, &length);
        if (FAILED(hr))
            return call_failed("IMFMediaBuffer::Lock", hr);
        // The flag is set right after a successful Lock, so Held's destructor unlocks exactly
        // once. `length`, the valid bytes, bounds the frame rather than max_length.
        held->locked = true;
        // The frame's byte span points into the locked buffer and is valid only while the returned
        // Buffer lives.
        const RawFrame frame{s.format, s.width, s.height, s.stride, s.bottom_up, {data, length}};
        return Buffer(std::move(held), frame);
    }
}

// Flush discards samples queued in the reader before the streams are deselected. The device and
// reader stay open, so open_stream can start them again.
Result<void> MfCaptureLayer::stop_stream(Device& device) const {
    IMFSourceReader* reader = device.state().reader.get();
    HRESULT hr = reader->Flush(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS));
    if (FAILED(hr))
        return call_failed("IMFSourceReader::Flush", hr);
    hr = reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

}  // namespace cinlume
