#include "capture/media_foundation/mf_capture_layer.hpp"

#include "capture/media_foundation/mf_media.hpp"
#include "capture/media_foundation/mf_runtime.hpp"

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
// clang-format on

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cinlume {

namespace {

constexpr std::string_view BACKEND_DESCRIPTION = "Windows Media Foundation video capture source";

constexpr DWORD VIDEO_STREAM = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// Longest wait for an asynchronous flush to complete when the stream stops.
constexpr DWORD FLUSH_WAIT_MS = 1000;

// COM on this thread and Media Foundation, for as long as the object lives.
class MfSession {
  public:
    MfSession() = default;
    MfSession(const MfSession&) = delete;
    MfSession& operator=(const MfSession&) = delete;
    ~MfSession() {
        if (mf_started_)
            mf_->shutdown();
        if (com_owned_)
            CoUninitialize();
    }

    Result<void> begin() {
        auto loaded = media_foundation();
        if (!loaded)
            return std::unexpected(loaded.error());
        mf_ = *loaded;
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hr)) {
            com_owned_ = true;
        } else if (hr != RPC_E_CHANGED_MODE) {  // COM already up in another mode serves as well
            return mf_call_failed("CoInitializeEx", hr);
        }
        hr = mf_->startup(MF_VERSION, MFSTARTUP_NOSOCKET);
        if (FAILED(hr))
            return mf_call_failed("MFStartup", hr);
        mf_started_ = true;
        return {};
    }

    const MfFunctions& functions() const { return *mf_; }

  private:
    const MfFunctions* mf_ = nullptr;
    bool com_owned_ = false;
    bool mf_started_ = false;
};

// The activation objects MFEnumDeviceSources hands out, released together.
class SourceList {
  public:
    SourceList() = default;
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;
    ~SourceList() {
        for (UINT32 i = 0; i < count_; ++i)
            items_[i]->Release();
        CoTaskMemFree(items_);
    }

    Result<void> enumerate(const MfFunctions& mf) {
        ComPtr<IMFAttributes> attributes;
        HRESULT hr = mf.create_attributes(attributes.put(), 1);
        if (FAILED(hr))
            return mf_call_failed("MFCreateAttributes", hr);
        hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                                 MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
        if (FAILED(hr))
            return mf_call_failed("IMFAttributes::SetGUID", hr);
        hr = mf.enum_device_sources(attributes.get(), &items_, &count_);
        if (FAILED(hr))
            return mf_call_failed("MFEnumDeviceSources", hr);
        return {};
    }

    UINT32 size() const { return count_; }
    IMFActivate* operator[](UINT32 i) const { return items_[i]; }

  private:
    IMFActivate** items_ = nullptr;
    UINT32 count_ = 0;
};

std::string allocated_string(IMFActivate* source, const GUID& key) {
    WCHAR* text = nullptr;
    UINT32 length = 0;
    if (FAILED(source->GetAllocatedString(key, &text, &length)))
        return {};
    std::string out = mf_utf8(text, length);
    CoTaskMemFree(text);
    return out;
}

// One completed asynchronous read.
struct CompletedRead {
    HRESULT status = S_OK;
    DWORD flags = 0;
    ComPtr<IMFSample> sample;  // empty for a stream gap or an event without a frame
};

// The source reader's callback: it runs on a Media Foundation worker thread, stores the
// completed read and wakes the capture thread, which waits with a deadline (a synchronous
// ReadSample would block without one). Reference counted: the reader holds it too.
class ReaderCallback final : public IMFSourceReaderCallback {
  public:
    ReaderCallback()
        : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          flushed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ReaderCallback(const ReaderCallback&) = delete;
    ReaderCallback& operator=(const ReaderCallback&) = delete;

    bool usable() const { return ready_ != nullptr && flushed_ != nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMFSourceReaderCallback) {
            *out = static_cast<IMFSourceReaderCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP OnReadSample(HRESULT status, DWORD, DWORD flags, LONGLONG,
                              IMFSample* sample) override {
        {
            std::lock_guard lock(mutex_);
            CompletedRead read;
            read.status = status;
            read.flags = flags;
            if (sample != nullptr) {
                sample->AddRef();
                *read.sample.put() = sample;
            }
            completed_ = std::move(read);
        }
        SetEvent(ready_);
        return S_OK;
    }
    STDMETHODIMP OnFlush(DWORD) override {
        SetEvent(flushed_);
        return S_OK;
    }
    STDMETHODIMP OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

    // The completed read, once it arrives within `wait_ms`.
    std::optional<CompletedRead> wait_read(DWORD wait_ms) {
        if (WaitForSingleObject(ready_, wait_ms) != WAIT_OBJECT_0)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        std::optional<CompletedRead> read = std::move(completed_);
        completed_.reset();
        return read;
    }

    bool wait_flush(DWORD wait_ms) {
        return WaitForSingleObject(flushed_, wait_ms) == WAIT_OBJECT_0;
    }

  private:
    ~ReaderCallback() {
        if (ready_ != nullptr)
            CloseHandle(ready_);
        if (flushed_ != nullptr)
            CloseHandle(flushed_);
    }

    std::atomic<ULONG> references_{1};
    HANDLE ready_;
    HANDLE flushed_;
    std::mutex mutex_;
    std::optional<CompletedRead> completed_;
};

// Asks the reader for NV12 at the requested size, converted (decoded, colour-converted, scaled)
// by its video processing from whatever the camera delivers natively.
Result<void> set_converted_type(IMFSourceReader* reader, const MfFunctions& mf,
                                FormatRequest request) {
    ComPtr<IMFMediaType> type;
    HRESULT hr = mf.create_media_type(type.put());
    if (FAILED(hr))
        return mf_call_failed("MFCreateMediaType", hr);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, request.width, request.height);
    hr = reader->SetCurrentMediaType(VIDEO_STREAM, nullptr, type.get());
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetCurrentMediaType", hr);
    return {};
}

// The native types of the reader's video stream as capture modes.
Result<std::vector<CaptureMode>> native_modes(IMFSourceReader* reader) {
    std::vector<CaptureMode> modes;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        const HRESULT hr = reader->GetNativeMediaType(VIDEO_STREAM, i, type.put());
        if (hr == MF_E_NO_MORE_TYPES)
            break;
        if (FAILED(hr))
            return mf_call_failed("IMFSourceReader::GetNativeMediaType", hr);
        if (const std::optional<CaptureMode> mode = capture_mode_of(type.get(), i))
            modes.push_back(*mode);
    }
    return modes;
}

}  // namespace

struct MfCaptureLayer::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        reader.reset();
        if (source)
            source->Shutdown();
        if (callback != nullptr)
            callback->Release();
    }

    // Takes the layout of the media type the reader now delivers.
    Result<void> take_current_format() {
        ComPtr<IMFMediaType> current;
        const HRESULT hr = reader->GetCurrentMediaType(VIDEO_STREAM, current.put());
        if (FAILED(hr))
            return mf_call_failed("IMFSourceReader::GetCurrentMediaType", hr);
        auto described = stream_format_of(current.get());
        if (!described)
            return std::unexpected(described.error());
        format = *described;
        return {};
    }

    // Chooses and sets the output type for `request`: the camera's own mode of that size when it
    // has one this layer decodes (no conversion, its real frame rate), else NV12 converted by the
    // reader from what the camera offers (other sizes, RGB32, I420, compressed types).
    Result<void> negotiate(FormatRequest request) {
        auto modes = native_modes(reader.get());
        if (!modes)
            return std::unexpected(modes.error());
        if (const std::optional<CaptureMode> mode = choose_capture_mode(*modes, request)) {
            ComPtr<IMFMediaType> chosen;
            HRESULT hr = reader->GetNativeMediaType(VIDEO_STREAM, mode->native, chosen.put());
            if (FAILED(hr))
                return mf_call_failed("IMFSourceReader::GetNativeMediaType", hr);
            hr = reader->SetCurrentMediaType(VIDEO_STREAM, nullptr, chosen.get());
            if (FAILED(hr))
                return mf_call_failed("IMFSourceReader::SetCurrentMediaType", hr);
        } else if (auto converted = set_converted_type(reader.get(), session.functions(), request);
                   !converted) {
            return fail(
                fmt::format("no {}x{} mode, and the camera's own modes cannot be "
                            "converted to one: {}",
                            request.width, request.height, converted.error().message()));
        }
        if (auto taken = take_current_format(); !taken)
            return taken;
        if (format.width != request.width || format.height != request.height) {
            return fail(fmt::format("the device set {}x{} instead of {}x{}", format.width,
                                    format.height, request.width, request.height));
        }
        return {};
    }

    MfSession session;  // first member: outlives every interface below
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFSourceReader> reader;
    ReaderCallback* callback = nullptr;  // one reference held here, one by the reader
    FormatRequest request;
    MfStreamFormat format;
    bool read_pending = false;  // a ReadSample request awaits its callback
};

struct MfCaptureLayer::Held {
    MfLockedSample sample;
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

Result<std::vector<DeviceInfo>> MfCaptureLayer::query_devices() const {
    MfSession session;
    if (auto started = session.begin(); !started)
        return std::unexpected(started.error());
    SourceList sources;
    if (auto listed = sources.enumerate(session.functions()); !listed)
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
    auto state = std::make_unique<State>();
    if (auto started = state->session.begin(); !started)
        return std::unexpected(started.error());
    const MfFunctions& mf = state->session.functions();
    {
        SourceList sources;
        if (auto listed = sources.enumerate(mf); !listed)
            return std::unexpected(listed.error());
        if (index >= sources.size()) {
            return fail(fmt::format("no video capture device with index {} ({} found)", index,
                                    sources.size()));
        }
        const HRESULT hr = sources[index]->ActivateObject(
            IID_IMFMediaSource, reinterpret_cast<void**>(state->source.put()));
        if (FAILED(hr))
            return mf_call_failed("IMFActivate::ActivateObject", hr);
    }

    state->callback = new ReaderCallback();
    if (!state->callback->usable())
        return fail(fmt::format("CreateEventW: {}",
                                windows_error_text(HRESULT_FROM_WIN32(GetLastError()))));
    ComPtr<IMFAttributes> attributes;
    HRESULT hr = mf.create_attributes(attributes.put(), 2);
    if (FAILED(hr))
        return mf_call_failed("MFCreateAttributes", hr);
    attributes->SetUnknown(MF_SOURCE_READER_ASYNC_CALLBACK, state->callback);
    // Lets the reader insert decoders, colour converters and scaling where the camera has no
    // mode of the requested size and format.
    attributes->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, TRUE);
    hr = mf.create_source_reader(state->source.get(), attributes.get(), state->reader.put());
    if (FAILED(hr))
        return mf_call_failed("MFCreateSourceReaderFromMediaSource", hr);
    state->request = request;
    if (auto negotiated = state->negotiate(request); !negotiated)
        return std::unexpected(negotiated.error());
    return Device(std::move(state));
}

Result<void> MfCaptureLayer::open_stream(Device& device) const {
    IMFSourceReader* reader = device.state().reader.get();
    HRESULT hr =
        reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    hr = reader->SetStreamSelection(VIDEO_STREAM, TRUE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

Result<std::optional<MfCaptureLayer::Buffer>> MfCaptureLayer::read_frame(
    Device& device, std::chrono::milliseconds wait) const {
    State& s = device.state();
    if (!s.read_pending) {
        // The device starts streaming with the first request; its failure to start (busy,
        // blocked by the privacy settings) arrives as the status of that read.
        const HRESULT hr =
            s.reader->ReadSample(VIDEO_STREAM, 0, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(hr))
            return mf_call_failed("IMFSourceReader::ReadSample", hr);
        s.read_pending = true;
    }
    std::optional<CompletedRead> read =
        s.callback->wait_read(static_cast<DWORD>(wait.count() > 0 ? wait.count() : 0));
    if (!read)
        return std::nullopt;  // the request stays pending for the next wait
    s.read_pending = false;
    if (FAILED(read->status))
        return mf_call_failed("IMFSourceReader::ReadSample", read->status);
    if (read->flags & MF_SOURCE_READERF_ERROR)
        return fail("the device reported a stream error");
    if (read->flags & MF_SOURCE_READERF_ENDOFSTREAM)
        return fail("the device ended its stream");
    if (read->flags & MF_SOURCE_READERF_NATIVEMEDIATYPECHANGED) {
        // The camera switched its own format: choose again for the same request.
        if (auto negotiated = s.negotiate(s.request); !negotiated)
            return std::unexpected(negotiated.error());
    } else if (read->flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
        if (auto taken = s.take_current_format(); !taken)
            return std::unexpected(taken.error());
    }
    if (!read->sample)
        return std::nullopt;  // a stream gap: the camera's deadline bounds how many
    auto locked = MfLockedSample::lock(read->sample.get(), s.format);
    if (!locked)
        return std::unexpected(locked.error());
    const RawFrame frame = locked->frame();
    return std::optional<Buffer>(Buffer(std::make_unique<Held>(std::move(*locked)), frame));
}

Result<void> MfCaptureLayer::stop_stream(Device& device) const {
    State& s = device.state();
    HRESULT hr = s.reader->Flush(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS));
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::Flush", hr);
    // A pending read is cancelled by the flush; it is complete when OnFlush runs.
    if (!s.callback->wait_flush(FLUSH_WAIT_MS))
        return fail("the source reader did not finish flushing");
    s.read_pending = false;
    hr = s.reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

}  // namespace cinlume
